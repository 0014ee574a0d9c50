# The frame path's OpenGL variant: tst_frame_path.cpp built with its OpenGL tests, run under Xvfb
# with ZAVRION_GPU_VIDEO set. (tst_frame_path and tst_border_check come from the folder's glob.)
zv_add_test(tst_frame_path_gl SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tst_frame_path.cpp
            LIBS zv_console zv_fakecam_control DISPLAY ENV ZAVRION_GPU_VIDEO=1 TIMEOUT 120)
target_compile_definitions(tst_frame_path_gl PRIVATE ZV_FRAME_PATH_GL)
