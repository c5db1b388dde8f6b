# Where installed files go, and what they need to find each other there.

# Installed programs find Quillbox's libraries from their own place, unless the libraries go
# to a folder the loader searches anyway (a package's /usr), where a search path is noise.
list(FIND CMAKE_CXX_IMPLICIT_LINK_DIRECTORIES "${CMAKE_INSTALL_FULL_LIBDIR}" QB_LIBDIR_IS_SYSTEM)
if(QB_LIBDIR_IS_SYSTEM EQUAL -1)
  set(CMAKE_INSTALL_RPATH "$ORIGIN/../${CMAKE_INSTALL_LIBDIR}")
endif()

set(PIXFERRY_WEBSITE "https://orvelle.com/pixferry" CACHE STRING
  "Pixferry's home page; its screenshot is published there as pixferry.png")
set(PIXFERRY_LICENSE "LicenseRef-proprietary" CACHE STRING
  "Pixferry's licence as an SPDX expression, for its AppStream description")

# qb_install_man_page(PAGE): installs the manual page PAGE (named NAME.SECTION) with its
# @VERSION@ filled in, compressed as Debian wants it (gzip -9n: the same page gives the same
# bytes every time).
function(qb_install_man_page page)
  get_filename_component(name "${page}" NAME)
  string(REGEX MATCH "[0-9]+$" section "${name}")
  set(VERSION ${PROJECT_VERSION})
  set(filled "${CMAKE_CURRENT_BINARY_DIR}/man/${name}")
  configure_file("${page}" "${filled}" @ONLY)
  execute_process(COMMAND gzip -9n -c "${filled}" OUTPUT_FILE "${filled}.gz"
                  RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "cannot compress the manual page ${page}")
  endif()
  install(FILES "${filled}.gz" DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section})
endfunction()
