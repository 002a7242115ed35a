# The grid's display schemes: the column settings file, the default scheme
# applied to a grid, the scheme dialog and the scheme-name dialog; their GUI
# test, benchmark and the fuzz target of the file's reader.
target_sources(KyFrameworkModule PRIVATE
  ${CMAKE_CURRENT_SOURCE_DIR}/grid/schemes/KyGridColumnsSetFile.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/grid/schemes/KyGridColumnSet.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/grid/schemes/KyFormGridColumnSet.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/grid/schemes/KyFormGridSchemeNameEdit.cpp)
target_include_directories(KyFrameworkModule PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/grid/schemes)
add_subdirectory(grid/schemes/tests)
add_subdirectory(grid/schemes/bench)
