# The shared capture and playback format of the sound passthrough, over Qt's audio format values.
add_library(zv_audio_format STATIC
  ${CMAKE_CURRENT_SOURCE_DIR}/audio_format.h ${CMAKE_CURRENT_SOURCE_DIR}/audio_format.cpp)
target_link_libraries(zv_audio_format PUBLIC Qt6::Multimedia)
