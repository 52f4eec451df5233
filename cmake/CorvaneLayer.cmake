# corvane_layer(<target> [FOLDER <folder>])
#
# Gives <target> and everything that links it the include root for one folder of the tree, so
# that `#include "dos/dos.h"` works exactly where the library that owns dos/ is linked. Each
# target gets a root of its own under the build directory holding a single link to its folder:
# an include that names a layer the target does not link fails to compile, which keeps the
# floors of the tree from reaching up. FOLDER defaults to the folder of the calling CMakeLists.
function(corvane_layer target)
  cmake_parse_arguments(L "" "FOLDER" "" ${ARGN})
  if(NOT L_FOLDER)
    file(RELATIVE_PATH L_FOLDER ${CMAKE_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  endif()
  set(root ${CMAKE_BINARY_DIR}/layers/${target})
  set(link ${root}/${L_FOLDER})
  get_filename_component(parent ${link} DIRECTORY)
  file(MAKE_DIRECTORY ${parent})
  if(NOT IS_SYMLINK ${link})
    file(CREATE_LINK ${CMAKE_SOURCE_DIR}/${L_FOLDER} ${link} SYMBOLIC)
  endif()
  get_target_property(kind ${target} TYPE)
  if(kind STREQUAL "INTERFACE_LIBRARY")
    target_include_directories(${target} INTERFACE ${root})
  else()
    target_include_directories(${target} PUBLIC ${root})
  endif()
endfunction()
