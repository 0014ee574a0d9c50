# The program: its version stamp, its main window and the entry point.
add_library(zv_app_version STATIC
  ${CMAKE_CURRENT_SOURCE_DIR}/version.h ${CMAKE_CURRENT_SOURCE_DIR}/version.cpp)

add_library(zv_mainwindow STATIC
  ${CMAKE_CURRENT_SOURCE_DIR}/mainwindow.h
  ${CMAKE_CURRENT_SOURCE_DIR}/mainwindow.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/mainwindow.ui)
target_link_libraries(zv_mainwindow PUBLIC zv_devices zv_console zv_shell_units zv_app_version Qt6::Widgets)

add_executable(zavrion ${CMAKE_CURRENT_SOURCE_DIR}/main.cpp)
target_link_libraries(zavrion PRIVATE zv_mainwindow zv_link)
set_target_properties(zavrion PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/app)
