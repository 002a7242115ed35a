# The grid's exports (spreadsheet through libxlsxwriter, delimited text, XML)
# and the data-file loader; their GUI test and benchmark.
pkg_check_modules(XLSXWRITER REQUIRED IMPORTED_TARGET xlsxwriter)
target_sources(KyFrameworkModule PRIVATE
  ${CMAKE_CURRENT_SOURCE_DIR}/grid/export/KyExportWriter.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/grid/export/KyGridExport.cpp)
target_include_directories(KyFrameworkModule PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/grid/export)
target_link_libraries(KyFrameworkModule PUBLIC PkgConfig::XLSXWRITER)
add_subdirectory(grid/export/tests)
add_subdirectory(grid/export/bench)
