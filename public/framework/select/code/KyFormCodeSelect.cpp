/*
 * Builds a fixed-size modal picker with one label and one combo box. Init fills the combo only
 * when the action kind is akEdit. In that case it also takes the caption and label from the code
 * kind table and preselects an entry. The save button runs CheckData, writes the combo text into
 * SelCode and accepts the dialog. LoadCodeSelect hands the global frmCodeSelect and the SelCode
 * member to ky::LoadPicker.
 */
#include "KyFormCodeSelect.h"

#include "KyCodeKinds.h"
#include "KyDialogParts.h"
#include "KyFormFunction.h"
#include "KyMessage.h"
#include "KyQtText.h"
#include "RzComboBox.h"
#include "RzPanel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

TfrmCodeSelect* frmCodeSelect = nullptr;

TfrmCodeSelect::TfrmCodeSelect(TActionKind aActionKind)
    : TfrmModalModuleBase(ky::PickerModule("代码选择"), aActionKind) {
  setObjectName(QStringLiteral("frmCodeSelect"));
  setWindowTitle(QStringLiteral("代码选择"));
  // 348×160 with the frame of a single-border window.
  setFixedSize(342, 126);

  auto* row = new QHBoxLayout(pnlData);
  row->setContentsMargins(24, 0, 24, 0);
  row->setSpacing(6);
  lblSelect = new QLabel(pnlData);
  lblSelect->setObjectName(QStringLiteral("lblSelect"));
  row->addWidget(lblSelect);
  cbbSelect = new TRzComboBox(pnlData);
  cbbSelect->setObjectName(QStringLiteral("cbbSelect"));
  cbbSelect->setFixedHeight(21);
  // With this buddy link, the label's mnemonic moves the focus to the combo box.
  lblSelect->setBuddy(cbbSelect);
  row->addWidget(cbbSelect, 1);

  btnSave = ky::AddSaveButton(this);
  connect(btnSave, &QPushButton::clicked, this, [this] { btnSaveClick(); });
}

QString TfrmCodeSelect::Init() {
  QString error = TfrmModalModuleBase::Init();
  if (!error.isEmpty()) {
    StartInitFailure(error);
    return error;
  }
  if (ActionKind != akEdit) return {};
  try {
    HelpKeyword = "BasicOperation";
    // Caption and label change only for kinds that have a SingleLabel; any other kind keeps the
    // caption set in the constructor.
    if (const ky::CodeKind* kind = ky::FindCodeKind(CodeKind); kind && kind->SingleLabel) {
      setWindowTitle(QString::fromUtf8(kind->Caption));
      lblSelect->setText(QString::fromUtf8(kind->SingleLabel));
    }
    ky::SetControlReadOnly(cbbSelect, false);
    const QStringList entries = ky::SplitCodeList(CodeList);
    cbbSelect->ClearItems();
    cbbSelect->addItems(entries);
    // Worked cases for entries "0101|0102|0103": SelCode "0102" gives index 1. "0999" is not
    // found, so indexOf gives -1 and index 0 is shown. With no entries the index is -1, and
    // CheckData then refuses to confirm.
    const int current = int(entries.indexOf(ky::Q(SelCode)));
    cbbSelect->setCurrentIndex(current >= 0 ? current : (entries.isEmpty() ? -1 : 0));
    cbbSelect->setFocus();
  } catch (const std::exception& e) {
    error = QString::fromUtf8(e.what());
    StartInitFailure(error);
  }
  return error;
}

bool TfrmCodeSelect::CheckData() {
  if (cbbSelect->currentIndex() >= 0) return true;
  if (const ky::CodeKind* kind = ky::FindCodeKind(CodeKind)) KyMessageInformation(kind->Message);
  cbbSelect->setFocus();
  return false;
}

void TfrmCodeSelect::btnSaveClick() {
  if (!CheckData()) return;
  // SelCode is written only after CheckData passes, so a cancelled dialog leaves the caller's
  // entry as it was.
  SelCode = ky::S(cbbSelect->currentText());
  // Confirmed: nothing is left for a save prompt.
  DataChanged = false;
  accept();
}

int LoadCodeSelect(TActionKind aActionKind, int aCodeKind, const std::string& aCodeList, std::string& aSelCode) {
  return ky::LoadPicker(frmCodeSelect, &TfrmCodeSelect::SelCode, "加载代码选择窗体出错！", aActionKind, aCodeKind,
                        aCodeList, aSelCode);
}
