/*
 * Asks for the comment that goes with a work-flow action and returns it as one line. Init looks up
 * ActionKind in a fixed table to set the title, fill the memo and choose the focus. OK runs
 * CheckData and then the kind's confirmation question; only after both does it strip line breaks,
 * store Comment and accept. LoadComment runs the dialog modally under frmComment and copies
 * Comment back only when the dialog was accepted.
 */
#include "KyFormComment.h"

#include "KyDialogParts.h"
#include "KyFormFunction.h"
#include "KyMessage.h"
#include "KyQtText.h"
#include "KyShareUnit.h"
#include "KySysParam.h"
#include "RzPanel.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

TfrmComment* frmComment = nullptr;

// Used by both of the memo's filters through Without; pasting "a-b/c", for example, inserts only
// "abc".
const QString TfrmComment::kRefusedChars = QStringLiteral("&\"<>[]|-/");

namespace {

// One row of the action kinds the dialog knows.
struct CommentKind {
  TActionKind Kind;
  // Becomes the window title and names the field in the empty-text message, for example
  // "撤回原因不能为空！".
  const char* Title;
  int DefaultParam;  // system parameter holding the default text
  const char* Question;
  int DefaultButton; // 0 Yes, 256 No
  bool OkFocus;      // with text, OK (else Cancel) takes the focus
};

// A kind with no row here, such as the class default akView, gets the generic title, no default
// text, memo focus and no confirmation question.
constexpr CommentKind kKinds[] = {
    {akConfirm, "提交意见", 236, "您确定要进行提交操作吗？", 0, true},
    {akUndo, "撤回原因", 235, "您确定要进行撤回操作吗？", 0, true},
    {akVerify, "复核意见", 237, "您确定要进行复核操作吗？", 0, true},
    {akUnVerify, "退回原因", 238, "您确定要进行退回操作吗？", 256, false},
    {akAuditing, "审批意见", 239, "您确定要进行审批操作吗？", 0, true},
    {akUnAuditing, "退回原因", 240, "您确定要进行退回操作吗？", 256, false},
    {akAbort, "作废原因", 241, "作废之后数据将无法恢复，您确定要进行作废操作吗？", 256, false},
};

const CommentKind* KindOf(TActionKind aKind) {
  for (const CommentKind& k : kKinds)
    if (k.Kind == aKind) return &k;
  return nullptr;
}

QString Without(QString aText) {
  aText.removeIf([](QChar c) { return TfrmComment::kRefusedChars.contains(c); });
  return aText;
}

// The memo: typed or pasted characters of the refused set never get in.
class CommentMemo : public QPlainTextEdit {
public:
  using QPlainTextEdit::QPlainTextEdit;

protected:
  // Swallows any key whose text holds a refused character, so it is neither typed nor passed on;
  // keys without text, such as arrows or Backspace, always reach the editor.
  void keyPressEvent(QKeyEvent* aEvent) override {
    const QString text = aEvent->text();
    if (!text.isEmpty() && Without(text) != text) {
      aEvent->accept();
      return;
    }
    QPlainTextEdit::keyPressEvent(aEvent);
  }
  void insertFromMimeData(const QMimeData* aSource) override {
    if (aSource->hasText()) insertPlainText(Without(aSource->text()));
  }
};

// The memo starts empty when there is no system-parameter object or when the parameter holds the
// marker "UnDefine".
std::string DefaultText(int aParam) {
  if (!gKySysParam) return {};
  const std::string& text = gKySysParam->GetText(aParam);
  return text == "UnDefine" ? std::string() : text;
}

} // namespace

TfrmComment::TfrmComment(QWidget* aParent) : TfrmBase(aParent) {
  setObjectName(QStringLiteral("frmComment"));
  setWindowTitle(QStringLiteral("处理意见"));
  SetFixedDialog(284, 139, "Comment");

  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);
  TRzPanel* panel = ky::MakeGradientPanel(this);
  panel->setObjectName(QStringLiteral("pnlComment"));
  auto* column = new QVBoxLayout(panel);
  column->setContentsMargins(15, 12, 15, 8);
  column->setSpacing(8);
  mmoComment = new CommentMemo(panel);
  mmoComment->setObjectName(QStringLiteral("mmoComment"));
  mmoComment->setFixedSize(254, 75);
  mmoComment->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  mmoComment->setTabChangesFocus(true);
  column->addWidget(mmoComment);
  auto* row = new QHBoxLayout;
  row->setSpacing(8);
  row->addStretch();
  btnOK = ky::AddButton(row, QStringLiteral("确定(&O)"), "btnOK");
  btnClose = ky::AddButton(row, QStringLiteral("取消(&C)"), "btnClose");
  column->addLayout(row);
  outer->addWidget(panel);

  // OK does not close by itself, because btnOKClick decides whether to accept; Cancel rejects at
  // once and leaves Comment as the caller gave it.
  connect(btnOK, &QPushButton::clicked, this, [this] { btnOKClick(); });
  connect(btnClose, &QPushButton::clicked, this, &QDialog::reject);
}

QString TfrmComment::Init() {
  QString error = TfrmBase::Init();
  if (!error.isEmpty()) {
    StartInitFailure(error);
    return error;
  }
  try {
    // The base made every input read-only; the comment is the one the user
    // writes.
    ky::SetControlReadOnly(mmoComment, false);
    const CommentKind* kind = KindOf(ActionKind);
    FTitle = kind ? QString::fromUtf8(kind->Title) : QStringLiteral("处理意见");
    setWindowTitle(FTitle);
    std::string text = kind ? DefaultText(kind->DefaultParam) : std::string();
    // The caller's text replaces the default only when it is not blank, and it is stored trimmed.
    if (!ky::TrimView(Comment).empty()) text = ky::Trim(Comment);
    mmoComment->setPlainText(ky::Q(text));
    // An empty memo or an unknown kind puts the cursor in the memo; otherwise OkFocus picks OK, or
    // Cancel for the kinds whose question defaults to No.
    if (mmoComment->toPlainText().isEmpty() || !kind)
      mmoComment->setFocus();
    else if (kind->OkFocus)
      btnOK->setFocus();
    else
      btnClose->setFocus();
    // Enter goes to the button that has the focus, never to a hidden default.
    btnOK->setDefault(focusWidget() == btnOK);
    btnClose->setDefault(focusWidget() == btnClose);
  } catch (const std::exception& e) {
    error = QString::fromUtf8(e.what());
    StartInitFailure(error);
  }
  return error;
}

QString TfrmComment::InitErrorMessage() const { return QStringLiteral("初始化处理意见窗体出错！"); }

bool TfrmComment::CheckData() {
  if (ky::TrimView(ky::S(mmoComment->toPlainText())).empty()) {
    KyMessageInformation(ky::Format("%s不能为空！", ky::S(FTitle).c_str()));
    mmoComment->setFocus();
    return false;
  }
  return true;
}

// Any early return here leaves Comment unchanged, because it is overwritten only after the check
// and the question both pass.
void TfrmComment::btnOKClick() {
  if (!CheckData()) return;
  if (const CommentKind* kind = KindOf(ActionKind))
    if (KyMessageQuestion(kind->Question, kind->DefaultButton) == mrNo) return;
  // The memo's line breaks are the text's CR LF pairs: the comment travels
  // as one line.
  std::string comment = ky::Trim(ky::S(mmoComment->toPlainText()));
  std::string line;
  line.reserve(comment.size());
  for (std::size_t i = 0; i < comment.size(); ++i) {
    if (comment[i] == '\n') continue;
    // Every LF is dropped, and a CR is dropped only when LF follows it; "a\r\nb\nc\rd" becomes
    // "abc\rd".
    if (comment[i] == '\r' && i + 1 < comment.size() && comment[i + 1] == '\n') continue;
    line += comment[i];
  }
  Comment = line;
  accept();
}

int LoadComment(TActionKind aActionKind, std::string& aComment) {
  auto make = [&] {
    auto dialog = std::make_unique<TfrmComment>();
    dialog->ActionKind = aActionKind;
    dialog->Comment = aComment;
    return dialog;
  };
  // Confirmed: the comment goes back to the caller; cancelled: -1.
  auto confirmed = [&](TfrmComment& aDialog) {
    // Any result other than Accepted gives -1 and leaves aComment untouched.
    if (aDialog.result() != QDialog::Accepted) return -1;
    aComment = aDialog.Comment;
    return 0;
  };
  std::string error;
  const int rc = ky::RunModal(frmComment, "%s", error, make, confirmed);
  if (rc < 0 && !error.empty()) KyMessageError("加载处理意见窗体出错！", error);
  return rc;
}

int KyLoadComment(TActionKind aActionKind, std::string& aComment) { return LoadComment(aActionKind, aComment); }
