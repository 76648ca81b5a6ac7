# Writes OUTPUT, a header that names the commit the tool is built from
# (ZANITDI_BUILD_COMMIT, "" where git cannot tell: a source archive), for
# `zanitdi --version`. Run at every build; OUTPUT changes only when the
# commit does, so that nothing is rebuilt for nothing.
#   cmake -DSOURCE_DIR= -DOUTPUT= -P build_commit.cmake
set(commit "")
find_program(GIT_PROGRAM git)
if(GIT_PROGRAM)
  execute_process(COMMAND "${GIT_PROGRAM}" -C "${SOURCE_DIR}" rev-parse --short=12 HEAD
    RESULT_VARIABLE rc OUTPUT_VARIABLE head OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(rc EQUAL 0 AND head MATCHES "^[0-9a-f]+$")
    set(commit "${head}")
    execute_process(COMMAND "${GIT_PROGRAM}" -C "${SOURCE_DIR}" diff-index --quiet HEAD --
      RESULT_VARIABLE dirty OUTPUT_QUIET ERROR_QUIET)
    if(dirty EQUAL 1)
      string(APPEND commit ".dirty")
    endif()
  endif()
endif()
file(WRITE "${OUTPUT}.new" "// Written by cmake/build_commit.cmake.\n#define ZANITDI_BUILD_COMMIT \"${commit}\"\n")
execute_process(COMMAND "${CMAKE_COMMAND}" -E copy_if_different "${OUTPUT}.new" "${OUTPUT}")
file(REMOVE "${OUTPUT}.new")
