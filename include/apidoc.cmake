# SPDX-License-Identifier: Apache-2.0
# The HTML reference of include/instdb.h, made by Doxygen with every warning
# an error, for the -dev package (packaging/install.cmake). Part of every
# build; without doxygen only this target fails, so that building the tool
# alone (scripts/swinv) needs none.
find_program(SWINV_DOXYGEN doxygen)
set(SWINV_APIDOC_DIR ${CMAKE_BINARY_DIR}/apidoc)
configure_file(${CMAKE_CURRENT_LIST_DIR}/Doxyfile.in ${SWINV_APIDOC_DIR}/Doxyfile @ONLY)
if(SWINV_DOXYGEN)
  set(swinv_apidoc_command ${SWINV_DOXYGEN} ${SWINV_APIDOC_DIR}/Doxyfile)
else()
  message(WARNING "doxygen not found: the C API reference (target instdb_apidoc) cannot be built; "
    "scripts/install-deps installs it")
  set(swinv_apidoc_command ${CMAKE_COMMAND} -E echo
    "error: doxygen is needed for the C API reference of instdb.h (scripts/install-deps installs it)"
    COMMAND ${CMAKE_COMMAND} -E false)
endif()
add_custom_command(
  OUTPUT ${SWINV_APIDOC_DIR}/html/index.html
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${SWINV_APIDOC_DIR}/html
  COMMAND ${swinv_apidoc_command}
  DEPENDS ${CMAKE_CURRENT_LIST_DIR}/instdb.h ${SWINV_APIDOC_DIR}/Doxyfile
  COMMENT "C API reference of instdb.h (Doxygen)"
  VERBATIM)
add_custom_target(instdb_apidoc ALL DEPENDS ${SWINV_APIDOC_DIR}/html/index.html)

if(SWINV_BUILD_TESTS AND SWINV_DOXYGEN)
  add_test(NAME instdb.apidoc
    COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/apidoc_test.sh ${SWINV_DOXYGEN} ${SWINV_APIDOC_DIR}/Doxyfile)
endif()
