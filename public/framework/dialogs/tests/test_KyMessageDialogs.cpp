// The four modal message dialogs driven on the offscreen screen: captions and
// sizes, default buttons and answers, the serial-number highlighting, the
// error dialog's detail, server text kept as plain text, and the log entries
// that go with a message.
#include "KyDialogParts.h"
#include "KyFormError.h"
#include "KyFormInformation.h"
#include "KyFormQuestion.h"
#include "KyFormQuestionEx.h"
#include "KyGuiTestSupport.h"
#include "KyMessage.h"
#include "KyQtText.h"
#include "KyStrQuery.h"
#include "KySysConfig.h"
#include "KySkinScheme.h"
#include "KySysParam.h"

#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <QTest>
#include <QTextBlock>
#include <QTextEdit>

#include <fstream>
#include <thread>

namespace {

using kytest::OnNextModal;

// Markup that has to show literally: bold tags, a local-file image and a link, none of them
// rendered.
const char* kMarkup = "余额不足<b>x</b><img src=\"file:///etc/hosts\"><a href=\"http://x\">点此</a>";

// Every character of aBox with its weight and colour.
struct TextRun {
  QString Text;
  bool Bold;
  QColor Color;
  bool Image;
};
// Collects one entry per fragment, a stretch of text with one format, going through the blocks in
// order.
std::vector<TextRun> Runs(QTextEdit* aBox) {
  std::vector<TextRun> runs;
  for (QTextBlock b = aBox->document()->begin(); b.isValid(); b = b.next())
    for (auto it = b.begin(); !it.atEnd(); ++it) {
      const QTextFragment f = it.fragment();
      runs.push_back({f.text(), f.charFormat().fontWeight() >= QFont::Bold, f.charFormat().foreground().color(),
                      f.charFormat().isImageFormat()});
    }
  return runs;
}

class MessageDialogTest : public kytest::AppDirTest {};

TEST_F(MessageDialogTest, InformationShowsServerTextPlainWithOkFocusedAndClosesOnEnter) {
  bool seen = false;
  OnNextModal([&](QWidget* w) {
    auto* dlg = qobject_cast<TfrmInformation*>(w);
    ASSERT_NE(dlg, nullptr);
    EXPECT_EQ(frmInformation, dlg);
    EXPECT_EQ(dlg->windowTitle(), QStringLiteral("提示"));
    EXPECT_EQ(dlg->size(), QSize(392, 116));
    EXPECT_EQ(dlg->btnOK->text(), QStringLiteral("确定(&O)"));
    EXPECT_TRUE(dlg->btnOK->isDefault());
    // The plain text equals the raw string, so the tags stayed as characters.
    EXPECT_EQ(dlg->redtMessage->toPlainText(), QString::fromUtf8(kMarkup));
    EXPECT_TRUE(dlg->redtMessage->isReadOnly());
    // No fragment is bold or an image: the <b> and <img> were not interpreted.
    for (const TextRun& r : Runs(dlg->redtMessage)) {
      EXPECT_FALSE(r.Bold) << r.Text.toStdString();
      EXPECT_FALSE(r.Image);
    }
    seen = true;
    QTest::keyClick(dlg, Qt::Key_Return);
  });
  // error starts non-empty to show that a success clears it.
  std::string error = "old";
  EXPECT_EQ(LoadMessageInfomation(kMarkup, error), 0);
  EXPECT_TRUE(error.empty());
  EXPECT_TRUE(seen);
  EXPECT_EQ(frmInformation, nullptr);
}

struct AnswerCase {
  int DefaultButton;
  const char* Action; // "enter", "escape", "close", "yes", "no", "cancel"
  int Expected;
};

// A nullptr button is allowed as long as its action is not the one chosen.
void Act(QDialog* aDialog, const char* aAction, QPushButton* aYes, QPushButton* aNo, QPushButton* aCancel) {
  const std::string a = aAction;
  if (a == "enter") QTest::keyClick(aDialog, Qt::Key_Return);
  else if (a == "escape") QTest::keyClick(aDialog, Qt::Key_Escape);
  else if (a == "close") aDialog->close(); // the system menu's close
  else if (a == "yes") aYes->click();
  else if (a == "no") aNo->click();
  else if (a == "cancel") aCancel->click();
}

TEST_F(MessageDialogTest, QuestionDefaultButtonAndAnswers) {
  // Any DefaultButton other than 0 makes No the default, so 256, 1 and -5 all answer 7 on Enter;
  // close and Escape also give 7, never 6.
  const AnswerCase cases[] = {
      {0, "enter", 6}, {256, "enter", 7}, {1, "enter", 7},  {-5, "enter", 7},
      {0, "close", 7}, {0, "escape", 7},  {256, "yes", 6}, {0, "no", 7},
  };
  for (const AnswerCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.DefaultButton << " " << c.Action);
    OnNextModal([&](QWidget* w) {
      auto* dlg = qobject_cast<TfrmQuestion*>(w);
      ASSERT_NE(dlg, nullptr);
      EXPECT_EQ(dlg->windowTitle(), QStringLiteral("询问"));
      EXPECT_EQ(dlg->size(), QSize(392, 116));
      EXPECT_FALSE(dlg->WithCancel());
      EXPECT_EQ(dlg->btnCancel, nullptr);
      QPushButton* def = c.DefaultButton == 0 ? dlg->btnYes : dlg->btnNo;
      QPushButton* other = c.DefaultButton == 0 ? dlg->btnNo : dlg->btnYes;
      EXPECT_TRUE(def->isDefault());
      EXPECT_FALSE(other->isDefault());
      EXPECT_EQ(dlg->focusWidget(), def);
      Act(dlg, c.Action, dlg->btnYes, dlg->btnNo, nullptr);
    });
    EXPECT_EQ(KyMessageQuestion("是否继续？", c.DefaultButton), c.Expected);
    EXPECT_EQ(frmQuestion, nullptr);
  }
}

TEST_F(MessageDialogTest, QuestionExDefaultButtonAndAnswers) {
  // With Cancel, 0 selects Yes, 256 selects No, and any other value selects Cancel (512, 1 and -1
  // here); close and Escape answer 2.
  const AnswerCase cases[] = {
      {0, "enter", 6}, {256, "enter", 7}, {512, "enter", 2}, {1, "enter", 2}, {-1, "enter", 2},
      {0, "close", 2}, {0, "escape", 2},  {0, "no", 7},      {256, "yes", 6}, {0, "cancel", 2},
  };
  for (const AnswerCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.DefaultButton << " " << c.Action);
    OnNextModal([&](QWidget* w) {
      auto* dlg = qobject_cast<TfrmQuestionEx*>(w);
      ASSERT_NE(dlg, nullptr);
      EXPECT_EQ(dlg->windowTitle(), QStringLiteral("询问"));
      EXPECT_EQ(dlg->btnCancel->text(), QStringLiteral("取消(&C)"));
      QPushButton* def = c.DefaultButton == 0 ? dlg->btnYes : c.DefaultButton == 256 ? dlg->btnNo : dlg->btnCancel;
      for (QPushButton* b : {dlg->btnYes, dlg->btnNo, dlg->btnCancel}) EXPECT_EQ(b->isDefault(), b == def);
      EXPECT_EQ(dlg->focusWidget(), def);
      Act(dlg, c.Action, dlg->btnYes, dlg->btnNo, dlg->btnCancel);
    });
    EXPECT_EQ(KyMessageQuestionEx("数据已修改，是否提交？", c.DefaultButton), c.Expected);
    EXPECT_EQ(frmQuestionEx, nullptr);
  }
}

TEST_F(MessageDialogTest, SerialNumberBoldBlueAndStatusBoldRed) {
  // The \r\n pairs show as single \n in the dialog, as the expected shown text below has it.
  const std::string message = "基金申购提交成功！\r\n\r\n流水号：2026121300042，交易状态：待复核";
  std::vector<TextRun> runs;
  QString shown;
  OnNextModal([&](QWidget* w) {
    auto* dlg = qobject_cast<TfrmInformation*>(w);
    ASSERT_NE(dlg, nullptr);
    runs = Runs(dlg->redtMessage);
    shown = dlg->redtMessage->toPlainText();
    // The cursor is left at the start of the text.
    EXPECT_EQ(dlg->redtMessage->textCursor().position(), 0);
    dlg->btnOK->click();
  });
  KyMessageInformation(message);
  EXPECT_EQ(shown, QStringLiteral("基金申购提交成功！\n\n流水号：2026121300042，交易状态：待复核"));
  QString bold;
  for (const TextRun& r : runs) {
    if (r.Text == QStringLiteral("2026121300042")) {
      EXPECT_TRUE(r.Bold);
      EXPECT_EQ(r.Color, QColor(Qt::blue));
    } else if (r.Text == QStringLiteral("待复核")) {
      EXPECT_TRUE(r.Bold);
      EXPECT_EQ(r.Color, QColor(Qt::red));
    } else {
      EXPECT_FALSE(r.Bold) << r.Text.toStdString();
    }
    // Joining every bold run checks that nothing besides the serial and the status is bold.
    if (r.Bold) bold += r.Text;
  }
  EXPECT_EQ(bold, QStringLiteral("2026121300042待复核"));
}

TEST_F(MessageDialogTest, HighlightNeedsBothMarkersInOrder) {
  struct Case {
    const char* Message;
    bool Highlighted;
  } cases[] = {
      {"提交成功！\r\n流水号：001，交易状态：成功", true},
      {"提交成功！\r\n流水号：001", false},            // serial only
      {"提交成功！，交易状态：成功", false},           // status only
      {"提交成功！流水号：001，交易状态：成功", false}, // no line break before the label
      {"，交易状态：成功\r\n流水号：001", false},       // status before serial
      {"提交成功！\r\n流水号：，交易状态：", true},     // both empty
  };
  for (const Case& c : cases) {
    const ky::SerialHighlight h = ky::FindSerialHighlight(QString::fromUtf8(c.Message));
    // A SerialLength below zero means no highlight.
    EXPECT_EQ(h.SerialLength >= 0, c.Highlighted) << c.Message;
  }
  const ky::SerialHighlight h = ky::FindSerialHighlight(QStringLiteral("a\r\nb\r\n流水号：12，交易状态：ok"));
  EXPECT_EQ(h.SerialStart, 8); // "a\nb\n流水号：" in the shown text
  EXPECT_EQ(h.SerialLength, 2);
  // Each \r\n counts as one character: "a\nb\n" is 4, 流水号： brings it to 8, "12" to 10, and ，交易状态：
  // (6) to 16.
  EXPECT_EQ(h.StatusStart, 16);
  EXPECT_EQ(h.StatusLength, 2);
}

TEST_F(MessageDialogTest, ErrorDialogOpensExpandedAndTogglesHeights) {
  OnNextModal([&](QWidget* w) {
    auto* dlg = qobject_cast<TfrmError*>(w);
    ASSERT_NE(dlg, nullptr);
    EXPECT_EQ(frmError, dlg);
    EXPECT_EQ(dlg->windowTitle(), QStringLiteral("提示"));
    // With a non-blank detail the dialog opens expanded at 384 by 292, and its button offers to
    // hide the detail.
    EXPECT_EQ(dlg->width(), 384);
    EXPECT_EQ(dlg->height(), 292);
    EXPECT_EQ(dlg->btnDetail->text(), QStringLiteral("隐藏详细(&D)"));
    EXPECT_EQ(dlg->DetailGlyph(), 1);
    EXPECT_TRUE(dlg->pnlDetail->isVisible());
    EXPECT_TRUE(dlg->btnOK->isDefault());
    EXPECT_EQ(dlg->focusWidget(), dlg->btnOK);
    EXPECT_TRUE(dlg->memMessage->isReadOnly());
    EXPECT_TRUE(dlg->memDetail->isReadOnly());
    // In the form colour, also after the panels' style polishes it again (as
    // the window system's palette arriving does).
    dlg->memDetail->style()->polish(dlg->memDetail);
    EXPECT_EQ(dlg->memDetail->palette().color(QPalette::Base), ky::SkinFormColor(gCurrSkinScheme));
    EXPECT_EQ(dlg->memMessage->toPlainText(), QString::fromUtf8(kMarkup));
    EXPECT_EQ(dlg->memDetail->toPlainText(), QStringLiteral("<i>原因</i>"));

    // Collapsing brings the height down to 165 and flips the text and glyph; a second click
    // restores 292.
    dlg->btnDetail->click();
    EXPECT_EQ(dlg->height(), 165);
    EXPECT_EQ(dlg->btnDetail->text(), QStringLiteral("查看详细(&D)"));
    EXPECT_EQ(dlg->DetailGlyph(), 0);
    EXPECT_FALSE(dlg->pnlDetail->isVisible());
    dlg->btnDetail->click();
    EXPECT_EQ(dlg->height(), 292);
    EXPECT_EQ(dlg->btnDetail->text(), QStringLiteral("隐藏详细(&D)"));
    QTest::keyClick(dlg, Qt::Key_Return);
  });
  std::string error;
  EXPECT_EQ(LoadMessageError(kMarkup, "<i>原因</i>", error), 0) << error;
  EXPECT_EQ(frmError, nullptr);
}

TEST_F(MessageDialogTest, ErrorDialogWithoutDetailStaysCollapsed) {
  OnNextModal([&](QWidget* w) {
    auto* dlg = qobject_cast<TfrmError*>(w);
    ASSERT_NE(dlg, nullptr);
    // A blank detail such as " \r\n" opens collapsed at 148, lower than the 165 of a collapsed
    // dialog that has a detail.
    EXPECT_EQ(dlg->height(), 148);
    EXPECT_EQ(dlg->btnDetail->text(), QStringLiteral("查看详细(&D)"));
    EXPECT_EQ(dlg->DetailGlyph(), 0);
    dlg->btnOK->click();
  });
  std::string error;
  EXPECT_EQ(LoadMessageError("出错了", " \r\n", error), 0);
}

TEST_F(MessageDialogTest, MessageErrorLogsAndPicksTheDialogByDetail) {
  struct Case {
    const char* Detail;
    bool ErrorDialog;
  } cases[] = {{"连接超时", true}, {"", false}, {" \t\r\n", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Detail);
    std::string shownClass;
    OnNextModal([&](QWidget* w) {
      shownClass = w->metaObject()->className();
      static_cast<QDialog*>(w)->accept();
    });
    KyMessageError("发送交易请求出错！", c.Detail);
    EXPECT_EQ(shownClass, c.ErrorDialog ? "TfrmError" : "TfrmInformation");
  }
  // The log is read after the loop, so the three entries come in case order.
  const std::vector<TLogInfo> log = LogEntries();
  ASSERT_EQ(log.size(), 3u);
  for (size_t i = 0; i < log.size(); ++i) {
    EXPECT_EQ(log[i].LogType, ltError);
    EXPECT_EQ(log[i].Message, "发送交易请求出错！");
    EXPECT_EQ(log[i].Detail, cases[i].Detail);
  }
}

TEST_F(MessageDialogTest, InformationWritesTheSystemLogOnlyWhenAsked) {
  for (bool write : {false, true}) {
    OnNextModal([](QWidget* w) { static_cast<QDialog*>(w)->accept(); });
    // Only the call with aWriteLog set writes an entry: ltSystem, with an empty detail.
    KyMessageInformation(write ? "写日志" : "不写日志", write);
  }
  const std::vector<TLogInfo> log = LogEntries();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].LogType, ltSystem);
  EXPECT_EQ(log[0].Message, "写日志");
  EXPECT_EQ(log[0].Detail, "");
}

TEST_F(MessageDialogTest, MessageRaisedWhileAQuestionIsOpenLeavesTheQuestionIntact) {
  int inner = -1;
  OnNextModal([&](QWidget* w) {
    auto* outer = qobject_cast<TfrmQuestion*>(w);
    ASSERT_NE(outer, nullptr);
    // A second question asked from inside the first's handler gets its own dialog and answers No.
    OnNextModal([&](QWidget* w2) {
      EXPECT_NE(w2, outer);
      qobject_cast<TfrmQuestion*>(w2)->btnNo->click();
    });
    inner = KyMessageQuestion("第二个问题", 0);
    EXPECT_EQ(frmQuestion, outer);
    EXPECT_TRUE(outer->isVisible());
    EXPECT_EQ(outer->redtMessage->toPlainText(), QStringLiteral("第一个问题"));
    outer->btnYes->click();
  });
  // Each call returns its own dialog's answer (6 outer, 7 inner), and frmQuestion still pointed at
  // the outer dialog after the inner one ended.
  EXPECT_EQ(KyMessageQuestion("第一个问题", 0), 6);
  EXPECT_EQ(inner, 7);
  EXPECT_EQ(frmQuestion, nullptr);
}

TEST_F(MessageDialogTest, ParameterSaveFailureIsShownAsAnErrorWithItsReason) {
  std::filesystem::create_directories(dir / "Config");
  std::ofstream(dir / "Config" / "KySysConfig.xml") << "bad"; // cannot be decrypted, so not saved
  TKySysConfig sys;
  TKySysParam param(&sys);
  // The hook goes on this local param, so its save failure reaches KyMessageError.
  ky::InstallMessageHooks(&param);
  QString message, detail;
  OnNextModal([&](QWidget* w) {
    auto* dlg = qobject_cast<TfrmError*>(w);
    ASSERT_NE(dlg, nullptr);
    message = dlg->memMessage->toPlainText();
    detail = dlg->memDetail->toPlainText();
    dlg->accept();
  });
  TKyStrQuery table;
  table.LoadFromString("DICTTYPE|SERINO|VALUE|0|224|CA|", 3, 1);
  // The failed save from Refresh runs the handler, which opens the error dialog with GetLastError
  // as its detail.
  param.Refresh(&table);
  EXPECT_EQ(message, QStringLiteral("保存系统参数配置出错！"));
  EXPECT_EQ(ky::S(detail), param.GetLastError());
  EXPECT_FALSE(detail.isEmpty());
}

TEST_F(MessageDialogTest, MessageFromAnotherThreadGoesToStandardErrorNotToAWidget) {
  testing::internal::CaptureStderr();
  int answer = -1;
  // Off the interface thread no widget may come up: both texts end on standard error, the question
  // answers 0, and no modal widget is left behind.
  std::thread worker([&] {
    KyMessageError("后台查询出错！", "连接被重置");
    answer = KyMessageQuestion("是否重试？", 0);
  });
  worker.join();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(answer, 0);
  for (const char* text : {"后台查询出错！", "连接被重置", "是否重试？"})
    EXPECT_NE(err.find(text), std::string::npos) << text << "\n" << err;
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

} // namespace
