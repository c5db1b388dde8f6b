# Where installed files go, and what they need to find each other there.

# Installed programs find Quillbox's libraries from their own place, unless the libraries go
# to a folder the loader searches anyway (a package's /usr), where a search path is noise.
list(FIND CMAKE_CXX_IMPLICIT_LINK_DIRECTORIES "${CMAKE_INSTALL_FULL_LIBDIR}" QB_LIBDIR_IS_SYSTEM)
if(QB_LIBDIR_IS_SYSTEM EQUAL -1)
  set(CMAKE_INSTALL_RPATH "$ORIGIN/../${CMAKE_INSTALL_LIBDIR}")
endif()

# The parts a library loads on first use (the pieces that need Qt, so programs that never use
# them never load Qt) lie in a folder of this name beside that library, in the build tree as
# once installed. A package keeps such modules out of the loader's public folder this way.
set(QB_PART_FOLDER quillbox)

# Debian wants every shared object to name the C library, which a library that only hands
# out or forwards other libraries' functions never calls directly.
function(qb_name_libc target)
  target_link_options(${target} PRIVATE "LINKER:--push-state,--no-as-needed,-lc,--pop-state")
endfunction()

# qb_add_part(TARGET LOADER SOURCES...): the module TARGET, which the shared library LOADER,
# defined in the same folder, loads on first use through qbsys::LoadPartTable. It is built
# whenever LOADER is, and lies (and is installed) in the part folder beside LOADER.
function(qb_add_part target loader)
  add_library(${target} MODULE ${ARGN})
  qb_strict_warnings(${target})
  string(REPLACE "_" "-" file_name ${target})
  set_target_properties(${target} PROPERTIES
    PREFIX ""
    OUTPUT_NAME ${file_name}
    LIBRARY_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/${QB_PART_FOLDER}
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON
    # The libraries the part links lie one folder up.
    INSTALL_RPATH "$ORIGIN/..")
  qb_name_libc(${target})
  add_dependencies(${loader} ${target})
  install(TARGETS ${target} LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}/${QB_PART_FOLDER})
endfunction()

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
