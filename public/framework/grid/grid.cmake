# The data grid: TNextGrid with its column descriptors, and the loaders that
# move string tables into it; its GUI test and its benchmark.
target_sources(KyFrameworkModule PRIVATE
  ${CMAKE_CURRENT_SOURCE_DIR}/grid/NextGrid.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/grid/KyDataGrid.cpp)
target_include_directories(KyFrameworkModule PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/grid)
add_subdirectory(grid/tests)
add_subdirectory(grid/bench)

# The column schemes and the exports and data-file imports arrive with
# fragments of their own.
include(${CMAKE_CURRENT_SOURCE_DIR}/grid/schemes/schemes.cmake OPTIONAL)
include(${CMAKE_CURRENT_SOURCE_DIR}/grid/export/export.cmake OPTIONAL)
