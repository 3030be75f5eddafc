# SPDX-License-Identifier: Apache-2.0
# libzip for the registry library, which loads it by its soname when a
# conversion first needs it (oldreg.cpp): the header to build against, and
# the soname, read from the library found here.
# Debian's libzip CMake package insists on the zip command-line tools,
# which the library does not need; look for the library itself.
find_path(LIBZIP_INCLUDE_DIR zip.h REQUIRED)
find_library(LIBZIP_LIBRARY zip REQUIRED)
if(NOT TARGET instdb_libzip_headers)
  add_library(instdb_libzip_headers INTERFACE)
  target_include_directories(instdb_libzip_headers INTERFACE ${LIBZIP_INCLUDE_DIR})
endif()
find_program(INSTDB_READELF readelf REQUIRED)
execute_process(COMMAND ${INSTDB_READELF} -d ${LIBZIP_LIBRARY} OUTPUT_VARIABLE INSTDB_LIBZIP_DYNAMIC)
if(NOT INSTDB_LIBZIP_DYNAMIC MATCHES "Library soname: \\[([^]]+)\\]")
  message(FATAL_ERROR "cannot read the soname of ${LIBZIP_LIBRARY}")
endif()
set(INSTDB_LIBZIP_SONAME ${CMAKE_MATCH_1} CACHE INTERNAL "libzip's soname, as the registry library loads it")
