# SPDX-License-Identifier: Apache-2.0
# CPack post-build script, mending each package built where CPack's DEB
# generator cannot be told:
# - the Multi-Arch field, from the component's
#   CPACK_DEBIAN_<COMPONENT>_PACKAGE_MULTI_ARCH (packaging/cpack.cmake);
# - a package with the ldconfig trigger loses the postinst that CPack writes
#   only to call ldconfig (the trigger does it).
foreach(deb IN LISTS CPACK_PACKAGE_FILES)
  if(NOT deb MATCHES "\\.deb$")
    continue()
  endif()
  execute_process(COMMAND dpkg-deb --field ${deb} Package
    OUTPUT_VARIABLE package OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  set(multi_arch)
  foreach(component IN LISTS CPACK_COMPONENTS_ALL)
    string(TOUPPER ${component} upper)
    if(CPACK_DEBIAN_${upper}_PACKAGE_NAME STREQUAL package)
      set(multi_arch ${CPACK_DEBIAN_${upper}_PACKAGE_MULTI_ARCH})
    endif()
  endforeach()
  if(NOT multi_arch)
    message(FATAL_ERROR "${package}: no Multi-Arch value (CPACK_DEBIAN_<COMPONENT>_PACKAGE_MULTI_ARCH)")
  endif()
  set(tree ${deb}.tree)
  file(REMOVE_RECURSE ${tree})
  execute_process(COMMAND dpkg-deb --raw-extract ${deb} ${tree} COMMAND_ERROR_IS_FATAL ANY)
  file(READ ${tree}/DEBIAN/control control)
  string(REGEX REPLACE "(^|\n)(Architecture: [^\n]*\n)" "\\1\\2Multi-Arch: ${multi_arch}\n" control "${control}")
  file(WRITE ${tree}/DEBIAN/control "${control}")
  if(EXISTS ${tree}/DEBIAN/triggers AND EXISTS ${tree}/DEBIAN/postinst)
    file(READ ${tree}/DEBIAN/triggers triggers)
    file(READ ${tree}/DEBIAN/postinst postinst)
    if(triggers MATCHES "(^|\n)activate-noawait ldconfig\n"
        AND postinst MATCHES "^#!/bin/sh\n+set -e\n+if \\[ \"\\$1\" = \"configure\" \\]; then\n[\t ]*ldconfig\n+fi\n*$")
      file(REMOVE ${tree}/DEBIAN/postinst)
    endif()
  endif()
  execute_process(COMMAND dpkg-deb --root-owner-group --build ${tree} ${deb}
    OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
  file(REMOVE_RECURSE ${tree})
endforeach()
