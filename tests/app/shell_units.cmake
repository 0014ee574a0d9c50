# Tests of the shell units: log handler and rotation, style sheets and icons, acceleration class.
zv_add_test(tst_logmng SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tst_logmng.cpp LIBS zv_shell_units)
zv_add_test(tst_qss SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tst_qss.cpp LIBS zv_shell_units Qt6::Widgets)
target_compile_definitions(tst_qss PRIVATE ZV_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
zv_add_test(tst_hardware_acceleration SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tst_hardware_acceleration.cpp
            LIBS zv_shell_units)
