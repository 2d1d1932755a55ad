# Install rules for the commands, and `cpack -G DEB` in the build directory: the package dravik
# (dravik and dravik-tree, their man pages, licence) and libveltrane-dev (the engine's headers, library and package
# files, installed by engine/CMakeLists.txt). A shared engine library goes with the command.

install(TARGETS dravik dravik-tree RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT dravik)

# dravik-tree's man page is installed once docs/ has it.
set(dravik_man_pages dravik.1)
if(EXISTS ${PROJECT_SOURCE_DIR}/docs/dravik-tree.1)
  list(APPEND dravik_man_pages dravik-tree.1)
endif()

# The man page and the changelog are installed compressed, as Debian wants them; man reads the page
# either way.
find_program(DRAVIK_GZIP gzip)
if(DRAVIK_GZIP)
  set(compressed "")
  foreach(file ${dravik_man_pages} changelog)
    add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/${file}.gz
      COMMAND ${DRAVIK_GZIP} -9 -n -c ${PROJECT_SOURCE_DIR}/docs/${file} > ${file}.gz
      DEPENDS ${PROJECT_SOURCE_DIR}/docs/${file}
      WORKING_DIRECTORY ${PROJECT_BINARY_DIR})
    list(APPEND compressed ${PROJECT_BINARY_DIR}/${file}.gz)
  endforeach()
  add_custom_target(dravik_compressed_docs ALL DEPENDS ${compressed})
  foreach(page ${dravik_man_pages})
    install(FILES ${PROJECT_BINARY_DIR}/${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
      COMPONENT dravik)
  endforeach()
  set(dravik_changelog ${PROJECT_BINARY_DIR}/changelog.gz)
else()
  foreach(page ${dravik_man_pages})
    install(FILES docs/${page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT dravik)
  endforeach()
  set(dravik_changelog ${PROJECT_SOURCE_DIR}/docs/changelog)
endif()

# Each package carries the licence as its copyright file, and the changelog.
foreach(package dravik libveltrane-dev)
  if(package STREQUAL dravik)
    set(component dravik)
  else()
    set(component dev)
  endif()
  set(doc_dir ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package})
  install(FILES LICENSE DESTINATION ${doc_dir} RENAME copyright COMPONENT ${component})
  install(FILES ${dravik_changelog} DESTINATION ${doc_dir} COMPONENT ${component})
endforeach()
install(FILES README.md docs/many-machines.md docs/parallel-check.sh
  DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/dravik COMPONENT dravik)

set(DRAVIK_PACKAGE_MAINTAINER "The dravik authors <dravik@example.org>" CACHE STRING
    "Maintainer field of the Debian packages")

set(CPACK_PACKAGE_NAME dravik)
set(CPACK_PACKAGE_VENDOR "The dravik authors")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${DRAVIK_PACKAGE_MAINTAINER}")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_COMPONENTS_ALL dravik dev)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

set(CPACK_DEBIAN_DRAVIK_PACKAGE_NAME dravik)
set(CPACK_DEBIAN_DRAVIK_PACKAGE_SECTION utils)
set(CPACK_COMPONENT_DRAVIK_DESCRIPTION "compute and verify Veltrane II check values of files
dravik prints a check line with the 32-byte Veltrane II digest of every file
that its patterns match, and verifies files against such check lines.
dravik-tree does the same for whole directory trees on every core, and
reports the files added to a tree since its check file was made.")

set(CPACK_DEBIAN_DEV_PACKAGE_NAME libveltrane-dev)
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_COMPONENT_DEV_DESCRIPTION "Veltrane II digest engine (development files)
The Veltrane II byte-at-a-time digest engine as a library, with C++ and C
headers, a CMake package (find_package(veltrane)) and a pkg-config file.")

include(CPack)
