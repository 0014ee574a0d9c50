# The serial port catalog: the USB-serial name rule and the extra ports of the environment.
zv_add_test(tst_serialcatalog SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tst_serialcatalog.cpp LIBS zv_platform)
