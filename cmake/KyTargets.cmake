# Helpers that declare tests, benchmarks and fuzz targets the same way everywhere.
#
#   ky_add_test(NAME SOURCES... LIBS libs... [LABELS labels...])
#   ky_add_bench(NAME SOURCES... LIBS libs...)
#   ky_add_fuzz(NAME SOURCES... LIBS libs...)
#
# Tests run from their source directory's fixtures through KY_TEST_DATA.

function(ky_add_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  if(KY_FUZZ)
    return()
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE KY_TEST_DATA="${CMAKE_CURRENT_SOURCE_DIR}/data")
  include(GoogleTest)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES LABELS "${T_LABELS}")
endfunction()

function(ky_add_bench name)
  cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
  if(NOT KY_BENCH OR KY_FUZZ OR KY_SANITIZE)
    return()
  endif()
  add_executable(${name} ${B_SOURCES})
  target_link_libraries(${name} PRIVATE ${B_LIBS} benchmark::benchmark)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
  set_property(GLOBAL APPEND PROPERTY KY_BENCH_TARGETS ${name})
endfunction()

function(ky_add_fuzz name)
  cmake_parse_arguments(F "" "" "SOURCES;LIBS" ${ARGN})
  if(NOT KY_FUZZ)
    return()
  endif()
  add_executable(${name} ${F_SOURCES})
  target_link_libraries(${name} PRIVATE ${F_LIBS})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
  set_property(GLOBAL APPEND PROPERTY KY_FUZZ_TARGETS ${name})
endfunction()

# ---------------------------------------------------------------------------
# The plug-in boundary.
#
#   ky_add_module(NAME SOURCES... METADATA file.json [LIBS libs...])
#       A module package: a shared object the console loads at run time, with
#       Qt plugin metadata (the JSON file beside its sources, which its
#       Q_PLUGIN_METADATA names) and an extern "C" LoadModule. It links
#       libKyPublic.so and nothing else of the system.
#   ky_add_program(NAME SOURCES... [LIBS libs...])
#       A program over libKyPublic.so (the console, kyctl): the same rule.
#
# ky_check_link_boundaries() (called once at the end of the top-level
# CMakeLists) refuses, at configure time, a module or such a program that
# links the object libraries of KyPublic directly, and any target that would
# hold two copies of them (the shared library and the objects, or the objects
# through a static library): a process must never see two gKySysConfig,
# gCurrSkinScheme or progress windows.

# The object libraries that make up libKyPublic.so.
set(KY_PUBLIC_OBJECT_LIBS KyFoundation KyCommunication KyFrameworkBase KyFrameworkModule)

function(ky_add_module name)
  cmake_parse_arguments(M "" "METADATA" "SOURCES;LIBS" ${ARGN})
  if(NOT M_METADATA)
    message(FATAL_ERROR "ky_add_module(${name}): METADATA names the package's JSON file")
  endif()
  add_library(${name} MODULE ${M_SOURCES} ${M_METADATA})
  target_link_libraries(${name} PRIVATE KyPublic ${M_LIBS})
  # moc reads the metadata into the package (and rebuilds it when the JSON
  # changes).
  set_target_properties(${name} PROPERTIES AUTOMOC ON PREFIX ""
                                           LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin
                                           CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  set_property(GLOBAL APPEND PROPERTY KY_BOUNDARY_TARGETS ${name})
endfunction()

function(ky_add_program name)
  cmake_parse_arguments(P "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${P_SOURCES})
  target_link_libraries(${name} PRIVATE KyPublic ${P_LIBS})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
  set_property(GLOBAL APPEND PROPERTY KY_BOUNDARY_TARGETS ${name})
endfunction()

# The targets of aDir and of every directory below it.
function(_ky_targets_below dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    _ky_targets_below(${sub} below)
    list(APPEND targets ${below})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

# Where aTarget's object code comes from. An object library's objects go
# into the targets that link it directly, and a static library archives the
# objects of the object libraries it links; a shared library keeps its own.
# So the walk follows aTarget's own links and, through static and interface
# libraries, theirs, and stops at shared ones. Sets <out>_OBJECTS (our object
# libraries whose code lands in aTarget) and <out>_PUBLIC (whether it links
# KyPublic).
function(_ky_link_closure target out)
  get_target_property(todo ${target} LINK_LIBRARIES)
  if(NOT todo)
    set(todo "")
  endif()
  set(seen "")
  set(objects "")
  set(public OFF)
  while(todo)
    list(POP_FRONT todo t)
    # $<LINK_ONLY:x> and the directory tag CMake adds to names linked from
    # another directory.
    string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" t "${t}")
    string(REGEX REPLACE "::@\\(.*\\)$" "" t "${t}")
    if(t IN_LIST seen OR NOT TARGET ${t})
      continue()
    endif()
    list(APPEND seen ${t})
    if(t STREQUAL "KyPublic")
      set(public ON)
      continue()
    endif()
    if(t IN_LIST KY_PUBLIC_OBJECT_LIBS)
      list(APPEND objects ${t})
      continue()
    endif()
    get_target_property(type ${t} TYPE)
    if(type STREQUAL "STATIC_LIBRARY")
      get_target_property(more ${t} LINK_LIBRARIES)
    elseif(type STREQUAL "INTERFACE_LIBRARY")
      get_target_property(more ${t} INTERFACE_LINK_LIBRARIES)
    else()
      set(more "")
    endif()
    if(more)
      list(APPEND todo ${more})
    endif()
  endwhile()
  list(REMOVE_DUPLICATES objects)
  set(${out}_OBJECTS ${objects} PARENT_SCOPE)
  set(${out}_PUBLIC ${public} PARENT_SCOPE)
endfunction()

function(ky_check_link_boundaries)
  get_property(boundary GLOBAL PROPERTY KY_BOUNDARY_TARGETS)
  _ky_targets_below(${CMAKE_SOURCE_DIR} all)
  set(problems "")
  foreach(t IN LISTS all)
    get_target_property(type ${t} TYPE)
    if(NOT type MATCHES "^(EXECUTABLE|SHARED_LIBRARY|MODULE_LIBRARY)$" OR t STREQUAL "KyPublic")
      continue()
    endif()
    _ky_link_closure(${t} link)
    if(t IN_LIST boundary AND link_OBJECTS)
      list(APPEND problems "${t} links ${link_OBJECTS} directly; modules and programs link KyPublic only")
    elseif(link_PUBLIC AND link_OBJECTS)
      list(APPEND problems "${t} links KyPublic and ${link_OBJECTS}: two copies of the library in one process")
    endif()
  endforeach()
  if(problems)
    list(JOIN problems "\n  " text)
    message(FATAL_ERROR "Link boundary of libKyPublic.so broken:\n  ${text}")
  endif()
endfunction()
