# Key and mouse forwarding (tst_key_forwarding, tst_mouse_forwarding, tst_mouse_mapping and
# tst_hook_triggers come from the folder's glob), and end to end under Xvfb with real input from
# xdotool and a second X client (xmessage): it moves the pointer and the focus of the one display,
# so no other test may run meanwhile.
zv_add_test(tst_input_e2e SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tst_input_e2e.cpp
            LIBS zv_console zv_devsim DISPLAY SERIAL TIMEOUT 120)
