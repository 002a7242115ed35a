# Public-code lists and account loaders on the forms' controls (base), and
# the other-bank list asked of the server (module).
target_sources(KyFrameworkBase PRIVATE
  ${CMAKE_CURRENT_SOURCE_DIR}/widgets/KyCodeSelect.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/widgets/RzListBox.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/widgets/RzCheckList.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/codes/KyCodeLoaders.cpp)
target_sources(KyFrameworkModule PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/codes/KyOtherBankAuth.cpp)
target_include_directories(KyFrameworkBase PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/codes)
add_subdirectory(codes/tests)
