# Builds tests/consumer/subproject, a host project that adds ZanItDi with
# add_subdirectory, with ZanItDi's warnings as errors and a sanitizer on,
# and checks that:
#  - the host's own target gets none of ZanItDi's compile or link flags,
#    while ZanItDi's targets have them, and the host's build type is left
#    alone;
#  - there are no install rules unless the host asks for them, and with
#    ZANITDI_INSTALL_CORE off only the library is installed, without the
#    stand-in core; a host program with its own core builds against that
#    package and runs.
#   cmake -DSOURCE_DIR= -DWORK_DIR= -DCXX= -DCC= -DGENERATOR= -DSANITIZE=
#         -DSAMPLE= -P subproject_test.cmake
function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "failed (${rc}): ${ARGN}\n${out}\n${err}")
  endif()
  set(run_output "${out}" PARENT_SCOPE)
endfunction()

set(build "${WORK_DIR}/build")
file(REMOVE_RECURSE "${WORK_DIR}")

# The sanitizer of the surrounding build, else UBSan, whose runtime a
# library built by g++ brings along: the host's program needs no flag to
# load it. The host's program does need the flag for any other sanitizer
# (ASan must come first), given as the host's own flags.
set(host_flags "")
if(SANITIZE)
  set(inner_sanitize "${SANITIZE}")
  set(host_flags "-fsanitize=${SANITIZE}")
else()
  set(inner_sanitize undefined)
endif()
run(${CMAKE_COMMAND} -S "${SOURCE_DIR}/tests/consumer/subproject" -B "${build}" -G "${GENERATOR}"
    "-DZANITDI_SOURCE_DIR=${SOURCE_DIR}" "-DCMAKE_CXX_COMPILER=${CXX}" "-DCMAKE_C_COMPILER=${CC}"
    "-DCMAKE_CXX_FLAGS=${host_flags}" "-DCMAKE_EXE_LINKER_FLAGS=${host_flags}"
    -DZANITDI_WERROR=ON "-DZANITDI_SANITIZE=${inner_sanitize}")
run(${CMAKE_COMMAND} --build "${build}" --parallel 2)
run("${build}/consumer" "${SAMPLE}")
if(NOT run_output MATCHES "8\\.01\\.2\\.3")
  message(FATAL_ERROR "consumer printed: ${run_output}")
endif()

# The host's build type stays the host's: none was given, none is set.
file(STRINGS "${build}/CMakeCache.txt" build_type REGEX "^CMAKE_BUILD_TYPE:")
if(NOT build_type MATCHES "^CMAKE_BUILD_TYPE:[A-Z]*=$")
  message(FATAL_ERROR "ZanItDi set the host's build type: ${build_type}")
endif()

# Compile flags: the host's main.cpp against one of the library's sources.
file(READ "${build}/compile_commands.json" commands)
string(JSON count LENGTH "${commands}")
math(EXPR last "${count} - 1")
set(host_command "")
set(library_command "")
foreach(i RANGE ${last})
  string(JSON file GET "${commands}" ${i} file)
  string(JSON command GET "${commands}" ${i} command)
  if(file MATCHES "tests/consumer/main\\.cpp$")
    set(host_command "${command}")
  elseif(file MATCHES "src/frame/entry\\.cpp$")
    set(library_command "${command}")
  endif()
endforeach()
if(NOT host_command OR NOT library_command)
  message(FATAL_ERROR "compile commands lack main.cpp or entry.cpp")
endif()
foreach(flag -Wall -Wextra -Wshadow -Werror -fsanitize=${inner_sanitize} -fvisibility=hidden)
  string(FIND "${library_command}" " ${flag}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "ZanItDi's own source is compiled without ${flag}: ${library_command}")
  endif()
  if(flag STREQUAL "-fsanitize=${inner_sanitize}" AND host_flags)
    continue()  # the host asked for this one itself
  endif()
  string(FIND "${host_command}" " ${flag}" at)
  if(NOT at EQUAL -1)
    message(FATAL_ERROR "the host's main.cpp got ZanItDi's ${flag}: ${host_command}")
  endif()
endforeach()
# Link flags (the Makefile generators write them to link.txt).
if(NOT host_flags AND EXISTS "${build}/CMakeFiles/consumer.dir/link.txt")
  file(READ "${build}/CMakeFiles/consumer.dir/link.txt" link)
  if(link MATCHES "-fsanitize")
    message(FATAL_ERROR "the host's program is linked with ZanItDi's sanitizer: ${link}")
  endif()
endif()

# No install rules unless asked for.
run(${CMAKE_COMMAND} --install "${build}" --prefix "${WORK_DIR}/unasked")
file(GLOB_RECURSE installed "${WORK_DIR}/unasked/*")
if(installed)
  message(FATAL_ERROR "installed without ZANITDI_INSTALL: ${installed}")
endif()

# Asked for, without the stand-in core: the library and its headers only.
run(${CMAKE_COMMAND} -DZANITDI_INSTALL=ON -DZANITDI_INSTALL_CORE=OFF "${build}")
run(${CMAKE_COMMAND} --build "${build}" --parallel 2)
run(${CMAKE_COMMAND} --install "${build}" --prefix "${WORK_DIR}/asked")
file(GLOB_RECURSE installed RELATIVE "${WORK_DIR}/asked" "${WORK_DIR}/asked/*")
foreach(expected "libZanItDi\\.so" "include/zanitdi/zanitdi\\.h" "include/zanitdi/zan_cstringt\\.h" "cmake/ZanItDi/ZanItDiConfigVersion\\.cmake"
                 "pkgconfig/zanitdi\\.pc")
  if(NOT installed MATCHES "${expected}")
    message(FATAL_ERROR "ZANITDI_INSTALL=ON did not install ${expected}: ${installed}")
  endif()
endforeach()
foreach(unwanted "libZanItCore" "zanitcore_model\\.h" "bin/zanitdi" "testing")
  if(installed MATCHES "${unwanted}")
    message(FATAL_ERROR "ZANITDI_INSTALL_CORE=OFF installed ${unwanted}: ${installed}")
  endif()
endforeach()
# A host that brings its own core builds against that package: the
# package links the host's ZanItCore target. (The build's stand-in plays
# the host's core here.)
file(GLOB host_core "${build}/zanitdi/platform/libZanItCore.so")
run(${CMAKE_COMMAND} -S "${SOURCE_DIR}/tests/consumer" -B "${WORK_DIR}/host-core-consumer" -G "${GENERATOR}"
    "-DCMAKE_PREFIX_PATH=${WORK_DIR}/asked" "-DCMAKE_CXX_COMPILER=${CXX}" "-DZANITDI_HOST_CORE=${host_core}"
    "-DCMAKE_CXX_FLAGS=${host_flags}" "-DCMAKE_EXE_LINKER_FLAGS=${host_flags}")
run(${CMAKE_COMMAND} --build "${WORK_DIR}/host-core-consumer")
# The host's core is where the host keeps it: on the loader's path.
get_filename_component(host_core_dir "${host_core}" DIRECTORY)
set(ENV{LD_LIBRARY_PATH} "${host_core_dir}")
run("${WORK_DIR}/host-core-consumer/consumer" "${SAMPLE}")
unset(ENV{LD_LIBRARY_PATH})
if(NOT run_output MATCHES "8\\.01\\.2\\.3")
  message(FATAL_ERROR "consumer with the host's core printed: ${run_output}")
endif()
message(STATUS "as a subproject: no flags leak, install rules only when asked")
