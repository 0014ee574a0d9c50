# Pure capture rules: format limits, negotiation and fallback ranking, the resolution check's
# decisions, the black-border scan of a saved JPEG frame and the track summary of a recording.
find_package(JPEG REQUIRED)
add_library(zv_capture_rules STATIC
  ${CMAKE_CURRENT_SOURCE_DIR}/camera_format.h
  ${CMAKE_CURRENT_SOURCE_DIR}/format_rules.h
  ${CMAKE_CURRENT_SOURCE_DIR}/format_rules.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/resolution_rules.h
  ${CMAKE_CURRENT_SOURCE_DIR}/resolution_rules.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/jpeg_check.h
  ${CMAKE_CURRENT_SOURCE_DIR}/jpeg_check.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/mp4_tracks.h
  ${CMAKE_CURRENT_SOURCE_DIR}/mp4_tracks.cpp)
# Log names of pixel formats come from the camera-choice unit (getPixelFormatString).
target_link_libraries(zv_capture_rules PUBLIC Qt6::Core Qt6::Gui Qt6::Multimedia zv_capture_choice PRIVATE JPEG::JPEG)
