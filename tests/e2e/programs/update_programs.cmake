# Test copies of the programs that ask the loopback update server named by
# KIRRIN_TEST_UPDATE_URL, and update_recorder, which stands in for upgrade.exe
# and for installers (tests/e2e/update.test.py, tests/e2e/upgrade.test.py).
# Both link kirrin_update_url_fixture where the product links kirrin_update_url.
kirrin_e2e_program(update_recorder update_recorder.cpp)

add_library(kirrin_update_url_fixture OBJECT update_fixture_url.cpp)
target_link_libraries(kirrin_update_url_fixture PUBLIC kirrin_common PRIVATE kirrin_warnings)

add_executable(upgrade_under_test ${PROJECT_SOURCE_DIR}/upgrade/main_win32.cpp)
target_link_libraries(upgrade_under_test PRIVATE upgrade_core kirrin_update_url_fixture kirrin_warnings)
target_link_options(upgrade_under_test PRIVATE -municode)

if(TARGET kirrin)
  add_executable(pet_under_test WIN32 ${PROJECT_SOURCE_DIR}/kirrin/main_win32.cpp)
  get_target_property(pet_libraries kirrin LINK_LIBRARIES)
  list(REMOVE_ITEM pet_libraries kirrin_update_url)
  target_link_libraries(pet_under_test PRIVATE ${pet_libraries} kirrin_update_url_fixture)
endif()
