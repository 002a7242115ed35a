// What the two local code pickers share: the kinds of code they offer
// (organs, corporations, users, roles, templates, trades and functions),
// which choose the caption, the labels and the message when nothing is
// chosen; their lists of entries joined by "|"; their confirm button; and
// the shape of their loaders.
#pragma once

#include "KyDialogParts.h"
#include "KyGlobalVariable.h"
#include "KyMessage.h"

#include <QDialog>
#include <QString>
#include <QStringList>

#include <memory>
#include <string>

class QPushButton;
class TfrmModalModuleBase;

namespace ky {

struct CodeKind {
  const char* Word;        // "机构": the multiple picker's "待选择[%s]列表:"
  const char* Caption;     // "机构选择"
  const char* SingleLabel; // "机    构:"; nullptr: the single picker does not offer the kind
  const char* Message;     // "请先选择机构！"
};

// The kind aCodeKind (0 to 6); nullptr for any other.
const CodeKind* FindCodeKind(int aCodeKind);

// The entries of a "|" list, in order. An empty text between two bars (or
// after the last one) names no code and is left out.
QStringList SplitCodeList(const std::string& aList);

// The module a picker runs as: only its name, which the initialisation
// error names.
TModuleInfo PickerModule(const char* aName);

// "确定(&O)" (btnSave) left of the picker's close button, which cancels.
QPushButton* AddSaveButton(TfrmModalModuleBase* aPicker);

// The loader of a picker: a picker of its own opened with aActionKind on
// the kind, the entries on offer and the caller's choice (its member
// aChoice); confirmed, the choice goes back into aChoiceInOut and the
// result is 0; otherwise -1. A picker that cannot be shown is reported with
// aLoadMessage.
template <class Picker>
int LoadPicker(Picker*& aGlobal, std::string Picker::*aChoice, const char* aLoadMessage, TActionKind aActionKind,
               int aCodeKind, const std::string& aCodeList, std::string& aChoiceInOut) {
  auto make = [&] {
    auto picker = std::make_unique<Picker>(aActionKind);
    picker->CodeKind = aCodeKind;
    picker->CodeList = aCodeList;
    (*picker).*aChoice = aChoiceInOut;
    return picker;
  };
  auto confirmed = [&](Picker& aPicker) {
    if (aPicker.result() != QDialog::Accepted) return -1;
    aChoiceInOut = aPicker.*aChoice;
    return 0;
  };
  std::string error;
  const int rc = RunModal(aGlobal, "%s", error, make, confirmed);
  if (rc < 0 && !error.empty()) KyMessageError(aLoadMessage, error);
  return rc;
}

} // namespace ky
