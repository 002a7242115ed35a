// The comment dialog asked before a work-flow action: title, default text
// (system parameters 235 to 241) and focus per action kind, the empty-text
// check, the confirmation question and its default answer, the characters
// the memo refuses, and the comment coming back as one trimmed line.
#include "KyDialogParts.h"
#include "KyFormComment.h"
#include "KyFormFunction.h"
#include "KyFormInformation.h"
#include "KyFormQuestion.h"
#include "KyGuiTestSupport.h"
#include "KyMessage.h"
#include "KyQtText.h"
#include "KyShareUnit.h"
#include "KySkinScheme.h"
#include "KyStrQuery.h"
#include "KySysParam.h"

#include <QApplication>
#include <QClipboard>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTextEdit>

namespace {

using kytest::OnNextModalOf;

// Each test swaps in a local TKySysParam as gKySysParam and restores the earlier pointer in
// TearDown, so the comment defaults come only from Defaults().
class CommentTest : public kytest::AppDirTest {
protected:
  void SetUp() override {
    AppDirTest::SetUp();
    saved = gKySysParam;
    gKySysParam = &param;
  }
  void TearDown() override {
    gKySysParam = saved;
    AppDirTest::TearDown();
  }
  // Parameters 235..241 as the server sends them; "" leaves one out.
  void Defaults(const std::vector<std::string>& aTexts) {
    // A header row, then three cells per row; the serial number follows the vector index, so index
    // 0 is 235 and index 6 is 241.
    std::string text = "DICTTYPE|SERINO|VALUE|";
    int rows = 0;
    for (size_t i = 0; i < aTexts.size(); ++i) {
      // An empty entry writes no row at all, so that parameter is absent rather than set to empty.
      if (aTexts[i].empty()) continue;
      text += "0|" + std::to_string(235 + i) + "|" + aTexts[i] + "|";
      ++rows;
    }
    TKyStrQuery table;
    // 3 columns, and only the rows actually written are counted.
    table.LoadFromString(text, 3, rows);
    param.Refresh(&table);
  }

  TKySysParam param;
  TKySysParam* saved = nullptr;
};

TEST_F(CommentTest, TitleDefaultTextAndFocusPerActionKind) {
  // Index 3 (parameter 238) is left out; in the table below, akUnVerify is the kind that opens
  // with an empty memo.
  Defaults({"撤回默认", "提交默认", "复核默认", "", "审批默认", "审批退回默认", "作废默认"});
  struct Case {
    TActionKind Kind;
    const char* Title;
    const char* Text;
    const char* Focus;
  } cases[] = {
      {akConfirm, "提交意见", "提交默认", "btnOK"},   {akUndo, "撤回原因", "撤回默认", "btnOK"},
      {akVerify, "复核意见", "复核默认", "btnOK"},    {akUnVerify, "退回原因", "", "mmoComment"},
      {akAuditing, "审批意见", "审批默认", "btnOK"},  {akUnAuditing, "退回原因", "审批退回默认", "btnClose"},
      {akAbort, "作废原因", "作废默认", "btnClose"},  {akQuery, "处理意见", "", "mmoComment"},
  };
  // Each kind is cancelled with btnClose: KyLoadComment returns -1 and frmComment is back to
  // nullptr.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Title);
    bool seen = false;
    // The handler must close the dialog itself, because KyLoadComment only returns once the modal
    // dialog ends.
    OnNextModalOf("TfrmComment", [&](QWidget* w) {
      auto* dlg = qobject_cast<TfrmComment*>(w);
      EXPECT_EQ(frmComment, dlg);
      EXPECT_EQ(dlg->windowTitle(), QString::fromUtf8(c.Title));
      EXPECT_EQ(dlg->size(), QSize(284, 139));
      EXPECT_EQ(dlg->mmoComment->toPlainText(), QString::fromUtf8(c.Text));
      EXPECT_FALSE(dlg->mmoComment->isReadOnly());
      EXPECT_NE(dlg->mmoComment->palette().color(QPalette::Base), ky::ToQColor(clInfoBk));
      EXPECT_FALSE(ky::IsControlReadOnly(dlg->btnOK)); // buttons are no inputs
      EXPECT_TRUE(dlg->btnOK->isEnabled());
      ASSERT_NE(dlg->focusWidget(), nullptr);
      // Per the table, an empty memo takes the focus itself; with default text, akUnAuditing and
      // akAbort focus btnClose and the other kinds focus btnOK.
      EXPECT_EQ(dlg->focusWidget()->objectName(), QString::fromLatin1(c.Focus));
      EXPECT_TRUE(dlg->windowFlags() & Qt::WindowContextHelpButtonHint);
      seen = true;
      dlg->btnClose->click();
    });
    std::string comment = " ";
    EXPECT_EQ(KyLoadComment(c.Kind, comment), -1);
    EXPECT_EQ(comment, " "); // cancelled: the caller's text stays as it was
    EXPECT_TRUE(seen);
    EXPECT_EQ(frmComment, nullptr);
  }
}

TEST_F(CommentTest, UndefinedDefaultIsEmptyAndTheCallersCommentReplacesTheDefault) {
  Defaults({"", "", "复核默认"});
  QString undoText, verifyText;
  OnNextModalOf("TfrmComment", [&](QWidget* w) {
    undoText = qobject_cast<TfrmComment*>(w)->mmoComment->toPlainText();
    qobject_cast<TfrmComment*>(w)->btnClose->click();
  });
  std::string comment;
  KyLoadComment(akUndo, comment);
  EXPECT_EQ(undoText, QString()); // "UnDefine" is not shown
  OnNextModalOf("TfrmComment", [&](QWidget* w) {
    verifyText = qobject_cast<TfrmComment*>(w)->mmoComment->toPlainText();
    qobject_cast<TfrmComment*>(w)->btnClose->click();
  });
  // A non-empty caller comment replaces the default 复核默认 and is shown trimmed: "  同意办理 " appears
  // as "同意办理".
  comment = "  同意办理 ";
  KyLoadComment(akVerify, comment);
  EXPECT_EQ(verifyText, QStringLiteral("同意办理"));
}

// Three OK clicks: with an empty memo, then answered No, then answered Yes.
TEST_F(CommentTest, AbortAsksForAReasonAndItsQuestionDefaultsToNo) {
  std::vector<std::string> steps;
  OnNextModalOf("TfrmComment", [&](QWidget* w) {
    auto* dlg = qobject_cast<TfrmComment*>(w);
    EXPECT_EQ(dlg->focusWidget(), dlg->mmoComment);
    // Empty memo: told, and the memo takes the focus back.
    OnNextModalOf("TfrmInformation", [&](QWidget* info) {
      steps.push_back(ky::S(qobject_cast<TfrmInformation*>(info)->redtMessage->toPlainText()));
      static_cast<QDialog*>(info)->accept();
    });
    // An empty memo brings up the information dialog, and the comment dialog stays open.
    dlg->btnOK->click();
    EXPECT_EQ(dlg->focusWidget(), dlg->mmoComment);
    EXPECT_TRUE(dlg->isVisible());

    dlg->mmoComment->setPlainText(QStringLiteral("重复录入"));
    OnNextModalOf("TfrmQuestion", [&](QWidget* q) {
      auto* question = qobject_cast<TfrmQuestion*>(q);
      steps.push_back(ky::S(question->redtMessage->toPlainText()));
      EXPECT_TRUE(question->btnNo->isDefault());
      // Return picks No because the abort question's default button is btnNo.
      QTest::keyClick(question, Qt::Key_Return); // No
    });
    dlg->btnOK->click();
    EXPECT_TRUE(dlg->isVisible()); // No keeps the dialog open

    OnNextModalOf("TfrmQuestion", [&](QWidget* q) { qobject_cast<TfrmQuestion*>(q)->btnYes->click(); });
    dlg->btnOK->click();
  });
  std::string comment;
  // Only after the Yes does it return 0 with the memo text; steps holds exactly the two prompts.
  EXPECT_EQ(KyLoadComment(akAbort, comment), 0);
  EXPECT_EQ(comment, "重复录入");
  ASSERT_EQ(steps.size(), 2u);
  EXPECT_EQ(steps[0], "作废原因不能为空！");
  EXPECT_EQ(steps[1], "作废之后数据将无法恢复，您确定要进行作废操作吗？");
}

TEST_F(CommentTest, MemoRefusesTheReservedCharactersAndTheCommentComesBackAsOneLine) {
  OnNextModalOf("TfrmComment", [&](QWidget* w) {
    auto* dlg = qobject_cast<TfrmComment*>(w);
    dlg->mmoComment->setFocus();
    // Of the typed keys, every one of & " < > [ ] | - / is dropped, which leaves "OK 1".
    QTest::keyClicks(dlg->mmoComment, QStringLiteral("OK&\"<>[]|-/ 1"));
    EXPECT_EQ(dlg->mmoComment->toPlainText(), QStringLiteral("OK 1"));
    QApplication::clipboard()->setText(QStringLiteral("，金额<1000>-以内/"));
    // Pasted text is filtered the same way: <, >, - and / vanish while the Chinese comma stays.
    dlg->mmoComment->paste();
    EXPECT_EQ(dlg->mmoComment->toPlainText(), QStringLiteral("OK 1，金额1000以内"));
    // Three lines, with blanks around them.
    dlg->mmoComment->setPlainText(QStringLiteral("  第一行\n第二行\r\n第三行  \n"));
    OnNextModalOf("TfrmQuestion", [&](QWidget* q) {
      // For akVerify the question defaults to Yes, unlike the abort question.
      EXPECT_TRUE(qobject_cast<TfrmQuestion*>(q)->btnYes->isDefault());
      QTest::keyClick(q, Qt::Key_Return); // Yes
    });
    dlg->btnOK->click();
  });
  std::string comment;
  EXPECT_EQ(KyLoadComment(akVerify, comment), 0);
  // Both \n and \r\n breaks are removed and the outer blanks trimmed, so the three lines join with
  // nothing between them.
  EXPECT_EQ(comment, "第一行第二行第三行");
}

TEST_F(CommentTest, OtherActionKindsAskNoQuestion) {
  // No question handler is queued here, so the OK click alone must end the dialog for akQuery.
  OnNextModalOf("TfrmComment", [&](QWidget* w) {
    auto* dlg = qobject_cast<TfrmComment*>(w);
    dlg->mmoComment->setPlainText(QStringLiteral("备注"));
    dlg->btnOK->click();
  });
  std::string comment;
  EXPECT_EQ(KyLoadComment(akQuery, comment), 0);
  EXPECT_EQ(comment, "备注");
}

} // namespace
