# Tests of the pure capture rules (format choice, resolution check, black-border scan, MP4 tracks).
foreach(t tst_format_rules tst_resolution_rules tst_jpeg_check tst_mp4_tracks)
  zv_add_test(${t} SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/${t}.cpp LIBS zv_capture_rules)
endforeach()
