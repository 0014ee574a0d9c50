# The system keyboard hook: its rules, the hook over a fake tap, and the X11 keyboard grab
# under Xvfb against a second client that holds passive grabs (tests/fixtures/keygrab).
zv_add_test(tst_keyboard_hook_rules SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tst_keyboard_hook_rules.cpp
            LIBS zv_keyboard_hook)
zv_add_test(tst_keyboard_hook SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tst_keyboard_hook.cpp
            LIBS zv_keyboard_hook)
if(TARGET zv_keygrab)
  zv_add_test(tst_keyboard_hook_x11 SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tst_keyboard_hook_x11.cpp
              LIBS zv_keyboard_hook DISPLAY SERIAL TIMEOUT 60)
  target_compile_definitions(tst_keyboard_hook_x11 PRIVATE ZV_KEYGRAB_PATH="$<TARGET_FILE:zv_keygrab>")
  add_dependencies(tst_keyboard_hook_x11 zv_keygrab)
endif()
