# Installs the build into a scratch prefix and moves the prefix elsewhere;
# Debian's python3 then imports the installed module from the prefix's
# site-packages, and the module finds the installed libraries from where
# it lies.
#   cmake -DBUILD_DIR= -DWORK_DIR= -DPYTHON= -DSITE_DIR= -DSAMPLE= -DPRELOAD= -P install_test.cmake
set(prefix "${WORK_DIR}/prefix")
file(REMOVE_RECURSE "${WORK_DIR}")
execute_process(COMMAND ${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix "${WORK_DIR}/staging"
  RESULT_VARIABLE rc OUTPUT_QUIET ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "install failed: ${err}")
endif()
file(RENAME "${WORK_DIR}/staging" "${prefix}")

set(ENV{PYTHONPATH} "${prefix}/${SITE_DIR}")
set(ENV{LD_LIBRARY_PATH} "")
set(ENV{PYTHONDONTWRITEBYTECODE} 1)
if(PRELOAD)
  set(ENV{LD_PRELOAD} "${PRELOAD}")
  set(ENV{ASAN_OPTIONS} "detect_leaks=0")
endif()
execute_process(COMMAND "${PYTHON}" -c [=[
import sys, zanitdi
prefix, sample = sys.argv[1:3]
assert zanitdi.__file__.startswith(prefix + '/'), zanitdi.__file__
assert zanitdi.read_header(sample)['version'] == '8.01.2.3'
assert zanitdi.weld_points([[0, 0, 0], [0, 0, 0.5]], 1.0).tolist() == [1]
print(zanitdi.__file__)
]=] "${prefix}" "${SAMPLE}"
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the installed module failed (${rc}):\n${out}\n${err}")
endif()
message(STATUS "imported ${out}")
