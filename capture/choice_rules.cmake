# Camera, audio-input and per-frame rules of the capture side, over plain value records.
add_library(zv_capture_choice STATIC
  ${CMAKE_CURRENT_SOURCE_DIR}/camera_choice.h ${CMAKE_CURRENT_SOURCE_DIR}/camera_choice.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/audio_choice.h ${CMAKE_CURRENT_SOURCE_DIR}/audio_choice.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/frame_rules.h ${CMAKE_CURRENT_SOURCE_DIR}/frame_rules.cpp)
target_link_libraries(zv_capture_choice PUBLIC Qt6::Core Qt6::Gui Qt6::Multimedia)
