# Installation: the library, the core stand-in, the public headers, a CMake
# package (find_package(ZanItDi) gives ZanItDi::ZanItDi) and a pkg-config
# file.
include(CMakePackageConfigHelpers)

install(TARGETS ZanItDi ZanItCore EXPORT ZanItDiTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES
  include/zanitdi.h
  platform/win/include/zan_cstringt.h
  platform/core/include/zanitcore_model.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(EXPORT ZanItDiTargets NAMESPACE ZanItDi::
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/ZanItDi)
configure_package_config_file(cmake/ZanItDiConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/ZanItDiConfig.cmake
  INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/ZanItDi)
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/ZanItDiConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES
  ${CMAKE_CURRENT_BINARY_DIR}/ZanItDiConfig.cmake
  ${CMAKE_CURRENT_BINARY_DIR}/ZanItDiConfigVersion.cmake
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/ZanItDi)
file(RELATIVE_PATH ZANITDI_PC_TO_PREFIX
  "/prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/prefix")
string(REGEX REPLACE "/$" "" ZANITDI_PC_TO_PREFIX "${ZANITDI_PC_TO_PREFIX}")
configure_file(cmake/zanitdi.pc.in ${CMAKE_CURRENT_BINARY_DIR}/zanitdi.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/zanitdi.pc
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
