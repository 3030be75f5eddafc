# SPDX-License-Identifier: Apache-2.0
# Install rules. Components, one per Debian package (packaging/cpack.cmake):
#   Registry     libinstdb.so.1, the system registry's directory /var/lib/swinv
#   RegistryDev  instdb.h and its HTML reference, the libinstdb.so link, instdb.pc, the CMake package
#   Java         swinv-<version>.jar, the swinv.jar link, the Javadoc and its doc-base entry
#   Jni          libswinv.so.1 and the libswinv.so link that System.loadLibrary finds
#   Tool         the launcher, the tool's jar, man page, bash completion, docs
include(CMakePackageConfigHelpers)

# Each Debian package carries its copyright and changelog in a doc folder of
# its own (packaging/cpack.cmake installs them); the man page is installed
# compressed, as Debian wants.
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

# swinv_install_for_prefix(TEMPLATE DESTINATION COMPONENT): installs TEMPLATE
# (without its .in) into DESTINATION under the prefix, with @SWINV_PREFIX@
# replaced by the absolute prefix of this install (that of --prefix, or /usr
# for the packages) and the other @VARIABLES@ by the build's values.
function(swinv_install_for_prefix template destination component)
  get_filename_component(name ${template} NAME)
  string(REGEX REPLACE "\\.in$" "" name ${name})
  set(SWINV_PREFIX "@SWINV_PREFIX@")
  set(staged ${CMAKE_BINARY_DIR}/packaging/for-prefix/${name}.in)
  configure_file(${template} ${staged} @ONLY)
  # A folder per destination, so that installs to two places at once do not
  # share a file.
  install(CODE "
    string(MD5 key \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}\")
    set(SWINV_PREFIX \"\${CMAKE_INSTALL_PREFIX}\")
    set(out \"${CMAKE_BINARY_DIR}/packaging/for-prefix/\${key}/${name}\")
    configure_file(\"${staged}\" \"\${out}\" @ONLY)
    file(INSTALL DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${destination}\" TYPE FILE FILES \"\${out}\")"
    COMPONENT ${component})
endfunction()

# swinv_install_drop_comment(FILE COMPONENT): a stripped install also drops
# the compiler's .comment section from FILE (under the prefix), as Debian's
# dh_strip does.
function(swinv_install_drop_comment file component)
  install(CODE "
    if(CMAKE_INSTALL_DO_STRIP)
      execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment
        \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${file}\" COMMAND_ERROR_IS_FATAL ANY)
    endif()"
    COMPONENT ${component})
endfunction()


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
# The header's Doxygen reference (include/apidoc.cmake), registered with doc-base.
install(DIRECTORY ${SWINV_APIDOC_DIR}/html/
  DESTINATION ${SWINV_INSTALL_APIDOC_DIR} COMPONENT RegistryDev)
swinv_install_for_prefix(${CMAKE_CURRENT_LIST_DIR}/doc-base/libinstdb-dev.in ${CMAKE_INSTALL_DATADIR}/doc-base RegistryDev)

swinv_install_drop_comment(${CMAKE_INSTALL_LIBDIR}/libinstdb.so.1 Registry)
# The system registry's directory belongs to the library's package, which
# removes it on purge when it holds no registration (libinstdb1/postrm).
install(CODE "
  if(CMAKE_INSTALL_PREFIX STREQUAL \"/usr\")
    file(INSTALL DESTINATION /var/lib TYPE DIRECTORY FILES \"${CMAKE_BINARY_DIR}/packaging/state/swinv\"
      DIR_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  endif()"
  COMPONENT Registry)
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/packaging/state/swinv)

# instdb.pc names the absolute prefix it is installed for, as pkg-config and
# its sysroot handling expect; a prefix moved later is named with
# pkg-config --define-variable=prefix=NEW.
swinv_install_for_prefix(${CMAKE_CURRENT_LIST_DIR}/instdb.pc.in ${CMAKE_INSTALL_LIBDIR}/pkgconfig RegistryDev)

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
# The Javadoc in the Java library's own doc folder, registered with doc-base.
install(DIRECTORY ${CMAKE_BINARY_DIR}/javadoc/
  DESTINATION ${SWINV_INSTALL_JAVADOC_DIR} COMPONENT Java)
swinv_install_for_prefix(${CMAKE_CURRENT_LIST_DIR}/doc-base/libswinv-java.in ${CMAKE_INSTALL_DATADIR}/doc-base Java)
install(TARGETS swinv
  LIBRARY DESTINATION ${SWINV_INSTALL_JNIDIR}
    COMPONENT Jni
    NAMELINK_COMPONENT Jni)
swinv_install_drop_comment(${SWINV_INSTALL_JNIDIR}/libswinv.so.1 Jni)

# --- The tool ---------------------------------------------------------------------
install(TARGETS swinv_launcher_installed
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT Tool)
swinv_install_drop_comment(${CMAKE_INSTALL_BINDIR}/swinv Tool)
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
