# Installation: the library, its two headers, the tool, a CMake package and a
# pkg-config file. The Debian packages (debian/) split them into three.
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

# The pkg-config file finds the prefix from its own place, so that a tree
# installed with --prefix, or moved, stays usable. A system package names its
# prefix outright, as the other files in /usr/lib/*/pkgconfig do.
option(RUZIVIR_PC_RELOCATABLE "Write the pkg-config file's prefix relative to its own directory" ON)
function(ruzivir_pc_path variable dir)
  if(IS_ABSOLUTE "${dir}")
    set(${variable} "${dir}" PARENT_SCOPE)
  else()
    set(${variable} "\${prefix}/${dir}" PARENT_SCOPE)
  endif()
endfunction()
if(RUZIVIR_PC_RELOCATABLE AND NOT IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
  file(RELATIVE_PATH RUZIVIR_PC_UP "/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/")
  string(REGEX REPLACE "/$" "" RUZIVIR_PC_UP "${RUZIVIR_PC_UP}")
  set(RUZIVIR_PC_PREFIX "\${pcfiledir}/${RUZIVIR_PC_UP}")
else()
  set(RUZIVIR_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
endif()
ruzivir_pc_path(RUZIVIR_PC_LIBDIR "${CMAKE_INSTALL_LIBDIR}")
ruzivir_pc_path(RUZIVIR_PC_INCLUDEDIR "${CMAKE_INSTALL_INCLUDEDIR}")
configure_file(${PROJECT_SOURCE_DIR}/cmake/ruzivir.pc.in ${PROJECT_BINARY_DIR}/ruzivir.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/ruzivir.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT development)
