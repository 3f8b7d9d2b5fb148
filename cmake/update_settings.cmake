# The update server and the publisher's keys that the programs are built with
# (KIRRIN_UPDATE_BASE_URL, KIRRIN_UPDATE_PUBLIC_KEY), checked when the build is
# configured: a mistyped value fails here rather than every later update, and
# programs that would ask a real server are built with a key, unless
# KIRRIN_ALLOW_UNSIGNED_UPDATES says that this is meant (docs/releasing.md).
#
# common/CMakeLists.txt calls kirrin_check_update_settings(); the test
# tests/configure runs this file as a script:
#   cmake -DKIRRIN_UPDATE_BASE_URL=... -DKIRRIN_UPDATE_PUBLIC_KEY=... [-DKIRRIN_ALLOW_UNSIGNED_UPDATES=ON] -P cmake/update_settings.cmake

# Whether url asks a server that someone could run: anything but a loopback
# address and the names reserved for tests (RFC 2606 and 6761: .invalid,
# .test, .localhost), which resolve nowhere or only to this machine.
function(kirrin_is_real_update_server url result)
  string(REGEX REPLACE "^https?://(\\[[^]]*\\]|[^/:]*)(:[0-9]*)?$" "\\1" host "${url}")
  string(TOLOWER "${host}" host)
  string(REGEX REPLACE "\\.$" "" host "${host}")
  if(host MATCHES "^(.+\\.)?(invalid|test|localhost)$" OR host MATCHES "^127\\.[0-9]+\\.[0-9]+\\.[0-9]+$"
     OR host STREQUAL "[::1]")
    set(${result} FALSE PARENT_SCOPE)
  else()
    set(${result} TRUE PARENT_SCOPE)
  endif()
endfunction()

function(kirrin_check_update_settings)
  set(url "${KIRRIN_UPDATE_BASE_URL}")
  set(keys "${KIRRIN_UPDATE_PUBLIC_KEY}")
  if(NOT url MATCHES "^https?://[^/?#\"\\\\]+$")
    message(FATAL_ERROR "KIRRIN_UPDATE_BASE_URL must be http(s)://host[:port] without a path or trailing "
                        "slash, not \"${url}\"")
  endif()

  # The DER of an uncompressed P-256 key is 91 bytes, and the first 27 are the
  # same for every such key.
  if(keys MATCHES "(^,|,,|,$)")
    message(FATAL_ERROR "KIRRIN_UPDATE_PUBLIC_KEY has an empty key between its commas")
  endif()
  string(REPLACE "," ";" key_list "${keys}")
  foreach(key IN LISTS key_list)
    string(LENGTH "${key}" key_length)
    if(NOT key MATCHES "^MFkwEwYHKoZIzj0CAQYIKoZIzj0DAQcDQgAE[A-Za-z0-9+/]+==$" OR NOT key_length EQUAL 124)
      message(FATAL_ERROR "KIRRIN_UPDATE_PUBLIC_KEY: \"${key}\" is not the base64 DER of an "
                          "uncompressed ECDSA P-256 public key (the PEM body of `openssl pkey -pubout`, on one "
                          "line; several keys separated by commas)")
    endif()
  endforeach()

  kirrin_is_real_update_server("${url}" real)
  if(real AND keys STREQUAL "")
    if(KIRRIN_ALLOW_UNSIGNED_UPDATES)
      message(WARNING "KIRRIN_ALLOW_UNSIGNED_UPDATES: the programs ask ${url} and install any setup program "
                      "whose digest it names, unsigned")
    else()
      message(FATAL_ERROR "KIRRIN_UPDATE_PUBLIC_KEY is empty, but KIRRIN_UPDATE_BASE_URL names a real update "
                          "server (${url}): its programs would install any setup program that server names. "
                          "Set KIRRIN_UPDATE_PUBLIC_KEY to the publisher's public key (docs/releasing.md), or "
                          "configure with -DKIRRIN_ALLOW_UNSIGNED_UPDATES=ON to build unsigned programs on purpose.")
    endif()
  endif()
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  kirrin_check_update_settings()
endif()
