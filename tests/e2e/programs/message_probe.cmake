# message_probe and message_table.dll: a module's message table read the way the
# programs read winhttp.dll's (tests/e2e/http.headless.test.py).
string(REGEX REPLACE "windres$" "windmc" message_compiler "${CMAKE_RC_COMPILER}")
set(message_dir ${CMAKE_CURRENT_BINARY_DIR}/message_table)
add_custom_command(
  OUTPUT ${message_dir}/message_table.rc ${message_dir}/MSG00409.bin
  COMMAND ${CMAKE_COMMAND} -E make_directory ${message_dir}
  COMMAND ${message_compiler} -h ${message_dir} -r ${message_dir} ${CMAKE_CURRENT_SOURCE_DIR}/message_table.mc
  DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/message_table.mc
  COMMENT "Compiling the test message table")
add_library(message_table SHARED message_table_dll.cpp ${message_dir}/message_table.rc)
target_include_directories(message_table PRIVATE ${message_dir})
set_target_properties(message_table PROPERTIES PREFIX "")

kirrin_e2e_program(message_probe message_probe.cpp)
