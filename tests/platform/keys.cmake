# Key codes from Qt in the frame module's terms.
zv_add_test(tst_keynormalize SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tst_keynormalize.cpp LIBS zv_platform)
