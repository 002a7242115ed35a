// TfrmCodeSelect: the single code picker. The caller passes the entries on
// offer as one "|" list (organs, corporations, users, roles, templates; the
// code kind says which) and gets back the entry the user picked from the
// drop-down list cbbSelect.
#pragma once

#include "KyExport.h"
#include "KyFormModalModuleBase.h"

#include <string>

class QLabel;
class QPushButton;
class TRzComboBox;

class KY_EXPORT TfrmCodeSelect : public TfrmModalModuleBase {
  Q_OBJECT
public:
  // Only akEdit sets the picker up; any other kind leaves it empty, to be
  // cancelled.
  explicit TfrmCodeSelect(TActionKind aActionKind = akEdit);

  int CodeKind = 0;
  // The entries on offer, joined by "|".
  std::string CodeList;
  // The caller's current entry on the way in, the picked one on the way out.
  std::string SelCode;

  // Caption and label by code kind, the entries, the caller's entry (else
  // the first) selected.
  QString Init() override;
  // An entry must be selected (otherwise the user is told, by code kind).
  bool CheckData();
  // "确定(&O)": CheckData, then SelCode := the entry, and OK.
  void btnSaveClick();

  QLabel* lblSelect = nullptr;
  TRzComboBox* cbbSelect = nullptr;
  QPushButton* btnSave = nullptr;
};

// The picker while it is shown, nullptr otherwise.
KY_EXPORT extern TfrmCodeSelect* frmCodeSelect;

// Offers the entries of aCodeList ("|") of kind aCodeKind; aSelCode brings
// the entry to preselect and takes the picked one. 0 when the user confirmed
// a choice, -1 otherwise (aSelCode unchanged).
KY_EXPORT int LoadCodeSelect(TActionKind aActionKind, int aCodeKind, const std::string& aCodeList,
                             std::string& aSelCode);
