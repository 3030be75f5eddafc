# SPDX-License-Identifier: Apache-2.0
# Checks that libswinv.so.1 exports exactly the native methods that javac -h
# declares for BrindleRegistry, that it is named by its soname, and that it
# needs the registry library by soname without carrying any of it.
#   cmake -DLIBRARY=... -DHEADER=... -DNM=... -DREADELF=... -P check_exports.cmake

file(STRINGS ${HEADER} declarations REGEX "Java_com_quarn_swinv_core_BrindleRegistry_[A-Za-z]+")
set(declared)
foreach(line IN LISTS declarations)
  string(REGEX MATCH "Java_com_quarn_swinv_core_BrindleRegistry_[A-Za-z]+" name "${line}")
  list(APPEND declared ${name})
endforeach()
list(SORT declared)

execute_process(COMMAND ${NM} -D --defined-only ${LIBRARY} OUTPUT_VARIABLE symbols RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "nm failed on ${LIBRARY}")
endif()
string(REGEX MATCHALL "[^\n]+" lines "${symbols}")
set(exported)
foreach(line IN LISTS lines)
  string(REGEX REPLACE "^.* " "" name "${line}")
  list(APPEND exported ${name})
endforeach()
list(SORT exported)

if(NOT exported STREQUAL declared)
  message(FATAL_ERROR "exported:\n  ${exported}\ndeclared by the JNI header:\n  ${declared}")
endif()
list(LENGTH declared count)
message(STATUS "${count} native methods exported, nothing else")

execute_process(COMMAND ${READELF} -d ${LIBRARY} OUTPUT_VARIABLE dynamic)
foreach(entry "(SONAME).*\\[libswinv\\.so\\.1\\]" "(NEEDED).*\\[libinstdb\\.so\\.1\\]")
  if(NOT dynamic MATCHES "${entry}")
    message(FATAL_ERROR "no ${entry} in the dynamic section:\n${dynamic}")
  endif()
endforeach()
