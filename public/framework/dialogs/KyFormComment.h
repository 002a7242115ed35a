// The comment dialog: before a work-flow action is sent, the reviewer's or
// approver's opinion, or the reason for an undo, a return or a voiding, is
// asked for, confirmed and returned as one line of text.
#pragma once

#include "KyExport.h"
#include "KyFormBase.h"

#include <string>

class QPlainTextEdit;
class QPushButton;

class KY_EXPORT TfrmComment : public TfrmBase {
  Q_OBJECT
public:
  explicit TfrmComment(QWidget* aParent = nullptr);

  TActionKind ActionKind = akView;
  // The caller's comment on the way in, the confirmed one on the way out.
  std::string Comment;

  // Title, default text and focus for ActionKind.
  QString Init() override;
  // The memo must hold text (otherwise the user is told and it takes the
  // focus).
  bool CheckData();

  QPlainTextEdit* mmoComment = nullptr;
  QPushButton* btnOK = nullptr;
  QPushButton* btnClose = nullptr;

  // The characters the memo refuses.
  static const QString kRefusedChars;

protected:
  QString InitErrorMessage() const override;

private:
  void btnOKClick();
  QString FTitle;
};

// The dialog while it is shown, nullptr otherwise.
KY_EXPORT extern TfrmComment* frmComment;

// Asks for the comment of the work-flow action aActionKind; aComment brings
// the caller's text (it replaces the default when not blank) and takes the
// confirmed comment. 0 when confirmed, -1 otherwise (aComment unchanged).
KY_EXPORT int LoadComment(TActionKind aActionKind, std::string& aComment);
KY_EXPORT int KyLoadComment(TActionKind aActionKind, std::string& aComment);
