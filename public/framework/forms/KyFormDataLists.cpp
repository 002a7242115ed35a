#include "KyFormDataParts.h"

#include <QWidget>

namespace ky {

bool IsListControl(const QWidget*) { return false; }

void ApplyGridSettings(QWidget*, TKyXMLNode) {}

void FillPubCodeList(QWidget*) {}

bool SaveListControl(QWidget*, TKyXMLNode, const std::function<void()>&) { return false; }

bool LoadListControl(QWidget*, TKyXMLNode, const std::function<void()>&) { return false; }

void EncryptListControl(QWidget*) {}

} // namespace ky
