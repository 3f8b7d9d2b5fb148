# The default character and its behaviour, installed beside the programs:
# mappings.json and version in the installation directory, the clips in assets/.
# Only the clips: the sidecars convert-clip writes beside them are for the
# authoring tools, and the pet never reads them.
install(FILES ${PROJECT_SOURCE_DIR}/mappings.json ${PROJECT_SOURCE_DIR}/version DESTINATION .)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/assets/ DESTINATION assets FILES_MATCHING PATTERN "*_hevc.h265")
