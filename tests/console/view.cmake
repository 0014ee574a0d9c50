# The console's view across a resize (tst_console_view comes from the folder's glob; it runs
# offscreen and needs neither a camera nor a serial peer).
if(TARGET tst_console_view)
  set_tests_properties(tst_console_view PROPERTIES TIMEOUT 60)
endif()
