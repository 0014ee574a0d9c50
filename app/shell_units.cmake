# Units of the application shell that start-up needs: the acceleration variables, the log
# handler, the style-sheet loader and the compiled-in resources (":/res/qss/", ":/images/").
#
# The resources are an OBJECT library whose objects travel to every executable that links
# zv_shell_units (directly or through other static libraries): their static registration then
# always runs, and no Q_INIT_RESOURCE call is needed.
# The rcc source is made by qt_add_resources rather than AUTORCC, so that it is known when
# targets of earlier folders (the console) evaluate their link closure.
qt_add_resources(zv_shell_resource_sources ${CMAKE_SOURCE_DIR}/res/resources.qrc)
add_library(zv_shell_resources OBJECT ${zv_shell_resource_sources})
target_link_libraries(zv_shell_resources PRIVATE Qt6::Core)

add_library(zv_shell_units STATIC
  ${CMAKE_CURRENT_SOURCE_DIR}/hardware_acceleration.h
  ${CMAKE_CURRENT_SOURCE_DIR}/hardware_acceleration.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/logmng.h
  ${CMAKE_CURRENT_SOURCE_DIR}/logmng.cpp
  ${CMAKE_SOURCE_DIR}/console/getqssstring.h
  ${CMAKE_SOURCE_DIR}/console/getqssstring.cpp)
target_link_libraries(zv_shell_units
  PUBLIC Qt6::Core Qt6::Multimedia
  INTERFACE $<TARGET_OBJECTS:zv_shell_resources>)
add_dependencies(zv_shell_units zv_shell_resources)
