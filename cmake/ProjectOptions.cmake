# Compiler launcher, linker, warnings and sanitizers shared by every target.

find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
  set(CMAKE_CXX_COMPILER_LAUNCHER ${CCACHE_PROGRAM})
endif()

include(CheckLinkerFlag)
check_linker_flag(CXX "-fuse-ld=mold" TOVR_HAVE_MOLD)
if(TOVR_HAVE_MOLD)
  add_link_options(-fuse-ld=mold)
else()
  check_linker_flag(CXX "-fuse-ld=lld" TOVR_HAVE_LLD)
  if(TOVR_HAVE_LLD)
    add_link_options(-fuse-ld=lld)
  endif()
endif()

if(TOVR_SANITIZE)
  add_compile_options(-fsanitize=${TOVR_SANITIZE} -fno-omit-frame-pointer)
  add_link_options(-fsanitize=${TOVR_SANITIZE})
  if(TOVR_SANITIZE MATCHES "undefined")
    add_compile_options(-fno-sanitize-recover=undefined)
  endif()
endif()

# Warnings are errors for the project's own code only.
function(tovr_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow
    -Wnon-virtual-dtor -Wcast-align -Wunused -Woverloaded-virtual -Werror)
endfunction()

# A library of one subsystem: its sources, its public dependencies, warnings on.
function(tovr_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPENDS;PRIVATE_DEPENDS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${ARG_DEPENDS} PRIVATE ${ARG_PRIVATE_DEPENDS})
  tovr_warnings(${name})
endfunction()
