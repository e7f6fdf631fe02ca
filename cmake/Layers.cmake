# The library graph as the build defines it, written for tools/check-layers.sh (the "layering"
# test): for every target built from src/ or server/, its folder, its source files and what it
# links. The script derives from these what each file may include, so the graph has one home:
# the targets' link lists.

# Every buildsystem target defined in dir and below.
function(_tovr_targets_below dir out)
  get_property(found DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    _tovr_targets_below(${sub} below)
    list(APPEND found ${below})
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# Writes file: per target three lines, "target NAME FOLDER TYPE", "sources NAME FILE..." (paths
# from the project folder) and "links NAME LIB..." (public and private).
function(tovr_write_layers file)
  _tovr_targets_below(${PROJECT_SOURCE_DIR} targets)
  set(text "")
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "UTILITY" OR type STREQUAL "INTERFACE_LIBRARY")
      continue()
    endif()
    get_target_property(dir ${target} SOURCE_DIR)
    file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR} ${dir})
    if(NOT folder MATCHES "^(src|server)(/|$)")
      continue()
    endif()
    get_target_property(sources ${target} SOURCES)
    set(files "")
    foreach(source IN LISTS sources)
      if(source MATCHES "^\\$<")
        continue()  # generated
      endif()
      if(NOT IS_ABSOLUTE ${source})
        set(source ${dir}/${source})
      endif()
      file(RELATIVE_PATH source ${PROJECT_SOURCE_DIR} ${source})
      list(APPEND files ${source})
    endforeach()
    get_target_property(links ${target} LINK_LIBRARIES)
    if(NOT links)
      set(links "")
    endif()
    list(JOIN files " " files)
    list(JOIN links " " links)
    string(APPEND text "target ${target} ${folder} ${type}\nsources ${target} ${files}\n"
           "links ${target} ${links}\n")
  endforeach()
  file(WRITE ${file} "${text}")
endfunction()
