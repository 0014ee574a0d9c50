# Table tests of the camera, audio-input and per-frame rules.
foreach(t tst_camera_choice tst_audio_choice tst_frame_rules)
  zv_add_test(${t} SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/${t}.cpp LIBS zv_capture_choice)
endforeach()
