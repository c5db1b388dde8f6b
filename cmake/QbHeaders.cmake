# Which headers a target shows the targets that link it.
#
# A target publishes its own public headers and nothing else, so a source that includes a
# header of a layer it does not link fails to compile. Headers lie beside their sources, and
# a folder may hold several layers (platform/ui: the message pump and the dialog framework;
# app/: all of the program's), so no source folder is published: each target gets a folder
# of links to its headers in the build tree, include/<target>/, and publishes that. With
# AS NAME the links lie in a subfolder NAME and others include them as "NAME/Header.h";
# without it, by the bare name.

# qb_publish_headers(TARGET [AS NAME] [HEADERS header...])
# HEADERS lists the published headers (relative to the current source folder, or absolute);
# without it, TARGET publishes every header among its sources. A published header that
# includes a sibling by its bare name brings the sibling along (the compiler looks for it
# beside the link); one that includes another folder's header ("fileio/UniqueFd.h") needs a
# target that TARGET links publicly to publish it. The links are made when the build is
# configured.
function(qb_publish_headers target)
  cmake_parse_arguments(ARG "" "AS" "HEADERS" ${ARGN})
  if(NOT ARG_HEADERS)
    get_target_property(ARG_HEADERS ${target} SOURCES)
    list(FILTER ARG_HEADERS INCLUDE REGEX "\\.h$")
  endif()
  set(pending "")
  foreach(header IN LISTS ARG_HEADERS)
    get_filename_component(source ${header} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    list(APPEND pending ${source})
  endforeach()
  set(headers "")
  while(pending)
    list(POP_FRONT pending source)
    if(source IN_LIST headers)
      continue()
    endif()
    list(APPEND headers ${source})
    get_filename_component(folder ${source} DIRECTORY)
    file(STRINGS ${source} includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"[^\"/]+\"")
    foreach(line IN LISTS includes)
      string(REGEX REPLACE "^[^\"]*\"([^\"]+)\".*$" "\\1" name "${line}")
      if(EXISTS ${folder}/${name})
        list(APPEND pending ${folder}/${name})
      endif()
    endforeach()
  endwhile()
  set(root ${PROJECT_BINARY_DIR}/include/${target})
  set(folder ${root})
  if(ARG_AS)
    set(folder ${root}/${ARG_AS})
  endif()
  # Made afresh at every configuration, so a header taken off the list is gone too.
  file(REMOVE_RECURSE ${root})
  file(MAKE_DIRECTORY ${folder})
  foreach(source IN LISTS headers)
    get_filename_component(name ${source} NAME)
    file(CREATE_LINK ${source} ${folder}/${name} SYMBOLIC)
  endforeach()
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    target_include_directories(${target} INTERFACE $<BUILD_INTERFACE:${root}>)
  else()
    target_include_directories(${target} PUBLIC $<BUILD_INTERFACE:${root}>)
  endif()
endfunction()
