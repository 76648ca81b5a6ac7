# The fuzz targets, shared by the libFuzzer build (fuzz/CMakeLists.txt) and
# the corpus replay (fuzz/replay/CMakeLists.txt). Target t lives in
# fuzz/targets/t_fuzz.cpp, its corpus in fuzz/corpus/t/ and its
# dictionary, if any, in fuzz/t.dict.
set(ZANITDI_FUZZ_TARGETS iges vda pfm sat deldup grouping)
# The tool's IGES model loader, where the tool is built.
if(TARGET zanitdi_iges_model)
  list(APPEND ZANITDI_FUZZ_TARGETS iges_model)
endif()
set(ZANITDI_FUZZ_DIR ${CMAKE_CURRENT_LIST_DIR})

# zanitdi_fuzz_executable(NAME TARGET SUPPORT): the executable NAME built
# from target TARGET's source and the support library SUPPORT.
function(zanitdi_fuzz_executable name target support)
  add_executable(${name} ${ZANITDI_FUZZ_DIR}/targets/${target}_fuzz.cpp)
  if(target STREQUAL "deldup" OR target STREQUAL "grouping")
    # The all-pairs reference that the duplicate-removal tests use as well.
    target_sources(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support/deldup_reference.cpp)
  elseif(target STREQUAL "iges_model")
    target_link_libraries(${name} PRIVATE zanitdi_iges_model)
  endif()
  target_link_libraries(${name} PRIVATE ${support} zanitdi_obj ZanItCoreTesting zanplatform)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/src ${ZANITDI_FUZZ_DIR}/support
                             ${PROJECT_SOURCE_DIR}/tests/support)
endfunction()
