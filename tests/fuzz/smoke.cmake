# Short runs of the libFuzzer targets (built by scripts/build into build/fuzz):
# the reproducers of past reports, then some seconds from the committed seeds.
set(KIRRIN_FUZZ_BUILD_DIR "${PROJECT_SOURCE_DIR}/build/fuzz" CACHE PATH "libFuzzer targets' build tree")
foreach(target IN ITEMS json_fuzz clip_fuzz)
  add_test(NAME fuzz.${target}
    COMMAND bash "${CMAKE_CURRENT_LIST_DIR}/smoke" "${KIRRIN_FUZZ_BUILD_DIR}" ${target} 15
            "${CMAKE_BINARY_DIR}/fuzz-smoke/${target}")
  set_tests_properties(fuzz.${target} PROPERTIES LABELS fuzz RESOURCE_LOCK cpu TIMEOUT 180)
endforeach()
