# Warnings for our own targets. -Wpedantic keeps GNU-only extensions out, so the
# code stays buildable with MSVC. A conversion that can change a value or its sign
# is written out, with the type it needs or after the check that makes it safe.
# Third-party headers (libde265, GoogleTest, libswscale) come through imported
# targets, as system headers, so these warnings stop at our code.
add_library(kirrin_warnings INTERFACE)
target_compile_options(kirrin_warnings INTERFACE
  $<$<COMPILE_LANGUAGE:CXX>:-Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion -Werror>)
# GCC 12 at -O2/-O3 reports -Wrestrict inside libstdc++'s own string
# concatenation (GCC bug 105329, fixed in 13): a false positive at every
# `"literal" + std::string` that the optimiser inlines. Keep the warning, not the error.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  target_compile_options(kirrin_warnings INTERFACE $<$<COMPILE_LANGUAGE:CXX>:-Wno-error=restrict>)
endif()
