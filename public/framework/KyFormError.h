// The error box: "提示", the message, "确定(&O)" and a detail that folds out
// below the buttons.
#pragma once

#include "KyGlobalVariable.h"

#include <QDialog>

#include <string>

class QFrame;
class QLabel;
class QPlainTextEdit;
class QPushButton;

class TfrmError : public QDialog {
  Q_OBJECT
public:
  explicit TfrmError(QWidget* aParent = nullptr);

  QString Message;
  QString Detail;

  // Start-up step, run when shown: collapsed height, the texts, and the
  // detail opened when there is one. Returns the error text, empty on success.
  virtual QString Init();
  // Recolours the form; the detail memo follows the form colour.
  virtual void ChangeSkinScheme(TSkinScheme aScheme);

  // 0 collapsed, 1 expanded: the arrow the detail button shows.
  int DetailGlyph() const { return FDetailGlyph; }

  QPlainTextEdit* memMessage = nullptr;
  QPlainTextEdit* memDetail = nullptr;
  QPushButton* btnOK = nullptr;
  QPushButton* btnDetail = nullptr;
  QLabel* lblHotline = nullptr;
  QFrame* pnlDetail = nullptr;

protected:
  void showEvent(QShowEvent* aEvent) override;
  bool event(QEvent* aEvent) override;

private:
  void btnDetailClick();
  int FDetailGlyph = 0;
};

extern TfrmError* frmError;

// Shows aMessage with aDetail modally. 0, or -1 with aErrMsg when the dialog
// could not be shown.
int LoadMessageError(const std::string& aMessage, const std::string& aDetail, std::string& aErrMsg);
