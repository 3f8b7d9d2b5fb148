# http_probe: one request through each program's HTTP client (tests/e2e/http.headless.test.py).
kirrin_e2e_program(http_probe http_probe.cpp
  ${PROJECT_SOURCE_DIR}/kirrin/net.cpp ${PROJECT_SOURCE_DIR}/settings/net.cpp)
target_link_libraries(http_probe PRIVATE upgrade_core kirrin_update_url)
