// The agreement dialog: a service agreement downloaded from the bank is shown,
// and the user may go on only after ticking that it was read and accepted.
#pragma once

#include "KyExport.h"
#include "KyFormBase.h"

#include <string>

class QLabel;
class QPushButton;
class TRzCheckBox;
class TRzRichEdit;

namespace ky {
struct AgreementText;
}

class KY_EXPORT TfrmAgreement : public TfrmBase {
  Q_OBJECT
public:
  explicit TfrmAgreement(QWidget* aParent = nullptr);

  // The caption and the agreement's file name in the temporary directory.
  std::string Title;
  std::string FileName;

  // Caption, the agreement's text (the file is deleted once read) or the
  // missing-file message, the box unticked with OK disabled.
  QString Init() override;
  // The box stays white whatever the scheme: the agreement reads as paper.
  void ChangeSkinScheme(TSkinScheme aScheme) override;

  QLabel* lblAgreement = nullptr;
  TRzRichEdit* redtAgreement = nullptr;
  TRzCheckBox* chkAgree = nullptr;
  QPushButton* btnOK = nullptr;
  QPushButton* btnClose = nullptr;

  // Puts an agreement's text into aBox: paragraphs and runs inserted as
  // they are, never read as markup.
  static void ShowAgreementText(TRzRichEdit* aBox, const ky::AgreementText& aText);

protected:
  QString InitErrorMessage() const override;

private:
  // OK is enabled exactly while the box is ticked.
  void chkAgreeClick();
  void btnOKClick();
  void btnCloseClick();
};

// The dialog while it is shown, nullptr otherwise.
KY_EXPORT extern TfrmAgreement* frmAgreement;

// Downloads the agreement aFileName ("ClientData/" + aFileName + ".gz"),
// decompresses it into the temporary directory and shows it under aTitle.
// 0 when the user agreed, -1 otherwise (a failure shown to the user).
KY_EXPORT int LoadAgreement(const std::string& aTitle, const std::string& aFileName);
KY_EXPORT int KyLoadAgreement(const std::string& aTitle, const std::string& aFileName);
