# Installation: the library, its two headers, the tool, a CMake package, a
# pkg-config file and a Debian package.
include(CMakePackageConfigHelpers)

set(RUZIVIR_INSTALL_TARGETS ruzivir)
if(TARGET ruzivir_static)
  list(APPEND RUZIVIR_INSTALL_TARGETS ruzivir_static)
  set_target_properties(ruzivir_static PROPERTIES EXPORT_NAME ruzivir_static)
endif()

install(TARGETS ${RUZIVIR_INSTALL_TARGETS} EXPORT ruzivirTargets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_COMPONENT development
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development
        PUBLIC_HEADER DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT development
        INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
if(TARGET ruzivir_tool)
  install(TARGETS ruzivir_tool RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime)
endif()

set(RUZIVIR_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/ruzivir)
install(EXPORT ruzivirTargets NAMESPACE ruzivir:: DESTINATION ${RUZIVIR_CMAKE_DIR} COMPONENT development)
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/ruzivirConfig.cmake.in
                              ${PROJECT_BINARY_DIR}/ruzivirConfig.cmake INSTALL_DESTINATION ${RUZIVIR_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/ruzivirConfigVersion.cmake COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/ruzivirConfig.cmake ${PROJECT_BINARY_DIR}/ruzivirConfigVersion.cmake
        DESTINATION ${RUZIVIR_CMAKE_DIR} COMPONENT development)

configure_file(${PROJECT_SOURCE_DIR}/cmake/ruzivir.pc.in ${PROJECT_BINARY_DIR}/ruzivir.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/ruzivir.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT development)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ruzivir)
set(CPACK_PACKAGE_VENDOR "RUZIVIR developers")
set(CPACK_PACKAGE_CONTACT "RUZIVIR developers <dev@ruzivir.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libstdc++6")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
include(CPack)
