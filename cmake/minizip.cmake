# minizip's zip reader as scripts/build-minizip leaves its source in
# ${KIRRIN_DEPS_DIR}/minizip/src, compiled here for the host and for Windows
# alike, over Debian's zlib (zlib1g-dev; libz-mingw-w64-dev for Windows, linked
# statically). Target: kirrin_minizip.
set(_minizip_src "${KIRRIN_DEPS_DIR}/minizip/src")
foreach(_minizip_file IN ITEMS unzip.c ioapi.c unzip.h ioapi.h)
  if(NOT EXISTS "${_minizip_src}/${_minizip_file}")
    message(FATAL_ERROR "minizip's source is missing (${_minizip_src}/${_minizip_file}): run scripts/build-minizip")
  endif()
endforeach()
if(WIN32)
  set(ZLIB_USE_STATIC_LIBS ON)  # the programs import only system DLLs
endif()
find_package(ZLIB REQUIRED)
add_library(kirrin_minizip STATIC "${_minizip_src}/unzip.c" "${_minizip_src}/ioapi.c")
# Its own code, not ours: no warnings of ours, and its header included as a system one.
target_include_directories(kirrin_minizip SYSTEM PUBLIC "${_minizip_src}")
# No encrypted entries are read (a package is refused when it has one).
target_compile_definitions(kirrin_minizip PRIVATE NOUNCRYPT)
target_link_libraries(kirrin_minizip PUBLIC ZLIB::ZLIB)
set_target_properties(kirrin_minizip PROPERTIES POSITION_INDEPENDENT_CODE ON)
