# Where installed files go, and what they need to find each other there.

# Quillbox is the one public library. The shared libraries below it that the program and
# Quillbox both use (system queries, message pump, dialog framework) and the parts the
# libraries load on first use are private: they lie in the folder QB_PRIVATE_FOLDER beside
# libquillbox, which the loader never searches on its own, and whatever links them finds them
# through a search path relative to its own place ($ORIGIN), so an installed tree works
# wherever it lies. The build tree keeps the same layout under lib/, so the same relative
# paths hold there.
set(QB_PRIVATE_FOLDER quillbox)
set(QB_LIBRARY_OUTPUT ${PROJECT_BINARY_DIR}/lib)
set(QB_PRIVATE_OUTPUT ${QB_LIBRARY_OUTPUT}/${QB_PRIVATE_FOLDER})
set(QB_INSTALL_PRIVATE_DIR ${CMAKE_INSTALL_LIBDIR}/${QB_PRIVATE_FOLDER})

# Installed programs find Quillbox from their own place, unless it goes to a folder the
# loader searches anyway (a package's /usr), where a search path is noise.
list(FIND CMAKE_CXX_IMPLICIT_LINK_DIRECTORIES "${CMAKE_INSTALL_FULL_LIBDIR}" QB_LIBDIR_IS_SYSTEM)
if(QB_LIBDIR_IS_SYSTEM EQUAL -1)
  set(CMAKE_INSTALL_RPATH "$ORIGIN/../${CMAKE_INSTALL_LIBDIR}")
endif()

# Debian wants every shared object to name the C library, which a library that only hands
# out or forwards other libraries' functions never calls directly.
function(qb_name_libc target)
  target_link_options(${target} PRIVATE "LINKER:--push-state,--no-as-needed,-lc,--pop-state")
endfunction()

# qb_private_library(TARGET [EXPORT SET]): the shared library TARGET is private. It is built
# into the private folder and installed there without a development link, and finds the
# private libraries it links beside itself. A private library that a public one links goes
# into that one's export SET, which CMake needs to link programs against the public one.
function(qb_private_library target)
  cmake_parse_arguments(ARG "" "EXPORT" "" ${ARGN})
  set_target_properties(${target} PROPERTIES
    LIBRARY_OUTPUT_DIRECTORY ${QB_PRIVATE_OUTPUT}
    INSTALL_RPATH "$ORIGIN")
  set(export)
  if(ARG_EXPORT)
    set(export EXPORT ${ARG_EXPORT})
  endif()
  install(TARGETS ${target} ${export} LIBRARY DESTINATION ${QB_INSTALL_PRIVATE_DIR} NAMELINK_SKIP)
endfunction()

# qb_links_private(TARGET DESTINATION): TARGET, installed to DESTINATION (relative to the
# prefix), links private libraries and finds them in the private folder. A program keeps its
# way to Quillbox as well; a public library needs no other.
function(qb_links_private target destination)
  file(RELATIVE_PATH to_private /prefix/${destination} /prefix/${QB_INSTALL_PRIVATE_DIR})
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "EXECUTABLE")
    set_property(TARGET ${target} APPEND PROPERTY INSTALL_RPATH "$ORIGIN/${to_private}")
  else()
    set_property(TARGET ${target} PROPERTY INSTALL_RPATH "$ORIGIN/${to_private}")
  endif()
endfunction()

# qb_add_part(TARGET LOADER SOURCES...): the module TARGET, which the shared library LOADER,
# defined in the same folder, loads on first use through qbsys::LoadPartTable. It is built
# whenever LOADER is and lies, built and installed, in the private folder; LOADER gets the
# way there from its own folder as QB_PART_FOLDER.
function(qb_add_part target loader)
  add_library(${target} MODULE ${ARGN})
  qb_strict_warnings(${target})
  string(REPLACE "_" "-" file_name ${target})
  set_target_properties(${target} PROPERTIES
    PREFIX ""
    OUTPUT_NAME ${file_name}
    LIBRARY_OUTPUT_DIRECTORY ${QB_PRIVATE_OUTPUT}
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON
    # The private libraries the part links lie beside it.
    INSTALL_RPATH "$ORIGIN")
  qb_name_libc(${target})
  add_dependencies(${loader} ${target})
  get_target_property(loader_folder ${loader} LIBRARY_OUTPUT_DIRECTORY)
  if(NOT loader_folder)
    message(FATAL_ERROR "${loader} loads parts, so it must be built in the library folder")
  endif()
  file(RELATIVE_PATH part_folder ${loader_folder} ${QB_PRIVATE_OUTPUT})
  target_compile_definitions(${loader} PRIVATE QB_PART_FOLDER="${part_folder}")
  install(TARGETS ${target} LIBRARY DESTINATION ${QB_INSTALL_PRIVATE_DIR})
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
