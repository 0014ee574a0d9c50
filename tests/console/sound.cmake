# Sound, recordings and snapshots of the console (tst_audio_passthrough and tst_recording come
# from the folder's glob). The passthrough test measures what the test PulseAudio's null sink
# plays, so no other test may play into it meanwhile.
if(TARGET tst_audio_passthrough)
  set_tests_properties(tst_audio_passthrough PROPERTIES RUN_SERIAL ON TIMEOUT 180)
endif()
if(TARGET tst_recording)
  set_tests_properties(tst_recording PROPERTIES TIMEOUT 240)
endif()
