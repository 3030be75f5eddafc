# SPDX-License-Identifier: Apache-2.0
# librpm for the registry library, which loads it by its soname when the
# first rpm database is read (rpm.cpp): the headers to build against, and
# the soname, read from the library found here.
find_path(LIBRPM_INCLUDE_DIR rpm/rpmlib.h REQUIRED)
find_library(LIBRPM_LIBRARY rpm REQUIRED)
if(NOT TARGET instdb_librpm_headers)
  add_library(instdb_librpm_headers INTERFACE)
  target_include_directories(instdb_librpm_headers INTERFACE ${LIBRPM_INCLUDE_DIR})
endif()
find_program(INSTDB_READELF readelf REQUIRED)
execute_process(COMMAND ${INSTDB_READELF} -d ${LIBRPM_LIBRARY} OUTPUT_VARIABLE INSTDB_LIBRPM_DYNAMIC)
if(NOT INSTDB_LIBRPM_DYNAMIC MATCHES "Library soname: \\[([^]]+)\\]")
  message(FATAL_ERROR "cannot read the soname of ${LIBRPM_LIBRARY}")
endif()
set(INSTDB_LIBRPM_SONAME ${CMAKE_MATCH_1} CACHE INTERNAL "librpm's soname, as the registry library loads it")
