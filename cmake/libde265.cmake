# libde265 as scripts/build-libde265 leaves it in ${KIRRIN_DEPS_DIR}: a DLL with its
# import library for Windows, a static library for the host, both from the same
# patched source. Target: libde265::libde265.
if(WIN32)
  set(_de265_root "${KIRRIN_DEPS_DIR}/libde265-win")
  set(_de265_library "${_de265_root}/bin/libde265.dll")
  set(_de265_implib "${_de265_root}/lib/libde265.dll.a")
  set(_de265_files "${_de265_library}" "${_de265_implib}")
else()
  set(_de265_root "${KIRRIN_DEPS_DIR}/libde265-host")
  set(_de265_library "${_de265_root}/lib/libde265.a")
  set(_de265_files "${_de265_library}")
endif()
list(APPEND _de265_files "${_de265_root}/include/libde265/de265.h")

foreach(_de265_file IN LISTS _de265_files)
  if(NOT EXISTS "${_de265_file}")
    message(FATAL_ERROR
      "libde265 is not built: ${_de265_file} is missing. Run scripts/build-libde265 "
      "(it builds both the Windows and the host library into ${KIRRIN_DEPS_DIR}).")
  endif()
endforeach()

if(WIN32)
  add_library(libde265::libde265 SHARED IMPORTED GLOBAL)
  set_target_properties(libde265::libde265 PROPERTIES
    IMPORTED_LOCATION "${_de265_library}"
    IMPORTED_IMPLIB "${_de265_implib}")
  # The pet loads the decoder from its installation directory.
  install(FILES "${_de265_library}" DESTINATION .)
else()
  find_package(Threads REQUIRED)
  add_library(libde265::libde265 STATIC IMPORTED GLOBAL)
  set_target_properties(libde265::libde265 PROPERTIES
    IMPORTED_LOCATION "${_de265_library}"
    IMPORTED_LINK_INTERFACE_LANGUAGES CXX
    INTERFACE_LINK_LIBRARIES Threads::Threads)
endif()
set_target_properties(libde265::libde265 PROPERTIES
  INTERFACE_INCLUDE_DIRECTORIES "${_de265_root}/include")
