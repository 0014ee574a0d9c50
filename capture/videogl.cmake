# The OpenGL video surface of the console (NV12, YUYV and UYVY converted on the GPU).
add_library(zv_videogl STATIC
  ${CMAKE_CURRENT_SOURCE_DIR}/videogl_surface.h
  ${CMAKE_CURRENT_SOURCE_DIR}/videogl_surface.cpp)
target_link_libraries(zv_videogl PUBLIC Qt6::Gui Qt6::Widgets Qt6::OpenGL Qt6::OpenGLWidgets Qt6::Multimedia)
