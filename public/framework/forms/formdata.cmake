# The form settings and the form data: the remaining controls of the forms,
# their placement, and the walking of a form to lay it out, save, load and
# encipher its inputs (the loading fetches files, so it is a module part).
target_sources(KyFrameworkBase PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/../widgets/KyTextLimit.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../widgets/RzButtonEdit.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../widgets/RzNumericEdit.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../widgets/RzMemo.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../widgets/RzRichEdit.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../widgets/RzTreeView.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../widgets/RzCheckTree.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../widgets/KyDateTimeControl.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../widgets/RzDateTimeEdit.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../widgets/RzDateTimePicker.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../widgets/RzCheckBox.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../widgets/RzRadioButton.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../widgets/RzGroupBox.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../widgets/RzBorder.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../widgets/RzPageControl.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../widgets/RzTabSheet.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../widgets/RzBitBtn.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../widgets/RzURLLabel.cpp
  ${CMAKE_CURRENT_LIST_DIR}/KyControlPlacement.cpp
  ${CMAKE_CURRENT_LIST_DIR}/KyFormDataParts.cpp
  ${CMAKE_CURRENT_LIST_DIR}/KyFormDataLists.cpp
  ${CMAKE_CURRENT_LIST_DIR}/KyFormData.cpp
)
target_sources(KyFrameworkModule PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/KyFormDataLoad.cpp
  ${CMAKE_CURRENT_LIST_DIR}/KyFormDataGrid.cpp
)
