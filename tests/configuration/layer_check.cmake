# The include check over small trees: a sound one passes and leaves its stamp;
# each break of the layers fails, naming the file, the line and the include.
#
#   cmake -DSOURCE=<project> -DWORK=<scratch folder> -P layer_check.cmake

cmake_minimum_required(VERSION 3.25)

set(declaration [=[
ostrak_layer(low)
ostrak_layer(mid PUBLIC low)
ostrak_layer(side PRIVATE low)
ostrak_layer(high PUBLIC mid PRIVATE side)
ostrak_program(tool tool.cpp USES high)
]=])

# A tree: the sound files, then "<file>=<text>" pairs that add or replace one.
function(write_tree root)
  file(REMOVE_RECURSE "${root}")
  file(WRITE "${root}/layers.cmake" "${declaration}")
  set(files
      "low/value.h=#pragma once\n#include <cstdint>\n"
      "low/value.cpp=#include \"low/value.h\"\n#include \"value.h\"\n"
      "mid/sum.h=#pragma once\n#include \"low/value.h\"\n"
      "side/note.h=#pragma once\n#include <string>\n"
      "side/note.cpp=#include \"side/note.h\"\n\n#include \"low/value.h\"\n"
      "high/run.h=#pragma once\n#include \"mid/sum.h\"\n"
      "high/run.cpp=#include \"high/run.h\"\n#include \"side/note.h\"\n#include \"low/value.h\"\n"
      "tool.cpp=#include \"high/run.h\"\n#include \"mid/sum.h\"\n"
      ${ARGN})
  foreach(entry IN LISTS files)
    string(FIND "${entry}" "=" split)
    string(SUBSTRING "${entry}" 0 ${split} name)
    math(EXPR from "${split} + 1")
    string(SUBSTRING "${entry}" ${from} -1 text)
    file(WRITE "${root}/${name}" "${text}")
  endforeach()
endfunction()

function(check root result output)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -DSOURCE=${root} -DLAYERS=${root}/layers.cmake
            -DSTAMP=${root}/checked -P ${SOURCE}/cmake/check_layers.cmake
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  set(${result} "${status}" PARENT_SCOPE)
  set(${output} "${out}${err}" PARENT_SCOPE)
endfunction()

set(failures 0)

write_tree("${WORK}/sound")
check("${WORK}/sound" status output)
if(NOT status EQUAL 0 OR NOT EXISTS "${WORK}/sound/checked")
  message(NOTICE "the sound tree failed the check:\n${output}")
  math(EXPR failures "${failures} + 1")
endif()

# Each case: its name, the file it writes, and the fault the check must name.
set(cases
    "runs up|low/value.cpp=#include \"low/value.h\"\n#include \"mid/sum.h\"\n|low/value.cpp:2: #include \"mid/sum.h\" runs up: mid is above low"
    "runs up by a relative path|mid/sum.cpp=#include <vector>\n\n#include \"../high/run.h\"\n|mid/sum.cpp:3: #include \"../high/run.h\" runs up: high is above mid"
    "a layer it does not use|side/note.cpp=#include \"mid/sum.h\"\n|side/note.cpp:1: #include \"mid/sum.h\" side does not use mid"
    "a private use in a header|high/run.h=#pragma once\n#include \"side/note.h\"\n|high/run.h:2: #include \"side/note.h\" is in a header, but high uses side PRIVATE"
    "a folder that is no layer|extra/more.h=#pragma once\n|extra/more.h:1: folder extra is no layer"
    "a program using an undeclared layer|tool.cpp=#include \"side/note.h\"\n|tool.cpp:1: #include \"side/note.h\" program tool does not use side"
    "a layer including a program|low/bad.cpp=\n#include \"tool.cpp\"\n|low/bad.cpp:2: #include \"tool.cpp\" runs up")
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" parts "${case}")
  list(GET parts 0 name)
  list(GET parts 1 file)
  list(GET parts 2 expected)
  write_tree("${WORK}/case" "${file}")
  check("${WORK}/case" status output)
  string(FIND "${output}" "${WORK}/case/${expected}" found)
  if(status EQUAL 0 OR found EQUAL -1 OR EXISTS "${WORK}/case/checked")
    message(NOTICE "${name}: expected a failure naming\n  ${expected}\ngot status ${status}:\n"
                   "${output}")
    math(EXPR failures "${failures} + 1")
  endif()
endforeach()

file(REMOVE_RECURSE "${WORK}")
if(failures GREATER 0)
  message(FATAL_ERROR "${failures} cases of the include check failed")
endif()
