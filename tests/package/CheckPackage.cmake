# Installs the development part of a build into a prefix of its own and builds and runs a
# program outside the source tree against it with find_package(Vitrel).
#   -DBUILD=<build folder> -DSOURCE=<consumer folder> -DWORK=<scratch folder> -DSANITIZE=<flags>
file(REMOVE_RECURSE ${WORK})
function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "failed: ${ARGN}\n${output}")
  endif()
  set(output "${output}" PARENT_SCOPE)
endfunction()
run(${CMAKE_COMMAND} --install ${BUILD} --prefix ${WORK}/prefix --component Development)
set(flags "")
if(SANITIZE)
  # The libraries were built with the sanitizers: a program linking them needs their runtimes.
  set(flags "-fsanitize=${SANITIZE}")
endif()
run(${CMAKE_COMMAND} -S ${SOURCE} -B ${WORK}/build -G Ninja -DCMAKE_PREFIX_PATH=${WORK}/prefix
    "-DCMAKE_CXX_FLAGS=${flags}" "-DCMAKE_EXE_LINKER_FLAGS=${flags}")
run(${CMAKE_COMMAND} --build ${WORK}/build)
run(${WORK}/build/consumer)
if(NOT output STREQUAL "1 packet, 1.250 kg, 500 ms, &lt;glass&gt;\n")
  message(FATAL_ERROR "the consumer printed: ${output}")
endif()
# Nothing of the source tree is named by the installed package config.
file(GLOB_RECURSE configs ${WORK}/prefix/lib/cmake/Vitrel/*.cmake)
foreach(config ${configs})
  file(READ ${config} text)
  string(FIND "${text}" "${SOURCE_TREE}" found)
  if(NOT found EQUAL -1)
    message(FATAL_ERROR "${config} names the source tree")
  endif()
endforeach()
file(REMOVE_RECURSE ${WORK})
