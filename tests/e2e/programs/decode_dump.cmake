# decode_dump: decodes a clip with libde265.dll into packed yuv420p (tests/e2e/decode.test.py).
kirrin_e2e_program(decode_dump decode_dump.cpp)
target_link_libraries(decode_dump PRIVATE libde265::libde265)
# The program loads the DLL from its own directory, as the pet does.
add_custom_command(TARGET decode_dump POST_BUILD
  COMMAND ${CMAKE_COMMAND} -E copy_if_different
          $<TARGET_FILE:libde265::libde265> $<TARGET_FILE_DIR:decode_dump>)
