# cmake -DNM= -DDLLTOOL= -DIMPORT_LIBRARY= -DDLL= -DOUTPUT= -P delay_import.cmake
# Makes a delay-import library for DLL with every function IMPORT_LIBRARY
# (the system's import library) names.
execute_process(COMMAND "${NM}" -g --defined-only "${IMPORT_LIBRARY}"
                OUTPUT_VARIABLE symbols RESULT_VARIABLE listed)
if(NOT listed EQUAL 0)
  message(FATAL_ERROR "${NM} could not read ${IMPORT_LIBRARY}")
endif()
string(REGEX MATCHALL "[0-9a-fA-F]+ T [^\n]+" functions "${symbols}")
list(TRANSFORM functions REPLACE "^[0-9a-fA-F]+ T " "")
list(REMOVE_DUPLICATES functions)
if(NOT functions)
  message(FATAL_ERROR "${IMPORT_LIBRARY} names no functions")
endif()
list(JOIN functions "\n" exports)
get_filename_component(folder "${OUTPUT}" DIRECTORY)
file(MAKE_DIRECTORY "${folder}")
file(WRITE "${OUTPUT}.def" "LIBRARY ${DLL}\nEXPORTS\n${exports}\n")
execute_process(COMMAND "${DLLTOOL}" --input-def "${OUTPUT}.def" --dllname "${DLL}" --output-delaylib "${OUTPUT}"
                RESULT_VARIABLE made)
if(NOT made EQUAL 0)
  message(FATAL_ERROR "${DLLTOOL} could not make ${OUTPUT}")
endif()
