# Configures the project in a folder of its own with a sanitizer asked for in
# the compiler flags, then in the link flags, then with neither: only the last
# may link the C++ runtime statically (with g++), since a sanitizer's runtime
# fails its own checks beside a static one.
#   cmake -DSOURCE=<tree> -DWORK=<folder> -DCOMPILER=<c++> -DCOMPILER_ID=<id> -P static_runtime.cmake
file(REMOVE_RECURSE "${WORK}")

function(expect_runtime expected)
  execute_process(
    COMMAND "${CMAKE_COMMAND}" -S "${SOURCE}" -B "${WORK}" "-DCMAKE_CXX_COMPILER=${COMPILER}"
            -DOSTRAK_TESTS=OFF -DCMAKE_BUILD_TYPE=Release ${ARGN}
    OUTPUT_VARIABLE output ERROR_VARIABLE errors RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "configuring with ${ARGN} failed:\n${errors}")
  endif()
  if(NOT output MATCHES "ostrak: static C\\+\\+ runtime ${expected}\n")
    message(FATAL_ERROR "with ${ARGN} the static C++ runtime is not ${expected}:\n${output}")
  endif()
endfunction()

expect_runtime(OFF "-DCMAKE_CXX_FLAGS=-fsanitize=address,undefined" "-DCMAKE_EXE_LINKER_FLAGS=")
expect_runtime(OFF "-DCMAKE_CXX_FLAGS=" "-DCMAKE_EXE_LINKER_FLAGS=-fsanitize=address")
expect_runtime(OFF "-DCMAKE_CXX_FLAGS_RELEASE=-O2 -fsanitize=undefined" "-DCMAKE_EXE_LINKER_FLAGS=")
if(COMPILER_ID STREQUAL "GNU")
  expect_runtime(ON "-DCMAKE_CXX_FLAGS=-Wall" "-DCMAKE_EXE_LINKER_FLAGS=" "-DCMAKE_CXX_FLAGS_RELEASE=-O3 -DNDEBUG")
endif()
file(REMOVE_RECURSE "${WORK}")
