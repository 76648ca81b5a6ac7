# Installs the build into a scratch prefix, then builds and runs a small
# consumer against the installed package twice: through find_package and
# through the pkg-config file.
#   cmake -DBUILD_DIR= -DCONSUMER_DIR= -DWORK_DIR= -DCXX= -DGENERATOR=
#         -DSANITIZE= -DPKG_CONFIG= -DSAMPLE= -P install_test.cmake
function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "failed (${rc}): ${ARGN}\n${out}\n${err}")
  endif()
  set(run_output "${out}" PARENT_SCOPE)
endfunction()

set(prefix "${WORK_DIR}/prefix")
file(REMOVE_RECURSE "${WORK_DIR}")
run(${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix "${prefix}")

foreach(header zanitdi.h zan_cstringt.h)
  if(NOT EXISTS "${prefix}/include/${header}")
    message(FATAL_ERROR "${header} is not installed")
  endif()
endforeach()

# A sanitized library needs a sanitized program to load it.
set(flags "")
if(SANITIZE)
  set(flags "-fsanitize=${SANITIZE}")
endif()

# 1. CMake package.
run(${CMAKE_COMMAND} -S "${CONSUMER_DIR}" -B "${WORK_DIR}/cmake-consumer" -G "${GENERATOR}"
    "-DCMAKE_PREFIX_PATH=${prefix}" "-DCMAKE_CXX_COMPILER=${CXX}" "-DCMAKE_CXX_FLAGS=${flags}")
run(${CMAKE_COMMAND} --build "${WORK_DIR}/cmake-consumer")
run("${WORK_DIR}/cmake-consumer/consumer" "${SAMPLE}")
if(NOT run_output MATCHES "8\\.01\\.2\\.3")
  message(FATAL_ERROR "consumer printed: ${run_output}")
endif()

# 2. pkg-config file, found through PKG_CONFIG_PATH alone.
if(NOT PKG_CONFIG)
  message(FATAL_ERROR "pkg-config is not installed")
endif()
file(GLOB pc_files "${prefix}/lib*/pkgconfig/zanitdi.pc" "${prefix}/lib/*/pkgconfig/zanitdi.pc")
list(LENGTH pc_files found)
if(NOT found EQUAL 1)
  message(FATAL_ERROR "expected one installed zanitdi.pc, found: ${pc_files}")
endif()
get_filename_component(pc_dir "${pc_files}" DIRECTORY)
set(ENV{PKG_CONFIG_PATH} "${pc_dir}")
run(${PKG_CONFIG} --cflags --libs zanitdi)
string(STRIP "${run_output}" pc_flags)
separate_arguments(pc_flags UNIX_COMMAND "${pc_flags}")
run(${PKG_CONFIG} --variable=libdir zanitdi)
string(STRIP "${run_output}" pc_libdir)
run(${CXX} -std=c++17 ${flags} "${CONSUMER_DIR}/main.cpp" -o "${WORK_DIR}/pc-consumer" ${pc_flags}
    "-Wl,-rpath,${pc_libdir}")
run("${WORK_DIR}/pc-consumer" "${SAMPLE}")
if(NOT run_output MATCHES "8\\.01\\.2\\.3")
  message(FATAL_ERROR "pkg-config consumer printed: ${run_output}")
endif()
message(STATUS "installed package works through find_package and pkg-config")
