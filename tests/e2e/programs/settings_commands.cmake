# settings_commands: the settings backend's command surface as a console program;
# settings_upgrade_stub: stands in for upgrade.exe (tests/e2e/settings*.test.py).
kirrin_e2e_program(settings_commands settings_commands.cpp)
target_link_libraries(settings_commands PRIVATE settings_backend)
kirrin_e2e_program(settings_upgrade_stub settings_upgrade_stub.cpp)
