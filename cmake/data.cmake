# The default character and its behaviour, installed beside the programs:
# mappings.json, character.json, its preview and version in the installation
# directory, the clips in assets/; the built-in characters of characters/ as
# packages in characters/*.kirrin, which the setup program (or the zip
# download's first start) puts into the user's library. Only the clips of
# assets/: the sidecars convert-clip writes beside them are for the authoring
# tools, and the pet never reads them (nor does a package hold them).
install(FILES ${PROJECT_SOURCE_DIR}/mappings.json ${PROJECT_SOURCE_DIR}/version ${PROJECT_SOURCE_DIR}/character.json
              ${PROJECT_SOURCE_DIR}/preview.png DESTINATION .)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/assets/ DESTINATION assets FILES_MATCHING PATTERN "*_hevc.h265")

find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(built_in_characters penguin)
set(character_packages)
foreach(character IN LISTS built_in_characters)
  set(folder ${PROJECT_SOURCE_DIR}/characters/${character})
  file(GLOB clips CONFIGURE_DEPENDS ${folder}/assets/*_hevc.h265)
  set(package ${CMAKE_BINARY_DIR}/characters/${character}.kirrin)
  add_custom_command(
    OUTPUT ${package}
    COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/scripts/lib/pack_character.py ${folder} ${package}
    DEPENDS ${folder}/character.json ${folder}/mappings.json ${folder}/preview.png ${clips}
            ${PROJECT_SOURCE_DIR}/scripts/lib/pack_character.py
    COMMENT "Packing the built-in character ${character}")
  list(APPEND character_packages ${package})
endforeach()
add_custom_target(character_packages ALL DEPENDS ${character_packages})
install(FILES ${character_packages} DESTINATION characters)
