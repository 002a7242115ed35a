/*
 * Builds and runs the agreement dialog. LoadAgreement fetches and decompresses the file, then
 * hands the title and file name to a new TfrmAgreement through ky::RunModal. Init reads the file
 * with TakeAgreementText, which deletes it, and fills the read-only box through ShowAgreementText.
 * OK stays disabled until the box is ticked; an Accepted result becomes 0 and anything else -1.
 * LoadAgreement removes the local file afterwards, whether or not the dialog got to read it.
 */
#include "KyFormAgreement.h"

#include "KyAgreementFile.h"
#include "KyAgreementText.h"
#include "KyDialogParts.h"
#include "KyEnvelope.h"
#include "KyFileIO.h"
#include "KyFonts.h"
#include "KyFormFunction.h"
#include "KyMessage.h"
#include "KyQtText.h"
#include "KySysPath.h"
#include "RzCheckBox.h"
#include "RzPanel.h"
#include "RzRichEdit.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTextBlockFormat>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QVBoxLayout>

#include <filesystem>

TfrmAgreement* frmAgreement = nullptr;

TfrmAgreement::TfrmAgreement(QWidget* aParent) : TfrmBase(aParent) {
  setObjectName(QStringLiteral("frmAgreement"));
  SetFixedDialog(584, 412, "Agreement");

  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  TRzPanel* panel = ky::MakeGradientPanel(this);
  panel->setObjectName(QStringLiteral("pnlAgreement"));
  auto* column = new QVBoxLayout(panel);
  column->setContentsMargins(11, 10, 12, 10);
  column->setSpacing(6);
  lblAgreement = new QLabel(QStringLiteral("请仔细阅读下面的协议内容及细则:"), panel);
  lblAgreement->setObjectName(QStringLiteral("lblAgreement"));
  column->addWidget(lblAgreement);
  redtAgreement = new TRzRichEdit(panel);
  redtAgreement->setObjectName(QStringLiteral("redtAgreement"));
  redtAgreement->setFixedSize(561, 308);
  redtAgreement->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  redtAgreement->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  redtAgreement->setLineWrapMode(QTextEdit::WidgetWidth);
  // The box never takes markup: neither typed nor pasted (it is read-only)
  // nor from the file (ShowAgreementText inserts text runs).
  redtAgreement->setAcceptRichText(false);
  QFont font = ky::DialogFont();
  font.setPixelSize(12);
  redtAgreement->setFont(font);
  redtAgreement->document()->setDefaultFont(font);
  column->addWidget(redtAgreement);
  column->addSpacing(2);
  chkAgree = new TRzCheckBox(panel);
  chkAgree->setObjectName(QStringLiteral("chkAgree"));
  chkAgree->setText(QStringLiteral("我已阅读并同意协议内容及细则"));
  column->addWidget(chkAgree);
  auto* row = new QHBoxLayout;
  row->setSpacing(8);
  row->addStretch();
  btnOK = ky::AddButton(row, QStringLiteral("确定(&O)"), "btnOK");
  btnClose = ky::AddButton(row, QStringLiteral("取消(&C)"), "btnClose");
  column->addLayout(row);
  outer->addWidget(panel);

  connect(chkAgree, &QCheckBox::toggled, this, [this] { chkAgreeClick(); });
  connect(btnOK, &QPushButton::clicked, this, [this] { btnOKClick(); });
  connect(btnClose, &QPushButton::clicked, this, [this] { btnCloseClick(); });
}

QString TfrmAgreement::Init() {
  QString error = TfrmBase::Init();
  if (!error.isEmpty()) {
    StartInitFailure(error);
    return error;
  }
  try {
    setWindowTitle(ky::Q(Title));
    // Each Init makes the box editable and unticked again.
    ky::SetControlReadOnly(chkAgree, false);
    chkAgree->setChecked(false);
    const std::string file = KyGetTempPath() + FileName;
    // FileName is joined to the temporary path, so only a plain name is read; any other name gets
    // the missing-file text.
    if (ky::IsPlainFileName(FileName) && ky::FileExists(file)) {
      ShowAgreementText(redtAgreement, ky::TakeAgreementText(file));
    } else {
      redtAgreement->setPlainText(
          ky::Q(ky::Format("%s文件不存在，文件名：%s！", Title.c_str(), file.c_str())));
    }
    redtAgreement->moveCursor(QTextCursor::Start);
    // Called directly because setChecked(false) on a box that is already unticked emits no toggled
    // signal, and without this OK would stay enabled.
    chkAgreeClick();
    chkAgree->setFocus();
  } catch (const std::exception& e) {
    error = QString::fromUtf8(e.what());
    // Nothing can be agreed to that could not be shown.
    btnOK->setEnabled(false);
    StartInitFailure(error);
  }
  return error;
}

// Plain text goes in whole. For rich text, the first paragraph reuses the empty block that clear()
// leaves and each later one inserts a new block, so the text does not start with a blank line.
void TfrmAgreement::ShowAgreementText(TRzRichEdit* aBox, const ky::AgreementText& aText) {
  if (!aText.Rich) {
    aBox->setPlainText(ky::Q(aText.PlainText()));
    return;
  }
  aBox->clear();
  QTextCursor cursor(aBox->document());
  bool first = true;
  for (const ky::AgreementParagraph& paragraph : aText.Paragraphs) {
    QTextBlockFormat block;
    switch (paragraph.Alignment) {
    case ky::AgreementParagraph::Centre: block.setAlignment(Qt::AlignHCenter); break;
    case ky::AgreementParagraph::Right: block.setAlignment(Qt::AlignRight); break;
    case ky::AgreementParagraph::Justify: block.setAlignment(Qt::AlignJustify); break;
    default: block.setAlignment(Qt::AlignLeft); break;
    }
    if (first) cursor.setBlockFormat(block);
    else cursor.insertBlock(block);
    first = false;
    for (const ky::AgreementRun& run : paragraph.Runs) {
      QTextCharFormat format;
      // All three attributes are set on every run, so a run never inherits the format left at the
      // cursor by the previous one.
      format.setFontWeight(run.Bold ? QFont::Bold : QFont::Normal);
      format.setFontItalic(run.Italic);
      format.setFontUnderline(run.Underline);
      cursor.insertText(ky::Q(run.Text), format);
    }
  }
}

void TfrmAgreement::ChangeSkinScheme(TSkinScheme aScheme) {
  TfrmBase::ChangeSkinScheme(aScheme);
  ky::SetReadOnlyColor(redtAgreement, Qt::white);
}

QString TfrmAgreement::InitErrorMessage() const { return QStringLiteral("初始化协议确认窗体出错！"); }

void TfrmAgreement::chkAgreeClick() { btnOK->setEnabled(chkAgree->isChecked()); }

void TfrmAgreement::btnOKClick() {
  // Checked again because accept() gives the Accepted result that LoadAgreement reads as
  // agreement.
  if (!chkAgree->isChecked()) return;
  accept();
}

void TfrmAgreement::btnCloseClick() { reject(); }

int LoadAgreement(const std::string& aTitle, const std::string& aFileName) {
  std::string local, message, detail;
  // A failed fetch is shown to the user and returns -1 without opening the dialog.
  if (ky::FetchAgreementFile(aTitle, aFileName, local, message, detail) != 0) {
    KyMessageError(message, detail);
    return -1;
  }
  auto make = [&] {
    auto dialog = std::make_unique<TfrmAgreement>();
    dialog->Title = aTitle;
    dialog->FileName = aFileName;
    return dialog;
  };
  auto agreed = [](TfrmAgreement& aDialog) { return aDialog.result() == QDialog::Accepted ? 0 : -1; };
  std::string error;
  const int rc = ky::RunModal(frmAgreement, "%s", error, make, agreed);
  // Read and deleted by the dialog; still there when it could not be shown.
  std::error_code ec;
  std::filesystem::remove(local, ec);
  // A -1 with no error text is the user declining, and nothing is shown for it.
  if (rc < 0 && !error.empty()) KyMessageError(ky::Format("加载%s窗体出错！", aTitle.c_str()), error);
  return rc;
}

int KyLoadAgreement(const std::string& aTitle, const std::string& aFileName) {
  return LoadAgreement(aTitle, aFileName);
}
