// The scheme-name dialog of the column settings: asks for the name a
// display scheme is saved under.
#pragma once

#include "KyExport.h"
#include "KyFormBase.h"

#include <string>

class QPushButton;
class TRzEdit;

class KY_EXPORT TfrmGridSchemeNameEdit : public TfrmBase {
  Q_OBJECT
public:
  explicit TfrmGridSchemeNameEdit(QWidget* aParent = nullptr);

  // The name shown on the way in, the trimmed confirmed one on the way out.
  std::string SchemeName;

  QString Init() override;

  TRzEdit* edtSchemeName = nullptr;
  QPushButton* btnOK = nullptr;
  QPushButton* btnCancel = nullptr;

protected:
  QString InitErrorMessage() const override;
  bool eventFilter(QObject* aWatched, QEvent* aEvent) override;

private:
  void btnOKClick();
};

// Opens the name dialog with aName: 0 and the trimmed new name in aName on
// OK, -1 (aName unchanged) on cancel or when the dialog cannot be shown
// ("加载显示方案名称编辑窗体出错！").
KY_EXPORT int LoadGridSchemeNameEdit(std::string& aName);
