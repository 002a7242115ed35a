// The form walks' part for the code lists and the data grid.
#include "KyFormDataParts.h"

#include <QWidget>

namespace ky {

namespace {
const TKyFormDataGridHandler* gGridHandler = nullptr;
const TKyFormDataGridHandler* Grid(const QWidget* w) {
  return gGridHandler && gGridHandler->IsGrid(w) ? gGridHandler : nullptr;
}
} // namespace

void SetFormDataGridHandler(const TKyFormDataGridHandler* aHandler) { gGridHandler = aHandler; }

bool IsListControl(const QWidget*) { return false; }

void ApplyGridSettings(QWidget* aWidget, TKyXMLNode aNode) {
  if (const auto* grid = Grid(aWidget)) grid->ApplySettings(aWidget, aNode);
}

void FillPubCodeList(QWidget*) {}

bool SaveListControl(QWidget* aWidget, TKyXMLNode aElement, const std::function<void()>& aRowDone) {
  if (const auto* grid = Grid(aWidget)) {
    grid->Save(aWidget, aElement, aRowDone);
    return true;
  }
  return false;
}

bool LoadListControl(QWidget* aWidget, TKyXMLNode aElement, const std::function<void()>& aRowDone) {
  if (const auto* grid = Grid(aWidget)) {
    grid->Load(aWidget, aElement, aRowDone);
    return true;
  }
  return false;
}

void EncryptListControl(QWidget*) {}

} // namespace ky
