// The column settings dialog of a data grid: the columns as a check list
// (ticked = shown) with their order, width and alignments, and the user's
// named display schemes of this grid, one of which may be the default the
// grid is shown with.
#pragma once

#include "KyExport.h"
#include "KyFormBase.h"
#include "KyGridColumnsSetFile.h"

#include <string>
#include <vector>

class QCheckBox;
class QPushButton;
class QToolButton;
class TNextGrid;
class TRzCheckList;
class TRzComboBox;
class TRzEdit;

class KY_EXPORT TfrmGridColumnSet : public TfrmBase {
  Q_OBJECT
public:
  TfrmGridColumnSet(const std::string& aFormKey, const std::string& aGridName, TNextGrid& aGrid,
                    QWidget* aParent = nullptr);

  QString Init() override;

  TRzComboBox* cbbSchemeList = nullptr;
  QPushButton* btnSave = nullptr;
  QPushButton* btnDelete = nullptr;
  TRzCheckList* cklColumnList = nullptr;
  QToolButton* tbnSel = nullptr;
  QToolButton* tbnUnSel = nullptr;
  QToolButton* tbnMoveUp = nullptr;
  QToolButton* tbnMoveDown = nullptr;
  TRzComboBox* cbbTitleAlign = nullptr;
  TRzComboBox* cbbDataAlign = nullptr;
  TRzEdit* edtWidth = nullptr;
  QCheckBox* chkDefault = nullptr;
  QPushButton* btnOK = nullptr;
  QPushButton* btnCancel = nullptr;

  // The entries of the check list, in list order (Visible follows the tick).
  std::vector<TGridColumnInfo> Entries() const;
  // The grid's schemes as the dialog holds them.
  const ky::GridSchemes& Schemes() const { return FSchemes; }

  // The handlers, in the order the user meets them.
  void cklColumnListClick();
  void cbbTitleAlignChange();
  void cbbDataAlignChange();
  void edtWidthChange();
  void tbnSelClick();
  void tbnUnSelClick();
  void tbnMoveUpClick();
  void tbnMoveDownClick();
  void cbbSchemeListChange();
  void btnSaveClick();
  void btnDeleteClick();
  void btnOKClick();

protected:
  QString InitErrorMessage() const override;

private:
  struct Entry {
    TGridColumnInfo Info;
    QString Caption;
  };
  void FillList();
  void ShowEntry(int aRow);
  void SwapEntries(int aRow, int aOther);
  void SyncTicks();
  // Saves the dialog's columns as scheme aName and writes the file; throws.
  void SaveScheme(const std::string& aName);
  void WriteFile();

  std::string FFormKey;
  std::string FGridName;
  TNextGrid& FGrid;
  ky::GridSchemes FSchemes;
  std::vector<Entry> FEntries;
  bool FFilling = false; // the fields are being filled: their change events are not the user's
};
