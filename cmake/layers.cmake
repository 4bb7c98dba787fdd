# The layers of src/: every folder is one layer, declared bottom up with the
# layers it uses (src/layers.cmake). The build makes one library of each, and
# the include check (cmake/check_layers.cmake) reads the same declaration, in
# a build or in script mode.
#
#   ostrak_layer(<folder> [PUBLIC <layer>...] [PRIVATE <layer>...])
#     PUBLIC: the folder's headers include these layers; PRIVATE: only its
#     sources do. A layer uses only layers declared before it, so the order of
#     the declarations is the order of the layers and no cycle can be written.
#   ostrak_program(<name> <source in src/> USES <layer>...)

function(ostrak_layer folder)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "PUBLIC;PRIVATE")
  if(arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "layer ${folder}: unknown words ${arg_UNPARSED_ARGUMENTS}")
  endif()
  get_property(layers GLOBAL PROPERTY OSTRAK_LAYERS)
  if(folder IN_LIST layers)
    message(FATAL_ERROR "layer ${folder} is declared twice")
  endif()
  foreach(used IN LISTS arg_PUBLIC arg_PRIVATE)
    if(NOT used IN_LIST layers)
      message(FATAL_ERROR "layer ${folder} uses ${used}, which is not declared before it: "
                          "a layer uses only the layers below it")
    endif()
  endforeach()
  set_property(GLOBAL APPEND PROPERTY OSTRAK_LAYERS "${folder}")
  set_property(GLOBAL PROPERTY "OSTRAK_LAYER_PUBLIC_${folder}" "${arg_PUBLIC}")
  set_property(GLOBAL PROPERTY "OSTRAK_LAYER_PRIVATE_${folder}" "${arg_PRIVATE}")
endfunction()

function(ostrak_program name source)
  cmake_parse_arguments(PARSE_ARGV 2 arg "" "" "USES")
  get_property(layers GLOBAL PROPERTY OSTRAK_LAYERS)
  foreach(used IN LISTS arg_USES)
    if(NOT used IN_LIST layers)
      message(FATAL_ERROR "program ${name} uses ${used}, which is not declared before it")
    endif()
  endforeach()
  set_property(GLOBAL APPEND PROPERTY OSTRAK_PROGRAMS "${name}")
  set_property(GLOBAL PROPERTY "OSTRAK_PROGRAM_SOURCE_${name}" "${source}")
  set_property(GLOBAL PROPERTY "OSTRAK_PROGRAM_USES_${name}" "${arg_USES}")
endfunction()

# The library a layer builds: ostrak_ and its folder, "/" as "_".
function(ostrak_layer_target out folder)
  string(REPLACE "/" "_" name "ostrak_${folder}")
  set(${out} "${name}" PARENT_SCOPE)
endfunction()

function(ostrak_layer_uses out folder scope)
  get_property(used GLOBAL PROPERTY "OSTRAK_LAYER_${scope}_${folder}")
  set(${out} "${used}" PARENT_SCOPE)
endfunction()

# What the users of these layers see of them: the layers and, through their
# PUBLIC uses, the layers below them (as a library's PUBLIC links pass on).
function(ostrak_layers_passed_on out)
  set(seen "")
  set(queue ${ARGN})
  while(queue)
    list(POP_FRONT queue layer)
    if(NOT layer IN_LIST seen)
      list(APPEND seen "${layer}")
      ostrak_layer_uses(public "${layer}" PUBLIC)
      list(APPEND queue ${public})
    endif()
  endwhile()
  set(${out} "${seen}" PARENT_SCOPE)
endfunction()

# Every layer these layers are built on, through PUBLIC and PRIVATE uses alike.
function(ostrak_layers_below out)
  set(seen "")
  set(queue ${ARGN})
  while(queue)
    list(POP_FRONT queue layer)
    if(NOT layer IN_LIST seen)
      list(APPEND seen "${layer}")
      ostrak_layer_uses(public "${layer}" PUBLIC)
      ostrak_layer_uses(private "${layer}" PRIVATE)
      list(APPEND queue ${public} ${private})
    endif()
  endwhile()
  set(${out} "${seen}" PARENT_SCOPE)
endfunction()
