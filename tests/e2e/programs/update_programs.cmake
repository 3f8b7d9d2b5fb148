# Test copies of the programs that ask the loopback update server named by
# KIRRIN_TEST_UPDATE_URL, and update_recorder, which stands in for upgrade.exe
# and for installers (tests/e2e/update.test.py, tests/e2e/upgrade.test.py).
# update_fixture_url.cpp comes before kirrin_common on the link line, so the
# product's definition of the URL is never pulled in.
kirrin_e2e_program(update_recorder update_recorder.cpp)

add_executable(upgrade_under_test ${PROJECT_SOURCE_DIR}/upgrade/main_win32.cpp update_fixture_url.cpp)
target_link_libraries(upgrade_under_test PRIVATE upgrade_core kirrin_warnings)
target_link_options(upgrade_under_test PRIVATE -municode)

if(TARGET kirrin)
  add_executable(pet_under_test WIN32 ${PROJECT_SOURCE_DIR}/kirrin/main_win32.cpp update_fixture_url.cpp)
  target_link_libraries(pet_under_test PRIVATE kirrin_platform kirrin_warnings)
  get_target_property(pet_libraries kirrin LINK_LIBRARIES)
  target_link_libraries(pet_under_test PRIVATE ${pet_libraries})
endif()
