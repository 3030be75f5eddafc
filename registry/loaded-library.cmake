# SPDX-License-Identifier: Apache-2.0
# instdb_loaded_library(NAME HEADER): a library that the registry library
# loads by its soname when it first needs it, instead of linking it, so
# that libinstdb.so.1 does not list it as needed. Finds lib<NAME> and the
# directory of HEADER and sets, for NAME zip for example:
#   LIBZIP_LIBRARY, LIBZIP_INCLUDE_DIR  (cached, as find_library/find_path do)
#   instdb_libzip_headers               (an interface target: the headers)
#   INSTDB_LIBZIP_SONAME                (the soname, read from the library found)
function(instdb_loaded_library name header)
  string(TOUPPER "LIB${name}" prefix)
  find_path(${prefix}_INCLUDE_DIR ${header} REQUIRED)
  find_library(${prefix}_LIBRARY ${name} REQUIRED)
  if(NOT TARGET instdb_lib${name}_headers)
    add_library(instdb_lib${name}_headers INTERFACE)
    target_include_directories(instdb_lib${name}_headers INTERFACE ${${prefix}_INCLUDE_DIR})
  endif()
  find_program(INSTDB_READELF readelf REQUIRED)
  execute_process(COMMAND ${INSTDB_READELF} -d ${${prefix}_LIBRARY} OUTPUT_VARIABLE dynamic)
  if(NOT dynamic MATCHES "Library soname: \\[([^]]+)\\]")
    message(FATAL_ERROR "cannot read the soname of ${${prefix}_LIBRARY}")
  endif()
  set(INSTDB_${prefix}_SONAME ${CMAKE_MATCH_1} CACHE INTERNAL "lib${name}'s soname, as the registry library loads it")
endfunction()
