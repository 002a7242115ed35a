# Display masks: the number and date/time formatter of grids, footers,
# exports and reports; its test and its fuzz target.
target_sources(KyFoundation PRIVATE ${CMAKE_CURRENT_LIST_DIR}/KyFormatMask.cpp)
ky_add_test(test_KyFormatMask SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/test_KyFormatMask.cpp
  LIBS KyFoundation LABELS core)
ky_add_fuzz(fuzz_FormatMask SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz/fuzz_FormatMask.cpp LIBS KyFoundation)
