# `cpack -G ZIP` in the Windows build directory makes the download, dravik-<version>-win64.zip: one
# folder with each program (stripped, standing alone), its man page as plain text, the README and
# the licence. The engine's headers and library stay out of it.
#
# A further program goes in with one more windows_zip_program line.

find_program(DRAVIK_GROFF groff)
if(NOT DRAVIK_GROFF)
  message(NOTICE "Not found, so not in the Windows download: groff (the man pages as text)")
endif()

# The program `target` and its man page (`man_page`, relative to the source tree) as NAME.txt.
function(windows_zip_program target man_page)
  install(TARGETS ${target} RUNTIME DESTINATION . COMPONENT download)
  if(DRAVIK_GROFF AND EXISTS ${PROJECT_SOURCE_DIR}/${man_page})
    get_filename_component(name ${man_page} NAME_WE)
    set(text ${PROJECT_BINARY_DIR}/${name}.txt)
    # Plain ASCII without overstriking, as a Windows editor or `type` shows it.
    add_custom_command(OUTPUT ${text}
      COMMAND ${DRAVIK_GROFF} -man -Tascii -P-cbou ${PROJECT_SOURCE_DIR}/${man_page} > ${text}
      DEPENDS ${PROJECT_SOURCE_DIR}/${man_page})
    add_custom_target(${target}_man_text ALL DEPENDS ${text})
    install(FILES ${text} DESTINATION . COMPONENT download)
  endif()
endfunction()

windows_zip_program(dravik docs/dravik.1)
windows_zip_program(dravik-tree docs/dravik-tree.1)
install(FILES README.md LICENSE DESTINATION . COMPONENT download)
# A shared engine is a DLL, which the programs load from their own folder.
if(BUILD_SHARED_LIBS)
  install(TARGETS veltrane RUNTIME DESTINATION . COMPONENT download)
endif()

set(CPACK_PACKAGE_NAME dravik)
set(CPACK_PACKAGE_VENDOR "The dravik authors")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_SYSTEM_NAME win64)
set(CPACK_GENERATOR ZIP)
set(CPACK_STRIP_FILES ON)
# The download component alone, in one archive.
set(CPACK_INSTALL_CMAKE_PROJECTS "${PROJECT_BINARY_DIR};dravik;download;/")
include(CPack)
