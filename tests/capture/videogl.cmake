# The OpenGL video surface, rendered and read back on the Xvfb display (skips without OpenGL).
zv_add_test(tst_videogl_surface SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tst_videogl_surface.cpp
            LIBS zv_videogl DISPLAY)
# The same program on a context older than 3.3 (Mesa's override): only the fallback test runs.
zv_add_test(tst_videogl_surface_gl30 SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tst_videogl_surface.cpp
            LIBS zv_videogl DISPLAY ENV MESA_GL_VERSION_OVERRIDE=3.0)
