// The error box: "提示", the message, "确定(&O)" and a detail that folds out
// below the buttons.
#pragma once

#include "KyExport.h"
#include "KyFormBase.h"
#include "RzPanel.h"

#include <string>

class QLabel;
class QPlainTextEdit;
class QPushButton;

class KY_EXPORT TfrmError : public TfrmBase {
  Q_OBJECT
public:
  explicit TfrmError(QWidget* aParent = nullptr);

  QString Message;
  QString Detail;

  // Start-up step: collapsed height, the texts, and the
  // detail opened when there is one. Returns the error text, empty on success.
  QString Init() override;
  // Recolours the form; the detail memo follows the form colour.
  void ChangeSkinScheme(TSkinScheme aScheme) override;

  // 0 collapsed, 1 expanded: the arrow the detail button shows.
  int DetailGlyph() const { return FDetailGlyph; }

  QPlainTextEdit* memMessage = nullptr;
  QPlainTextEdit* memDetail = nullptr;
  QPushButton* btnOK = nullptr;
  QPushButton* btnDetail = nullptr;
  QLabel* lblHotline = nullptr;
  TRzPanel* pnlDetail = nullptr;

protected:
  void FormShow() override;

private:
  void btnDetailClick();
  int FDetailGlyph = 0;
};

KY_EXPORT extern TfrmError* frmError;

// Shows aMessage with aDetail modally. 0, or -1 with aErrMsg when the dialog
// could not be shown.
KY_EXPORT int LoadMessageError(const std::string& aMessage, const std::string& aDetail, std::string& aErrMsg);
