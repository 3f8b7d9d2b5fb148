# How the shipped Windows images are laid out. Sections start on page
# boundaries in the file as in memory (4096-byte file alignment), so that
# Wine maps an image from its file, in clean pages shared with the page cache,
# instead of reading it into private memory as it must for the linker's
# default of 512. The build tree keeps every section, debug ones included, for
# crash diagnosis (the code sits at the same addresses); the installation gets
# the images without their debug sections, which the loader would otherwise
# map too. The symbol table lies outside the sections and stays.
add_link_options(-Wl,--file-alignment,4096)

# Strips the debug sections of the installed images names (file names in the
# installation folder), giving each the file alignment above: also the
# decoder DLL, which is built elsewhere with the linker's default.
function(kirrin_install_stripped)
  foreach(name IN LISTS ARGN)
    install(CODE "
      set(image \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${name}\")
      execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --strip-debug --file-alignment 4096 \"\${image}\"
                      RESULT_VARIABLE stripped)
      if(NOT stripped EQUAL 0)
        message(FATAL_ERROR \"objcopy could not strip \${image}\")
      endif()")
  endforeach()
endfunction()
