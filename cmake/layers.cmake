# The station's layers, one folder and one static library each, linking only downward:
#
#   ground <- tables <- journal <- recording <- dashboard <- app
#                        journal <- intake ------------------^
#   ground <- boards (the board simulator, beside the station)
#
# A layer's headers are reached as "<layer>/name.h" through an include root of its own: a folder
# in the build tree holding one link, <layer> -> src/<layer>. The root is PUBLIC on the layer's
# target, so only the layer itself and the targets that link it can include its headers; an
# include that runs uphill does not compile.

# Every target of the project links this one for its warnings (libraries, programs, tests).
add_library(nh3_warnings INTERFACE)
target_compile_options(nh3_warnings INTERFACE -Wall -Wextra -Wpedantic)

# nh3_layer(<layer> [INTERFACE]): the target nh3_<layer> with its include root.
function(nh3_layer layer)
  set(root ${CMAKE_BINARY_DIR}/include_roots/${layer})
  file(MAKE_DIRECTORY ${root})
  if(NOT EXISTS ${root}/${layer})
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/src/${layer} ${root}/${layer} SYMBOLIC)
  endif()
  if(ARGV1 STREQUAL "INTERFACE")
    add_library(nh3_${layer} INTERFACE)
    target_include_directories(nh3_${layer} INTERFACE ${root})
  else()
    add_library(nh3_${layer} STATIC)
    target_include_directories(nh3_${layer} PUBLIC ${root})
    target_link_libraries(nh3_${layer} PRIVATE nh3_warnings)
  endif()
endfunction()
