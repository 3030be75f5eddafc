# SPDX-License-Identifier: Apache-2.0
# Install rules. Components, one per Debian package (packaging/cpack.cmake):
#   Registry     libinstdb.so.1
#   RegistryDev  instdb.h, the libinstdb.so link, instdb.pc, the CMake package
#   Java         swinv-<version>.jar, the swinv.jar link, the Javadoc
#   Jni          libswinv.so.1 and the libswinv.so link that System.loadLibrary finds
#   Tool         the launcher, the tool's jar, man page, bash completion, docs
include(CMakePackageConfigHelpers)

# Each Debian package carries its copyright and changelog in a doc folder
# of its own; the man page is installed compressed, as Debian wants.
set(SWINV_PACKAGES Registry:libinstdb1 RegistryDev:libinstdb-dev Java:libswinv-java Jni:libswinv-jni Tool:swinv)
set(SWINV_CHANGELOG_GZ ${CMAKE_BINARY_DIR}/packaging/changelog.gz)
add_custom_command(
  OUTPUT ${SWINV_CHANGELOG_GZ}
  COMMAND gzip -9nc ${CMAKE_CURRENT_LIST_DIR}/changelog > ${SWINV_CHANGELOG_GZ}
  DEPENDS ${CMAKE_CURRENT_LIST_DIR}/changelog
  VERBATIM)
set(SWINV_MANPAGE_GZ ${CMAKE_BINARY_DIR}/packaging/swinv.1.gz)
add_custom_command(
  OUTPUT ${SWINV_MANPAGE_GZ}
  COMMAND gzip -9nc ${PROJECT_SOURCE_DIR}/tool/man/swinv.1 > ${SWINV_MANPAGE_GZ}
  DEPENDS ${PROJECT_SOURCE_DIR}/tool/man/swinv.1
  VERBATIM)
add_custom_target(swinv_package_docs ALL DEPENDS ${SWINV_CHANGELOG_GZ} ${SWINV_MANPAGE_GZ})
foreach(entry IN LISTS SWINV_PACKAGES)
  string(REPLACE ":" ";" entry "${entry}")
  list(GET entry 0 component)
  list(GET entry 1 package)
  install(FILES ${CMAKE_CURRENT_LIST_DIR}/copyright ${SWINV_CHANGELOG_GZ}
    DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${package} COMPONENT ${component})
endforeach()


# --- The registry library and its development files ---------------------------
target_include_directories(instdb INTERFACE
  $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include>
  $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
install(TARGETS instdb EXPORT instdbTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
    COMPONENT Registry
    NAMELINK_COMPONENT RegistryDev)
install(FILES ${PROJECT_SOURCE_DIR}/include/instdb.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT RegistryDev)

# instdb.pc finds its prefix from its own place, so a copied prefix works.
file(RELATIVE_PATH SWINV_PC_TO_PREFIX
  ${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/pkgconfig ${CMAKE_INSTALL_PREFIX})
string(REGEX REPLACE "/$" "" SWINV_PC_TO_PREFIX "${SWINV_PC_TO_PREFIX}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/instdb.pc.in ${CMAKE_BINARY_DIR}/packaging/instdb.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/packaging/instdb.pc
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT RegistryDev)

set(SWINV_CMAKE_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/instdb)
install(EXPORT instdbTargets NAMESPACE instdb::
  DESTINATION ${SWINV_CMAKE_PACKAGE_DIR} COMPONENT RegistryDev)
configure_file(${CMAKE_CURRENT_LIST_DIR}/instdbConfig.cmake.in ${CMAKE_BINARY_DIR}/packaging/instdbConfig.cmake COPYONLY)
write_basic_package_version_file(${CMAKE_BINARY_DIR}/packaging/instdbConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/packaging/instdbConfig.cmake ${CMAKE_BINARY_DIR}/packaging/instdbConfigVersion.cmake
  DESTINATION ${SWINV_CMAKE_PACKAGE_DIR} COMPONENT RegistryDev)

# --- The Java library and its JNI part ------------------------------------------
install_jar(swinv_java DESTINATION ${SWINV_INSTALL_JAVADIR} COMPONENT Java)
install(DIRECTORY ${CMAKE_BINARY_DIR}/javadoc/
  DESTINATION ${SWINV_INSTALL_DOCDIR}/api COMPONENT Java)
install(TARGETS swinv
  LIBRARY DESTINATION ${SWINV_INSTALL_JNIDIR}
    COMPONENT Jni
    NAMELINK_COMPONENT Jni)

# --- The tool ---------------------------------------------------------------------
install(PROGRAMS ${CMAKE_BINARY_DIR}/tool/installed/swinv
  DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT Tool)
install_jar(swinv_tool DESTINATION ${SWINV_INSTALL_TOOLDIR} COMPONENT Tool)
install(FILES ${SWINV_MANPAGE_GZ}
  DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT Tool)
install(FILES ${SWINV_COMPLETION}
  DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
  RENAME swinv COMPONENT Tool)
install(FILES ${PROJECT_SOURCE_DIR}/README.md
  DESTINATION ${SWINV_INSTALL_DOCDIR} COMPONENT Tool)
install(FILES ${PROJECT_SOURCE_DIR}/registry/README.md
  DESTINATION ${SWINV_INSTALL_DOCDIR} RENAME README.registry.md COMPONENT Tool)
install(FILES ${PROJECT_SOURCE_DIR}/tool/README.md
  DESTINATION ${SWINV_INSTALL_DOCDIR} RENAME README.tool.md COMPONENT Tool)

# --- Fleets: systemd units, the Ansible collection --------------------------------
include(${PROJECT_SOURCE_DIR}/contrib/fleet.cmake)
