// TfrmMultiCodeSelect: the multiple code picker. The caller passes the
// entries on offer and those already chosen, each as one "|" list; the user
// moves entries between the candidate list lstUnAssignList and the chosen
// list lstAssignList (buttons or drag and drop), orders the chosen ones, and
// gets them back joined by "|" in list order.
#pragma once

#include "KyExport.h"
#include "KyFormModalModuleBase.h"

#include <string>

class QLabel;
class QListWidget;
class QMimeData;
class QPushButton;
class TRzListBox;

class KY_EXPORT TfrmMultiCodeSelect : public TfrmModalModuleBase {
  Q_OBJECT
public:
  // Only akEdit sets the picker up; any other kind leaves it empty, to be
  // cancelled.
  explicit TfrmMultiCodeSelect(TActionKind aActionKind = akEdit);

  int CodeKind = 0;
  // The entries on offer, joined by "|".
  std::string CodeList;
  // The chosen entries, joined by "|": the caller's on the way in, the
  // confirmed ones on the way out.
  std::string SelList;

  // Caption and labels by code kind, both lists filled, the first candidate
  // selected.
  QString Init() override;
  // At least one entry must be chosen (otherwise the user is told, by code
  // kind, and the candidates take the focus).
  bool CheckData();
  // "确定(&O)": CheckData, then SelList := PackSelList(), and OK.
  void btnSaveClick();
  // The chosen list from SelList.
  void UnPackSelList();
  // The candidates from CodeList: every entry that is not one of the chosen
  // entries (whole entries compared: "A" stays on offer beside a chosen
  // "AB").
  void UnPackUnSelList();
  // The chosen entries in list order, joined by "|".
  std::string PackSelList() const;

  // The six buttons: the selected candidates or all of them to the chosen
  // list, the selected chosen entries or all of them back, and the current
  // entry of the list that last had the focus one place up or down.
  void btnSelectOneClick();
  void btnSelectAllClick();
  void btnUnSelectOneClick();
  void btnUnSelectAllClick();
  void btnMoveUpClick();
  void btnMoveDownClick();

  // The list that last had the focus (nullptr before either had it).
  QListWidget* LastFocusList() const { return FLastFocusList; }

  // What a drag out of aList carries: the list it comes from. A list takes
  // a drop only when it comes from the other list of the same picker.
  static QMimeData* DragData(const QListWidget* aList);
  static const QString kDragFormat;

  QLabel* lblUnAssignList = nullptr;
  QLabel* lblAssignList = nullptr;
  TRzListBox* lstUnAssignList = nullptr;
  TRzListBox* lstAssignList = nullptr;
  QPushButton* btnSelectOne = nullptr;
  QPushButton* btnSelectAll = nullptr;
  QPushButton* btnUnSelectOne = nullptr;
  QPushButton* btnUnSelectAll = nullptr;
  QPushButton* btnMoveUp = nullptr;
  QPushButton* btnMoveDown = nullptr;
  QPushButton* btnSave = nullptr;

protected:
  bool eventFilter(QObject* aWatched, QEvent* aEvent) override;

private:
  QListWidget* FLastFocusList = nullptr;
};

// The picker while it is shown, nullptr otherwise.
KY_EXPORT extern TfrmMultiCodeSelect* frmMultiCodeSelect;

// Offers the entries of aCodeList ("|") of kind aCodeKind beside the chosen
// ones of aSelList ("|"), which takes the confirmed choice. 0 when the user
// confirmed, -1 otherwise (aSelList unchanged).
KY_EXPORT int LoadMultiCodeSelect(TActionKind aActionKind, int aCodeKind, const std::string& aCodeList,
                                  std::string& aSelList);
