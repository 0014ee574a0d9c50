# The device window's rules from tables, and the window itself on the fake cameras.
zv_add_test(tst_device_rules SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tst_device_rules.cpp
            LIBS zv_device_rules)
zv_add_test(tst_device_window SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tst_device_window.cpp
            LIBS zv_devices zv_mainwindow zv_fakecam_control TIMEOUT 120)
