# The system keyboard hook with its key rules, a library of its own so that its tests need
# nothing else of the console.
add_library(zv_keyboard_hook STATIC
  ${CMAKE_CURRENT_SOURCE_DIR}/keyboard_hook.cpp ${CMAKE_CURRENT_SOURCE_DIR}/keyboard_hook.h
  ${CMAKE_CURRENT_SOURCE_DIR}/keyboard_hook_rules.cpp ${CMAKE_CURRENT_SOURCE_DIR}/keyboard_hook_rules.h)
target_link_libraries(zv_keyboard_hook PUBLIC zv_platform_gui Qt6::Widgets)
