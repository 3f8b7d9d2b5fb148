# The system DLLs the pet needs only after its first picture is on screen
# (HTTP for the update check, sockets and the connection table for the control
# API, the shell for the notification-area icon and the library's folder, COM's
# allocator that frees its name) are delay-loaded: each is
# loaded at the first call of one of its functions, not before the program
# starts. A delay-import library of the same name as the system's import
# library, in a folder searched first, takes its place for the targets that
# link kirrin_delay_imports.
set(_delay_dir "${CMAKE_BINARY_DIR}/delay_imports")
set(_delay_outputs)
foreach(entry IN ITEMS winhttp=WINHTTP.dll ws2_32=WS2_32.dll iphlpapi=IPHLPAPI.DLL shell32=SHELL32.dll ole32=ole32.dll)
  string(REPLACE "=" ";" parts "${entry}")
  list(GET parts 0 name)
  list(GET parts 1 dll)
  find_library(KIRRIN_IMPORT_LIBRARY_${name} ${name} REQUIRED NO_CACHE)
  set(output "${_delay_dir}/lib${name}.a")
  add_custom_command(OUTPUT "${output}"
    COMMAND "${CMAKE_COMMAND}" "-DNM=${CMAKE_NM}" "-DDLLTOOL=${CMAKE_DLLTOOL}"
            "-DIMPORT_LIBRARY=${KIRRIN_IMPORT_LIBRARY_${name}}" "-DDLL=${dll}" "-DOUTPUT=${output}"
            -P "${CMAKE_CURRENT_LIST_DIR}/delay_import.cmake"
    DEPENDS "${KIRRIN_IMPORT_LIBRARY_${name}}" "${CMAKE_CURRENT_LIST_DIR}/delay_import.cmake"
    COMMENT "Delay-import library for ${dll}")
  list(APPEND _delay_outputs "${output}")
endforeach()
add_custom_target(kirrin_delay_import_libraries DEPENDS ${_delay_outputs})

add_library(kirrin_delay_imports INTERFACE)
target_link_directories(kirrin_delay_imports INTERFACE "${_delay_dir}")
add_dependencies(kirrin_delay_imports kirrin_delay_import_libraries)
set_property(TARGET kirrin_delay_imports PROPERTY INTERFACE_LINK_DEPENDS ${_delay_outputs})
