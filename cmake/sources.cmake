# Where a source goes is in its file name:
#   name.cpp        portable, built in both trees
#   name_win32.cpp  a platform file, built for Windows only; on the host its
#                   seam comes from tests/fakes
#   name_posix.cpp  a real host version of a seam, built on the host only
#   main_win32.cpp  the program itself, left to its add_executable
#
# kirrin_sources(<prefix> [NAMES <glob>...] [EXCEPT <glob>...]) gathers the
# calling directory's *.cpp (or those NAMES matches, less those EXCEPT matches)
# into <prefix>_portable, <prefix>_platform (empty on the host) and
# <prefix>_host (empty on Windows). A file added or removed is picked up at the
# next build.
function(kirrin_sources prefix)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "NAMES;EXCEPT")
  if(arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "kirrin_sources: unexpected arguments ${arg_UNPARSED_ARGUMENTS}")
  endif()
  if(NOT arg_NAMES)
    set(arg_NAMES "*.cpp")
  endif()
  list(TRANSFORM arg_NAMES PREPEND "${CMAKE_CURRENT_SOURCE_DIR}/")
  file(GLOB sources CONFIGURE_DEPENDS ${arg_NAMES})
  if(arg_EXCEPT)
    list(TRANSFORM arg_EXCEPT PREPEND "${CMAKE_CURRENT_SOURCE_DIR}/")
    file(GLOB excepted CONFIGURE_DEPENDS ${arg_EXCEPT})
    if(excepted)
      list(REMOVE_ITEM sources ${excepted})
    endif()
  endif()

  set(portable "")
  set(platform "")
  set(host "")
  foreach(source IN LISTS sources)
    cmake_path(GET source FILENAME name)
    if(name STREQUAL "main_win32.cpp")
      continue()
    elseif(name MATCHES "_win32\\.cpp$")
      if(WIN32)
        list(APPEND platform ${source})
      endif()
    elseif(name MATCHES "_posix\\.cpp$")
      if(NOT WIN32)
        list(APPEND host ${source})
      endif()
    else()
      list(APPEND portable ${source})
    endif()
  endforeach()
  set(${prefix}_portable ${portable} PARENT_SCOPE)
  set(${prefix}_platform ${platform} PARENT_SCOPE)
  set(${prefix}_host ${host} PARENT_SCOPE)
endfunction()
