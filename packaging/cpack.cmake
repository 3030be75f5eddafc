# SPDX-License-Identifier: Apache-2.0
# Debian packages from the install rules: cpack -G DEB (README: Installed files and packages).
# Split as Debian ships a C library and a Java library with a JNI part:
#   libinstdb1      libinstdb.so.1                       (Registry)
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
set(CPACK_COMPONENTS_ALL Registry RegistryDev Java Jni Tool)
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

set(SWINV_DEB_VERSION "${PROJECT_VERSION}")
set(SWINV_JAVA_RUNTIME "default-jre-headless (>= 2:1.17) | java17-runtime-headless")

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
set(CPACK_DEBIAN_REGISTRY_PACKAGE_DEPENDS "${SWINV_LIBZIP_DEPENDS}")

set(CPACK_DEBIAN_REGISTRY_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_REGISTRY_PACKAGE_CONTROL_EXTRA ${CMAKE_CURRENT_LIST_DIR}/libinstdb1/triggers)
set(CPACK_DEBIAN_REGISTRY_DESCRIPTION "installed-software registry library
libinstdb keeps the installed-software registry: which products, features
and components are installed where, with their versions, vendors and
relations, in an SQLite database. It also lists the system's Debian
packages and converts an old registry file.

This package holds the shared library libinstdb.so.1.")

set(CPACK_DEBIAN_REGISTRYDEV_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_REGISTRYDEV_PACKAGE_DEPENDS "libinstdb1 (= ${SWINV_DEB_VERSION})")
set(CPACK_DEBIAN_REGISTRYDEV_DESCRIPTION "installed-software registry library - development files
libinstdb keeps the installed-software registry: which products, features
and components are installed where, with their versions, vendors and
relations.

This package holds the header instdb.h, the libinstdb.so link, the
pkg-config file instdb.pc and the CMake package instdb (target
instdb::instdb).")

set(CPACK_DEBIAN_JAVA_PACKAGE_SECTION java)
set(CPACK_DEBIAN_JAVA_PACKAGE_ARCHITECTURE all)
# Debian's Java policy: a library leaves the choice of runtime to the program.
set(CPACK_DEBIAN_JAVA_PACKAGE_DEPENDS "libswinv-jni (>= ${SWINV_DEB_VERSION})")
set(CPACK_DEBIAN_JAVA_DESCRIPTION "installed-software registry for Java installers
swinv lets Java installers and tools register, look up, list and
unregister installed software components in the installed-software
registry, through the class com.quarn.swinv.core.BrindleRegistry.

This package holds /usr/share/java/swinv.jar and its Javadoc.")

set(CPACK_DEBIAN_JNI_PACKAGE_SECTION java)
set(CPACK_DEBIAN_JNI_PACKAGE_DEPENDS "libinstdb1 (>= ${SWINV_DEB_VERSION})")
set(CPACK_DEBIAN_JNI_DESCRIPTION "installed-software registry for Java installers - native library
swinv lets Java installers and tools register, look up, list and
unregister installed software components in the installed-software
registry.

This package holds libswinv.so.1, the JNI library behind swinv.jar,
where System.loadLibrary finds it.")

set(CPACK_DEBIAN_TOOL_PACKAGE_SECTION admin)
set(CPACK_DEBIAN_TOOL_PACKAGE_ARCHITECTURE all)
set(CPACK_DEBIAN_TOOL_PACKAGE_DEPENDS
  "libswinv-java (= ${SWINV_DEB_VERSION}), libpicocli-java, libgoogle-gson-java, ${SWINV_JAVA_RUNTIME}")
set(CPACK_DEBIAN_TOOL_DESCRIPTION "administration tool for the installed-software registry
swinv lists the components registered in the installed-software registry
or the system's packages, shows one component, registers and unregisters
components by hand and converts an old registry file, through the same
Java library and native code that installers use.")

# The Ansible collection (contrib/fleet.cmake): for the controller, so it
# needs ansible-core, not swinv, which the managed hosts run.
list(APPEND CPACK_COMPONENTS_ALL Ansible)
set(CPACK_DEBIAN_ANSIBLE_PACKAGE_SECTION admin)
set(CPACK_DEBIAN_ANSIBLE_PACKAGE_ARCHITECTURE all)
set(CPACK_DEBIAN_ANSIBLE_PACKAGE_DEPENDS "ansible-core (>= 2.14) | ansible (>= 7)")
set(CPACK_DEBIAN_ANSIBLE_PACKAGE_SUGGESTS "swinv")
set(CPACK_DEBIAN_ANSIBLE_DESCRIPTION "Ansible collection for the installed-software registry
The collection quarn.swinv gathers the components registered in the
installed-software registry of each managed host, and its system
packages in the shape of package_facts (swinv_info), and registers and
unregisters components idempotently (swinv_component), through the swinv
tool of each host.")

foreach(entry IN LISTS SWINV_PACKAGES)
  string(REPLACE ":" ";" entry "${entry}")
  list(GET entry 0 component)
  list(GET entry 1 package)
  string(TOUPPER ${component} upper)
  set(CPACK_DEBIAN_${upper}_PACKAGE_NAME ${package})
endforeach()

include(CPack)
