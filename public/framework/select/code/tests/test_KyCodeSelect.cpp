// The local code pickers: caption, labels and the nothing-chosen message of
// each code kind; the single picker's preselection and result; the multiple
// picker's candidates (whole entries left out, "A" beside a chosen "AB"),
// its six buttons, drag and drop between its lists only, and the chosen
// list joined by "|" in list order.
#include "KyFormCodeSelect.h"
#include "KyFormInformation.h"
#include "KyFormMultiCodeSelect.h"
#include "KyGuiTestSupport.h"
#include "KyQtText.h"
#include "RzComboBox.h"
#include "RzListBox.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QTest>
#include <QTextEdit>

#include <memory>

namespace {

using kytest::OnNextModalOf;

class CodeSelectTest : public kytest::AppDirTest {};

// Clicks aButton, answers the information it raises and returns its text
// ("" when none came up).
std::string InformationOf(QPushButton* aButton) {
  std::string text;
  OnNextModalOf("TfrmInformation", [&](QWidget* w) {
    text = ky::S(qobject_cast<TfrmInformation*>(w)->redtMessage->toPlainText());
    static_cast<QDialog*>(w)->accept();
  });
  aButton->click();
  return text;
}

QStringList Entries(const TRzListBox* aList) { return aList->Items(); }

QStringList Selected(const QListWidget* aList) {
  QStringList texts;
  for (int i = 0; i < aList->count(); ++i)
    if (aList->item(i)->isSelected()) texts << aList->item(i)->text();
  return texts;
}

void Select(QListWidget* aList, std::initializer_list<int> aRows) {
  aList->clearSelection();
  for (int r : aRows) aList->item(r)->setSelected(true);
}

TEST_F(CodeSelectTest, EachKindHasItsCaptionLabelsAndMessage) {
  struct Case {
    int Kind;
    const char* SingleCaption; // nullptr: the single picker keeps its own
    const char* SingleLabel;
    const char* MultiCaption;
    const char* Unassigned;
    const char* Assigned;
    const char* Message;
  } cases[] = {
      {0, "机构选择", "机    构:", "机构选择", "待选择机构列表:", "已选择机构列表:", "请先选择机构！"},
      {1, "企业选择", "企    业:", "企业选择", "待选择企业列表:", "已选择企业列表:", "请先选择企业！"},
      {2, "用户选择", "用    户:", "用户选择", "待选择用户列表:", "已选择用户列表:", "请先选择用户！"},
      {3, "角色选择", "角    色:", "角色选择", "待选择角色列表:", "已选择角色列表:", "请先选择角色！"},
      {4, "模版选择", "模    版:", "模版选择", "待选择模版列表:", "已选择模版列表:", "请先选择模版！"},
      {5, nullptr, "", "交易选择", "待选择交易列表:", "已选择交易列表:", "请先选择交易！"},
      {6, nullptr, "", "功能选择", "待选择功能列表:", "已选择功能列表:", "请先选择功能！"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Kind);
    OnNextModalOf("TfrmCodeSelect", [&](QWidget* w) {
      auto* dlg = qobject_cast<TfrmCodeSelect*>(w);
      EXPECT_EQ(dlg->windowTitle(), QString::fromUtf8(c.SingleCaption ? c.SingleCaption : "代码选择"));
      EXPECT_EQ(dlg->lblSelect->text(), QString::fromUtf8(c.SingleLabel));
      EXPECT_EQ(dlg->HelpKeyword, "BasicOperation");
      EXPECT_EQ(dlg->btnClose->text(), QStringLiteral("取消(&C)"));
      // Nothing on offer: confirming is refused with the kind's message.
      EXPECT_EQ(InformationOf(dlg->btnSave), c.Message);
      EXPECT_TRUE(dlg->isVisible());
      dlg->btnClose->click();
    });
    std::string picked = "X";
    EXPECT_EQ(LoadCodeSelect(akEdit, c.Kind, "", picked), -1);
    EXPECT_EQ(picked, "X");

    OnNextModalOf("TfrmMultiCodeSelect", [&](QWidget* w) {
      auto* dlg = qobject_cast<TfrmMultiCodeSelect*>(w);
      EXPECT_EQ(dlg->windowTitle(), QString::fromUtf8(c.MultiCaption));
      EXPECT_EQ(dlg->lblUnAssignList->text(), QString::fromUtf8(c.Unassigned));
      EXPECT_EQ(dlg->lblAssignList->text(), QString::fromUtf8(c.Assigned));
      EXPECT_EQ(dlg->HelpKeyword, "MultiCodeSelect");
      EXPECT_EQ(InformationOf(dlg->btnSave), c.Message);
      EXPECT_EQ(dlg->focusWidget(), dlg->lstUnAssignList); // the candidates take the focus
      dlg->btnClose->click();
    });
    std::string chosen;
    EXPECT_EQ(LoadMultiCodeSelect(akEdit, c.Kind, "甲|乙", chosen), -1);
  }
}

TEST_F(CodeSelectTest, SinglePickerPreselectsTheCallersEntryOrTheFirst) {
  struct Case {
    const char* Current;
    const char* Shown;
  } cases[] = {{"0102 分行", "0102 分行"}, {"0999 不在其中", "0101 总行"}, {"", "0101 总行"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Current);
    OnNextModalOf("TfrmCodeSelect", [&](QWidget* w) {
      auto* dlg = qobject_cast<TfrmCodeSelect*>(w);
      EXPECT_EQ(dlg->size(), QSize(342, 126));
      EXPECT_EQ(dlg->cbbSelect->count(), 3);
      EXPECT_EQ(dlg->cbbSelect->currentText(), QString::fromUtf8(c.Shown));
      EXPECT_FALSE(dlg->cbbSelect->ReadOnly());
      dlg->DataChanged = true;
      dlg->btnSave->click();
      EXPECT_FALSE(dlg->DataChanged); // confirmed: no save prompt
    });
    std::string picked = c.Current;
    EXPECT_EQ(LoadCodeSelect(akEdit, 0, "0101 总行|0102 分行|0103 支行", picked), 0);
    EXPECT_EQ(picked, c.Shown);
    EXPECT_EQ(frmCodeSelect, nullptr);
  }
  // Opened for anything but editing, the picker offers nothing.
  OnNextModalOf("TfrmCodeSelect", [&](QWidget* w) {
    auto* dlg = qobject_cast<TfrmCodeSelect*>(w);
    EXPECT_EQ(dlg->cbbSelect->count(), 0);
    EXPECT_EQ(dlg->windowTitle(), QStringLiteral("代码选择"));
    dlg->btnClose->click();
  });
  std::string picked = "0101 总行";
  EXPECT_EQ(LoadCodeSelect(akView, 0, "0101 总行|0102 分行", picked), -1);
}

TEST_F(CodeSelectTest, ChosenEntriesAreLeftOutOfTheCandidatesAsWholeEntries) {
  // The chosen list's text "AB|C" contains "A", yet "A" is no chosen entry.
  OnNextModalOf("TfrmMultiCodeSelect", [&](QWidget* w) {
    auto* dlg = qobject_cast<TfrmMultiCodeSelect*>(w);
    EXPECT_EQ(Entries(dlg->lstUnAssignList), (QStringList{"A", "B"}));
    EXPECT_EQ(Entries(dlg->lstAssignList), (QStringList{"AB", "C"}));
    EXPECT_EQ(Selected(dlg->lstUnAssignList), QStringList{"A"}); // the first candidate
    dlg->btnClose->click();
  });
  std::string chosen = "AB|C";
  EXPECT_EQ(LoadMultiCodeSelect(akEdit, 0, "A|AB|B|C", chosen), -1);
  EXPECT_EQ(chosen, "AB|C");
}

class MultiPicker : public CodeSelectTest {
protected:
  void SetUp() override {
    CodeSelectTest::SetUp();
    dlg = std::make_unique<TfrmMultiCodeSelect>(akEdit);
    dlg->CodeKind = 2;
    dlg->CodeList = "u1|u2|u3|u4|u5";
    dlg->SelList = "u5";
    dlg->show();
    // Focus moves only in the active window.
    dlg->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(dlg.get()));
  }
  std::unique_ptr<TfrmMultiCodeSelect> dlg;
};

TEST_F(MultiPicker, ButtonsMoveTheSelectedOrAllEntriesAndOrderTheFocusedList) {
  ASSERT_EQ(Entries(dlg->lstUnAssignList), (QStringList{"u1", "u2", "u3", "u4"}));
  // Selected to the right: appended, selected there, the target's own
  // selection cleared first.
  dlg->lstAssignList->item(0)->setSelected(true);
  Select(dlg->lstUnAssignList, {3, 1});
  dlg->btnSelectOne->click();
  EXPECT_EQ(Entries(dlg->lstUnAssignList), (QStringList{"u1", "u3"}));
  EXPECT_EQ(Entries(dlg->lstAssignList), (QStringList{"u5", "u2", "u4"}));
  EXPECT_EQ(Selected(dlg->lstAssignList), (QStringList{"u2", "u4"}));

  // Up and down act on the list that last had the focus, within its ends.
  dlg->lstAssignList->setFocus();
  dlg->lstAssignList->setCurrentRow(2);
  dlg->btnMoveUp->click();
  dlg->btnMoveUp->click();
  dlg->btnMoveUp->click();
  EXPECT_EQ(Entries(dlg->lstAssignList), (QStringList{"u4", "u5", "u2"}));
  EXPECT_EQ(dlg->LastFocusList(), dlg->lstAssignList);
  dlg->lstUnAssignList->setFocus();
  dlg->lstUnAssignList->setCurrentRow(0);
  dlg->btnMoveDown->click();
  dlg->btnMoveDown->click();
  EXPECT_EQ(Entries(dlg->lstUnAssignList), (QStringList{"u3", "u1"}));
  EXPECT_EQ(Entries(dlg->lstAssignList), (QStringList{"u4", "u5", "u2"}));

  // Selected back to the left, then all to either side.
  Select(dlg->lstAssignList, {1});
  dlg->btnUnSelectOne->click();
  EXPECT_EQ(Entries(dlg->lstUnAssignList), (QStringList{"u3", "u1", "u5"}));
  EXPECT_EQ(Selected(dlg->lstUnAssignList), QStringList{"u5"});
  dlg->btnSelectAll->click();
  EXPECT_EQ(dlg->lstUnAssignList->count(), 0);
  EXPECT_EQ(Entries(dlg->lstAssignList), (QStringList{"u4", "u2", "u3", "u1", "u5"}));
  dlg->btnUnSelectAll->click();
  EXPECT_EQ(dlg->lstAssignList->count(), 0);
  EXPECT_EQ(Entries(dlg->lstUnAssignList), (QStringList{"u4", "u2", "u3", "u1", "u5"}));
}

// A drag's events as the list's viewport receives them at aPos.
bool DragOnto(QListWidget* aTarget, const QMimeData* aData, QPoint aPos) {
  QDragEnterEvent enter(aPos, Qt::MoveAction, aData, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(aTarget->viewport(), &enter);
  QDropEvent drop(QPointF(aPos), Qt::MoveAction, aData, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(aTarget->viewport(), &drop);
  return enter.isAccepted() && drop.isAccepted();
}

TEST_F(MultiPicker, DropsInsertAtTheEntryUnderTheMouseAndComeOnlyFromTheOtherList) {
  dlg->SelList = "s1|s2|s3";
  dlg->CodeList = "c1|c2|c3|c4";
  dlg->UnPackSelList();
  dlg->UnPackUnSelList();
  // c1 and c3 dropped on s2: in their order, before s2.
  Select(dlg->lstUnAssignList, {2, 0});
  const std::unique_ptr<QMimeData> fromCandidates(TfrmMultiCodeSelect::DragData(dlg->lstUnAssignList));
  const QPoint onS2 = dlg->lstAssignList->visualItemRect(dlg->lstAssignList->item(1)).center();
  EXPECT_TRUE(DragOnto(dlg->lstAssignList, fromCandidates.get(), onS2));
  EXPECT_EQ(Entries(dlg->lstAssignList), (QStringList{"s1", "c1", "c3", "s2", "s3"}));
  EXPECT_EQ(Entries(dlg->lstUnAssignList), (QStringList{"c2", "c4"}));

  // Below the last entry: appended.
  Select(dlg->lstUnAssignList, {1});
  const QPoint belowLast(5, dlg->lstAssignList->viewport()->height() - 2);
  EXPECT_TRUE(DragOnto(dlg->lstAssignList, fromCandidates.get(), belowLast));
  EXPECT_EQ(Entries(dlg->lstAssignList), (QStringList{"s1", "c1", "c3", "s2", "s3", "c4"}));

  // A drop from the same list, from another picker or from elsewhere is
  // refused and changes nothing.
  TfrmMultiCodeSelect other(akEdit);
  const std::unique_ptr<const QMimeData> fromItself(TfrmMultiCodeSelect::DragData(dlg->lstAssignList));
  const std::unique_ptr<const QMimeData> fromOther(TfrmMultiCodeSelect::DragData(other.lstUnAssignList));
  QMimeData text;
  text.setText(QStringLiteral("c2"));
  Select(dlg->lstUnAssignList, {0});
  Select(dlg->lstAssignList, {0});
  for (const QMimeData* refused : {fromItself.get(), fromOther.get(), static_cast<const QMimeData*>(&text)})
    EXPECT_FALSE(DragOnto(dlg->lstAssignList, refused, onS2));
  EXPECT_EQ(Entries(dlg->lstAssignList), (QStringList{"s1", "c1", "c3", "s2", "s3", "c4"}));
  EXPECT_EQ(Entries(dlg->lstUnAssignList), QStringList{"c2"});

  // And back the other way.
  const std::unique_ptr<QMimeData> fromChosen(TfrmMultiCodeSelect::DragData(dlg->lstAssignList));
  Select(dlg->lstAssignList, {5, 0});
  const QPoint onC2 = dlg->lstUnAssignList->visualItemRect(dlg->lstUnAssignList->item(0)).center();
  EXPECT_TRUE(DragOnto(dlg->lstUnAssignList, fromChosen.get(), onC2));
  EXPECT_EQ(Entries(dlg->lstUnAssignList), (QStringList{"s1", "c4", "c2"}));
}

TEST_F(CodeSelectTest, ConfirmedChoiceComesBackJoinedInListOrder) {
  OnNextModalOf("TfrmMultiCodeSelect", [&](QWidget* w) {
    auto* dlg = qobject_cast<TfrmMultiCodeSelect*>(w);
    EXPECT_EQ(dlg->size(), QSize(692, 416));
    dlg->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(dlg));
    Select(dlg->lstUnAssignList, {1});
    dlg->btnSelectOne->click();
    dlg->lstAssignList->setFocus();
    dlg->lstAssignList->setCurrentRow(1);
    dlg->btnMoveUp->click();
    dlg->DataChanged = true;
    dlg->btnSave->click();
    EXPECT_FALSE(dlg->DataChanged);
  });
  std::string chosen = "角色甲";
  EXPECT_EQ(LoadMultiCodeSelect(akEdit, 3, "角色甲|角色乙|角色丙", chosen), 0);
  EXPECT_EQ(chosen, "角色丙|角色甲");
  EXPECT_EQ(frmMultiCodeSelect, nullptr);
}

} // namespace
