# Fails when the shared library LIB exports a weak symbol whose name starts
# with "Ky": the system's functions have one definition each, and a weak one
# would leave it to the dynamic linker which definition a program or module
# gets.
#   cmake -DLIB=path/to/libKyPublic.so -P KyCheckWeakExports.cmake
if(NOT LIB)
  message(FATAL_ERROR "KyCheckWeakExports: LIB not given")
endif()
find_program(KY_NM nm REQUIRED)
execute_process(COMMAND ${KY_NM} -D -C --defined-only ${LIB} OUTPUT_VARIABLE symbols RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "KyCheckWeakExports: nm could not read ${LIB}")
endif()
string(REPLACE "\n" ";" lines "${symbols}")
set(weak "")
foreach(line IN LISTS lines)
  # "<address> <kind> <name>": W and V are weak definitions.
  if(line MATCHES "^[0-9a-fA-F]+ [WVwv] (Ky.*)$")
    list(APPEND weak "${CMAKE_MATCH_1}")
  endif()
endforeach()
if(weak)
  list(JOIN weak "\n  " text)
  # The file's name on a line of its own: CMake wraps long lines of a
  # message, and the first line is what tools look for.
  message(FATAL_ERROR "Weak Ky exports in\n  ${LIB}:\n  ${text}")
endif()
