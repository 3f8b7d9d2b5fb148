# settings_loop: the settings window's shell over a plain Win32 message loop,
# which also plays a slow upgrade.exe (tests/e2e/settings_loop.test.py).
kirrin_e2e_program(settings_loop settings_loop.cpp)
target_link_libraries(settings_loop PRIVATE settings_shell_core kirrin_update_url)
