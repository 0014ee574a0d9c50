# The desktop layer of the console: camera listing from sysfs and the consent answers.
zv_add_test(tst_platform_gui SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tst_platform_gui.cpp LIBS zv_platform_gui)
