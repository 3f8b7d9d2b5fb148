# signature_check: the upgrade program's signature check on one file, through
# real BCrypt (tests/e2e/signature.headless.test.py).
kirrin_e2e_program(signature_check signature_check.cpp)
target_link_libraries(signature_check PRIVATE upgrade_core kirrin_update_url)
