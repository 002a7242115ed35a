/*
 * Shows an error message with an optional detail that folds out below the buttons. Init resets the
 * fold to collapsed, fills both texts and clicks the detail button when the detail is not blank.
 * btnDetailClick flips FDetailGlyph and changes the button text, the arrow, the panel visibility
 * and the form height together. The constructor ends by applying the current skin, so memDetail
 * takes the form colour from the start. LoadMessageError runs the dialog modally under frmError
 * with a result lambda that returns 0.
 */
#include "KyFormError.h"

#include "KyDialogParts.h"
#include "KyFonts.h"
#include "KyFormFunction.h"
#include "KyQtText.h"
#include "KySkinScheme.h"
#include "RzPanel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

TfrmError* frmError = nullptr;

namespace {

// Heights of the form: collapsed at start, expanded, collapsed again.
constexpr int kStartHeight = 148;
// The form is 292 high whenever the detail is open, whether Init or the user opened it; closing it
// gives 165, not the starting 148.
constexpr int kExpandedHeight = 292;
constexpr int kCollapsedHeight = 165;

QPlainTextEdit* ReadOnlyMemo(QWidget* aParent, const char* aName) {
  auto* memo = new QPlainTextEdit(aParent);
  memo->setObjectName(QString::fromLatin1(aName));
  memo->setReadOnly(true);
  memo->setFont(ky::DialogFont());
  return memo;
}

} // namespace

TfrmError::TfrmError(QWidget* aParent) : TfrmBase(aParent) {
  setObjectName(QStringLiteral("frmError"));
  setWindowTitle(QStringLiteral("提示"));
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowCloseButtonHint);
  setFixedSize(384, 255);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);

  TRzPanel* upper = ky::MakeGradientPanel(this);
  upper->setObjectName(QStringLiteral("pnlMessage"));
  upper->setMinimumHeight(75);
  auto* upperRow = new QHBoxLayout(upper);
  upperRow->setContentsMargins(12, 8, 12, 8);
  upperRow->setSpacing(14);
  upperRow->addWidget(ky::MakeIconLabel(upper, QStyle::SP_MessageBoxCritical), 0, Qt::AlignTop);
  memMessage = ReadOnlyMemo(upper, "memMessage");
  memMessage->setFrameShape(QFrame::NoFrame);
  // The panel's gradient shows through the message.
  memMessage->viewport()->setAutoFillBackground(false);
  QPalette clear = memMessage->palette();
  clear.setColor(QPalette::Base, Qt::transparent);
  memMessage->setPalette(clear);
  memMessage->setFixedWidth(320);
  memMessage->setMinimumHeight(58);
  upperRow->addWidget(memMessage);
  outer->addWidget(upper, 1);

  TRzPanel* buttons = ky::MakeGradientPanel(this);
  buttons->setObjectName(QStringLiteral("pnlButton"));
  buttons->setFixedHeight(41);
  auto* buttonRow = new QHBoxLayout(buttons);
  buttonRow->setContentsMargins(8, 8, 8, 8);
  buttonRow->addStretch();
  btnOK = ky::AddButton(buttonRow, QStringLiteral("确定(&O)"), "btnOK");
  buttonRow->addSpacing(60);
  btnDetail = ky::AddButton(buttonRow, QStringLiteral("查看详细(&D)"), "btnDetail");
  btnDetail->setFixedWidth(100);
  // Enter never toggles the detail, because Init makes OK the default.
  btnDetail->setAutoDefault(false);
  btnDetail->setIcon(style()->standardIcon(QStyle::SP_ArrowDown));
  outer->addWidget(buttons);

  pnlDetail = ky::MakeGradientPanel(this);
  pnlDetail->setObjectName(QStringLiteral("pnlDetail"));
  // The panel's height is the expanded height minus the message panel's 75 and the button row's
  // 41, which gives 176.
  pnlDetail->setFixedHeight(kExpandedHeight - 75 - 41);
  auto* detailColumn = new QVBoxLayout(pnlDetail);
  detailColumn->setContentsMargins(8, 4, 8, 8);
  detailColumn->setSpacing(4);
  lblHotline = new QLabel(QStringLiteral("如有疑问，请致电开户银行客户服务热线。"), pnlDetail);
  lblHotline->setObjectName(QStringLiteral("lblHotline"));
  lblHotline->setTextFormat(Qt::PlainText);
  detailColumn->addWidget(lblHotline);
  memDetail = ReadOnlyMemo(pnlDetail, "memDetail");
  memDetail->setFixedSize(367, 102);
  memDetail->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  detailColumn->addWidget(memDetail);
  detailColumn->addStretch();
  outer->addWidget(pnlDetail);

  connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
  connect(btnDetail, &QPushButton::clicked, this, &TfrmError::btnDetailClick);
  // The detail memo follows the form colour from the start.
  ChangeSkinScheme(gCurrSkinScheme);
}

QString TfrmError::Init() {
  const QString error = TfrmBase::Init();
  if (!error.isEmpty()) return error;
  btnOK->setDefault(true);
  // The fold is reset before the texts are set, so the click below always expands it, even when
  // the form is initialised again.
  FDetailGlyph = 0;
  pnlDetail->hide();
  setFixedHeight(kStartHeight);
  memMessage->setReadOnly(true);
  memDetail->setReadOnly(true);
  memMessage->setPlainText(Message);
  memDetail->setPlainText(Detail);
  // A detail of only spaces counts as none and leaves the form at 148.
  if (!ky::TrimView(ky::S(Detail)).empty()) btnDetail->click();
  return {};
}

// This also runs from the constructor, where the call resolves to this override, so memDetail must
// exist before that call.
void TfrmError::ChangeSkinScheme(TSkinScheme aScheme) {
  TfrmBase::ChangeSkinScheme(aScheme);
  // The detail is read-only in the form colour rather than the read-only
  // colour of the other inputs.
  ky::SetReadOnlyColor(memDetail, ky::SkinFormColor(aScheme));
}

// Example: Init with a detail clicks once, giving state 1 and height 292; a later user click gives
// 0 and 165.
void TfrmError::btnDetailClick() {
  if (FDetailGlyph == 0) {
    FDetailGlyph = 1;
    btnDetail->setText(QStringLiteral("隐藏详细(&D)"));
    btnDetail->setIcon(style()->standardIcon(QStyle::SP_ArrowUp));
    pnlDetail->show();
    setFixedHeight(kExpandedHeight);
  } else {
    FDetailGlyph = 0;
    btnDetail->setText(QStringLiteral("查看详细(&D)"));
    btnDetail->setIcon(style()->standardIcon(QStyle::SP_ArrowDown));
    pnlDetail->hide();
    setFixedHeight(kCollapsedHeight);
  }
}

// The focus goes to OK after the base show step, so Enter confirms at once.
void TfrmError::FormShow() {
  TfrmBase::FormShow();
  btnOK->setFocus();
}

int LoadMessageError(const std::string& aMessage, const std::string& aDetail, std::string& aErrMsg) {
  auto make = [&] {
    auto dialog = std::make_unique<TfrmError>();
    dialog->Message = ky::Q(aMessage);
    dialog->Detail = ky::Q(aDetail);
    return dialog;
  };
  // The result lambda ignores how the dialog was closed and returns 0.
  return ky::RunModal(frmError, "加载系统错误窗口出错，错误原因：%s", aErrMsg, make, [](TfrmError&) { return 0; });
}
