# Start-up of the real program (log file, version line, rotation, database) and the main
# window's status bar, centring and font.
zv_add_test(tst_startup SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tst_startup.cpp
            LIBS zv_app_version Qt6::Core TIMEOUT 120)
target_compile_definitions(tst_startup PRIVATE ZV_PROGRAM_PATH="$<TARGET_FILE:zavrion>")
add_dependencies(tst_startup zavrion)

zv_add_test(tst_mainwindow SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tst_mainwindow.cpp
            LIBS zv_mainwindow TIMEOUT 60)
