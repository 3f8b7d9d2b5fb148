# Warnings for our own targets. -Wpedantic keeps GNU-only extensions out, so the
# code stays buildable with MSVC.
add_library(kirrin_warnings INTERFACE)
target_compile_options(kirrin_warnings INTERFACE
  $<$<COMPILE_LANGUAGE:CXX>:-Wall -Wextra -Wpedantic -Wshadow -Werror>)
