# SPDX-License-Identifier: Apache-2.0
# Debian packages from the install rules: cpack -G DEB (README: Installed files and packages).
# One swinv_deb_package() call below per package, each taking the files of one
# install component; a new package is a new component and a new call:
#   libinstdb1      libinstdb.so.1, /var/lib/swinv        (Registry)
#   libinstdb-dev   header, .so link, pkg-config, CMake  (RegistryDev)
#   libswinv-java   swinv.jar and its Javadoc            (Java)
#   libswinv-jni    libswinv.so.1 in lib/<triplet>/jni   (Jni)
#   swinv           the administration tool              (Tool)
#   swinv-ansible   the Ansible collection quarn.swinv   (Ansible)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME swinv)
# Each package has a description of its own; no shared summary line.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "")
set(CPACK_PACKAGE_VENDOR Quarn)
set(CPACK_PACKAGE_CONTACT "swinv developers <swinv@quarn.com>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${PROJECT_HOMEPAGE_URL})
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
# dpkg-shlibdeps meets libinstdb.so.1 (needed by libswinv.so.1) in no
# installed package: it finds the file in the build tree, and libswinv-jni
# names libinstdb1 itself.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_BINARY_DIR}/registry)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS OFF)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# CPack writes no Multi-Arch field, and calls ldconfig from maintainer scripts
# of a package that has the ldconfig trigger: packaging/deb-fields.cmake
# mends each package built.
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/deb-fields.cmake)

set(SWINV_DEB_VERSION "${PROJECT_VERSION}")
set(SWINV_JAVA_RUNTIME "default-jre-headless (>= 2:1.17) | java17-runtime-headless")
set(CPACK_COMPONENTS_ALL)

# swinv_deb_package(COMPONENT NAME name SECTION section MULTI_ARCH same|foreign|no
#                   [ARCHITECTURE all] [DEPENDS text] [SUGGESTS text] [CONTROL_EXTRA files...]
#                   DESCRIPTION "summary\nlong description")
# The package of one install component, with its copyright and changelog in
# /usr/share/doc/NAME. Without ARCHITECTURE it is the build machine's.
function(swinv_deb_package component)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "NAME;SECTION;MULTI_ARCH;ARCHITECTURE;DEPENDS;SUGGESTS;DESCRIPTION"
    "CONTROL_EXTRA")
  string(TOUPPER ${component} upper)
  set(prefix CPACK_DEBIAN_${upper})
  set(${prefix}_PACKAGE_NAME ${arg_NAME} PARENT_SCOPE)
  set(${prefix}_PACKAGE_SECTION ${arg_SECTION} PARENT_SCOPE)
  set(${prefix}_PACKAGE_MULTI_ARCH ${arg_MULTI_ARCH} PARENT_SCOPE)
  set(${prefix}_DESCRIPTION "${arg_DESCRIPTION}" PARENT_SCOPE)
  if(arg_ARCHITECTURE)
    set(${prefix}_PACKAGE_ARCHITECTURE ${arg_ARCHITECTURE} PARENT_SCOPE)
  endif()
  if(arg_DEPENDS)
    set(${prefix}_PACKAGE_DEPENDS "${arg_DEPENDS}" PARENT_SCOPE)
  endif()
  if(arg_SUGGESTS)
    set(${prefix}_PACKAGE_SUGGESTS "${arg_SUGGESTS}" PARENT_SCOPE)
  endif()
  if(arg_CONTROL_EXTRA)
    set(${prefix}_PACKAGE_CONTROL_EXTRA "${arg_CONTROL_EXTRA}" PARENT_SCOPE)
  endif()
  set(CPACK_COMPONENTS_ALL ${CPACK_COMPONENTS_ALL} ${component} PARENT_SCOPE)
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright ${SWINV_CHANGELOG_GZ}
    DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${arg_NAME} COMPONENT ${component})
endfunction()

# libinstdb.so.1 loads libzip only for a conversion (dlopen), so
# dpkg-shlibdeps cannot see it: the dependency is the one libzip's own
# package declares in its shlibs file, or its package name alone.
get_filename_component(SWINV_LIBZIP_FILE ${LIBZIP_LIBRARY} REALPATH)
string(REGEX REPLACE "^lib(.+)\\.so\\.([0-9]+)$" "lib\\1\\2" SWINV_LIBZIP_DEPENDS "${INSTDB_LIBZIP_SONAME}")
execute_process(COMMAND dpkg-query --search ${SWINV_LIBZIP_FILE} OUTPUT_VARIABLE SWINV_LIBZIP_OWNER
  ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
if(SWINV_LIBZIP_OWNER MATCHES "^([^:]+)")
  execute_process(COMMAND dpkg-query --control-show ${CMAKE_MATCH_1} shlibs OUTPUT_VARIABLE SWINV_LIBZIP_SHLIBS
    ERROR_QUIET)
  string(REGEX REPLACE "^lib(.+)\\.so\\.([0-9]+)$" "lib\\1 \\2" SWINV_LIBZIP_SHLIBS_KEY "${INSTDB_LIBZIP_SONAME}")
  if(SWINV_LIBZIP_SHLIBS MATCHES "(^|\n)${SWINV_LIBZIP_SHLIBS_KEY} ([^\n]+)")
    set(SWINV_LIBZIP_DEPENDS "${CMAKE_MATCH_2}")
  endif()
endif()
# librpm, loaded only where an rpm database is read, is suggested: its
# package is named after its soname (librpm.so.9: librpm9).
string(REGEX REPLACE "^lib(.+)\\.so\\.([0-9]+)$" "lib\\1\\2" SWINV_LIBRPM_PACKAGE "${INSTDB_LIBRPM_SONAME}")

# The symbols file lists every instdb_* function with the version that first
# had it (test swinv.symbols holds it to the library). The ldconfig trigger
# refreshes the linker's cache: the postrm replaces CPack's ldconfig call,
# and deb-fields.cmake drops CPack's postinst, which only calls ldconfig.
swinv_deb_package(Registry NAME libinstdb1 SECTION libs MULTI_ARCH same
  DEPENDS "${SWINV_LIBZIP_DEPENDS}"
  SUGGESTS "${SWINV_LIBRPM_PACKAGE}"
  CONTROL_EXTRA
    ${CMAKE_CURRENT_LIST_DIR}/libinstdb1/triggers
    ${CMAKE_CURRENT_LIST_DIR}/libinstdb1/symbols
    ${CMAKE_CURRENT_LIST_DIR}/libinstdb1/postrm
  DESCRIPTION "installed-software registry library
libinstdb keeps the installed-software registry: which products, features
and components are installed where, with their versions, vendors and
relations, in an SQLite database. It also lists the system's Debian
packages and converts an old registry file.

This package holds the shared library libinstdb.so.1 and the system
registry's directory /var/lib/swinv.")

swinv_deb_package(RegistryDev NAME libinstdb-dev SECTION libdevel MULTI_ARCH same
  DEPENDS "libinstdb1 (= ${SWINV_DEB_VERSION})"
  DESCRIPTION "installed-software registry library - development files
libinstdb keeps the installed-software registry: which products, features
and components are installed where, with their versions, vendors and
relations.

This package holds the header instdb.h, the libinstdb.so link, the
pkg-config file instdb.pc and the CMake package instdb (target
instdb::instdb).")

# Debian's Java policy: a library leaves the choice of runtime to the program.
swinv_deb_package(Java NAME libswinv-java SECTION java ARCHITECTURE all MULTI_ARCH foreign
  DEPENDS "libswinv-jni (>= ${SWINV_DEB_VERSION})"
  DESCRIPTION "installed-software registry for Java installers
swinv lets Java installers and tools register, look up, list and
unregister installed software components in the installed-software
registry, through the class com.quarn.swinv.core.BrindleRegistry.

This package holds /usr/share/java/swinv.jar and its Javadoc.")

swinv_deb_package(Jni NAME libswinv-jni SECTION java MULTI_ARCH same
  DEPENDS "libinstdb1 (>= ${SWINV_DEB_VERSION})"
  DESCRIPTION "installed-software registry for Java installers - native library
swinv lets Java installers and tools register, look up, list and
unregister installed software components in the installed-software
registry.

This package holds libswinv.so.1, the JNI library behind swinv.jar,
where System.loadLibrary finds it.")

# The launcher is a program of the build machine's architecture; CPack's
# shlibdeps adds the C library it needs.
swinv_deb_package(Tool NAME swinv SECTION admin MULTI_ARCH foreign
  DEPENDS "libswinv-java (= ${SWINV_DEB_VERSION}), libpicocli-java, libgoogle-gson-java, ${SWINV_JAVA_RUNTIME}"
  DESCRIPTION "administration tool for the installed-software registry
swinv lists the components registered in the installed-software registry
or the system's packages, shows one component, registers and unregisters
components by hand and converts an old registry file, through the same
Java library and native code that installers use.")

# The Ansible collection (contrib/fleet.cmake): for the controller, so it
# needs ansible-core, not swinv, which the managed hosts run.
swinv_deb_package(Ansible NAME swinv-ansible SECTION admin ARCHITECTURE all MULTI_ARCH foreign
  DEPENDS "ansible-core (>= 2.14) | ansible (>= 7)"
  SUGGESTS swinv
  DESCRIPTION "Ansible collection for the installed-software registry
The collection quarn.swinv gathers the components registered in the
installed-software registry of each managed host, and its system
packages in the shape of package_facts (swinv_info), and registers and
unregisters components idempotently (swinv_component), through the swinv
tool of each host.")

include(CPack)
