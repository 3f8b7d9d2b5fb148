# The settings window around the backend: settings.exe on Windows (on the host,
# tests/ui builds the same shell over the Linux web-view library). Included from
# settings/CMakeLists.txt.

# The web-view library comes from the npm package webview-bun (package-lock.json).
set(KIRRIN_WEBVIEW_DIR ${PROJECT_SOURCE_DIR}/node_modules/webview-bun/build CACHE INTERNAL "")
if(WIN32)
  set(webview_library ${KIRRIN_WEBVIEW_DIR}/libwebview.dll)
else()
  set(webview_library ${KIRRIN_WEBVIEW_DIR}/libwebview-x64.so)
endif()
if(NOT EXISTS ${webview_library})
  message(FATAL_ERROR "${webview_library} is missing: install the npm packages first (scripts/setup, or npm ci)")
endif()

# The pages, written into a source at build time.
set(ui_dir ${CMAKE_CURRENT_SOURCE_DIR}/ui)
set(pages_source ${CMAKE_CURRENT_BINARY_DIR}/webview_pages_data.cpp)
add_custom_command(
  OUTPUT ${pages_source}
  COMMAND ${CMAKE_COMMAND} -DOUTPUT=${pages_source} -DUI_DIR=${ui_dir}
          -P ${CMAKE_CURRENT_SOURCE_DIR}/embed_pages.cmake
  DEPENDS ${ui_dir}/index.html ${ui_dir}/app.js ${ui_dir}/style.css ${CMAKE_CURRENT_SOURCE_DIR}/embed_pages.cmake
  COMMENT "Embedding the settings pages")
add_library(settings_pages STATIC webview_pages.cpp ${pages_source})
target_include_directories(settings_pages PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(settings_pages PUBLIC kirrin_common PRIVATE kirrin_warnings)

# The shell: the library's loading, the bridge to the commands, the window.
kirrin_sources(shell NAMES webview*.cpp EXCEPT webview_pages.cpp)
add_library(settings_shell_core STATIC ${shell_portable} ${shell_platform} ${shell_host})
find_package(Threads REQUIRED)
target_link_libraries(settings_shell_core PUBLIC settings_backend settings_pages Threads::Threads PRIVATE kirrin_warnings)
if(WIN32)
  target_link_libraries(settings_shell_core PUBLIC user32 comctl32 shell32 advapi32)
endif()

if(WIN32)
  enable_language(RC)
  configure_file(settings.rc.in ${CMAKE_CURRENT_BINARY_DIR}/settings.rc @ONLY)
  add_executable(settings WIN32 main_win32.cpp ${CMAKE_CURRENT_BINARY_DIR}/settings.rc)
  target_link_libraries(settings PRIVATE settings_shell_core kirrin_update_url kirrin_warnings)
  if(MINGW)
    target_link_options(settings PRIVATE -municode)
  endif()
  set_source_files_properties(${CMAKE_CURRENT_BINARY_DIR}/settings.rc PROPERTIES OBJECT_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/icons/settings.ico)
  install(TARGETS settings RUNTIME DESTINATION .)
  install(FILES ${webview_library} DESTINATION .)
endif()
