// The grid display schemes: their settings file, the default scheme and the
// two dialogs, on the offscreen platform with a program directory per test.
#include "KyFormError.h"
#include "KyFormGridColumnSet.h"
#include "KyFormGridSchemeNameEdit.h"
#include "KyFormInformation.h"
#include "KyFormQuestion.h"
#include "KyGridColumnSet.h"
#include "KyGridColumnsSetFile.h"
#include "KyGuiTestSupport.h"
#include "NextGrid.h"
#include "RzCheckList.h"
#include "RzComboBox.h"
#include "RzEdit.h"

#include "KyError.h"

#include <QCheckBox>
#include <QHeaderView>
#include <QPushButton>
#include <QToolButton>

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The whole file as raw bytes, used to check the stored form and that a file stayed unchanged.
std::string ReadBytes(const std::string& aFile) {
  std::ifstream in(aFile, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The field name is F_ plus the column name, matching the grid columns built in SetUp.
TGridColumnInfo Info(const char* aName, int aOrder, int aWidth, bool aVisible, int aTitle = 0, int aData = 0) {
  return {aName, std::string("F_") + aName, aOrder, aWidth, aVisible, aTitle, aData};
}

// A grid of the columns c0..c5; c5 is always hidden.
class SchemeTest : public kytest::AppDirTest {
protected:
  void SetUp() override {
    AppDirTest::SetUp();
    // Columns get widths 60..65 and their own captions; only c5 is AlwaysHide.
    for (int i = 0; i < 6; ++i) {
      TNxColumn c;
      c.Name = QStringLiteral("c%1").arg(i);
      c.FieldName = QStringLiteral("F_c%1").arg(i);
      c.Header.Caption = QStringLiteral("列%1").arg(i);
      c.Width = 60 + i;
      c.AlwaysHide = i == 5;
      Grid.AddColumn(c);
    }
  }

  // Column names in display order, visible ones only.
  std::vector<std::string> Shown() const {
    std::vector<std::string> names;
    for (int v = 0; v < Grid.ColumnCount(); ++v) {
      // logicalIndex(v) maps display position v back to a column index.
      const int i = Grid.horizontalHeader()->logicalIndex(v);
      if (!Grid.isColumnHidden(i)) names.push_back(Grid.Column(i).Name.toStdString());
    }
    return names;
  }

  std::string File() const { return ky::GridColumnsSetFileName(); }

  // Declared before Grid so the application exists when the grid is constructed, since members are
  // initialised in declaration order.
  QApplication* FApp = kytest::App(); // before the grid
  TNextGrid Grid;
};

using Names = std::vector<std::string>;

TEST_F(SchemeTest, FormsAndGridsShareOneEncryptedFile) {
  ky::GridSchemes a{"甲", {{"甲", {Info("c1", 0, 90, true, 2, 1)}}, {"乙", {Info("c0", 0, 50, false)}}}};
  ky::GridSchemes b{"", {{"only", {Info("c3", 0, 40, true)}}}};
  ky::WriteGridSchemes(File(), "KyFormOne", "grdList", a);
  ky::WriteGridSchemes(File(), "KyFormOne", "grdDetail", b);
  ky::WriteGridSchemes(File(), "KyFormTwo", "grdList", b);
  // Rewriting one grid keeps the others.
  a.Schemes.pop_back();
  ky::WriteGridSchemes(File(), "KyFormOne", "grdList", a);

  const std::string bytes = ReadBytes(File());
  // The plain word Scheme must not appear in the stored bytes.
  EXPECT_EQ(bytes.find("Scheme"), std::string::npos) << "the file is stored in clear";
  EXPECT_FALSE(fs::exists(File() + ".NotEncrypt"));
  // Only the settings file itself may remain in the directory.
  for (const auto& entry : fs::directory_iterator(fs::path(File()).parent_path()))
    EXPECT_EQ(entry.path().filename(), "KyGridColumnsSet.xml") << "a temporary file was left behind";

  const ky::GridSchemes one = ky::ParseGridSchemes(ky::ReadGridSchemesXML(File(), "KyFormOne", "grdList"));
  ASSERT_EQ(one.Schemes.size(), 1u);
  EXPECT_EQ(one.DefaultScheme, "甲");
  const TGridColumnInfo& c = one.Schemes[0].Columns.at(0);
  EXPECT_EQ((std::tuple(c.ColumnName, c.FieldName, c.Width, c.Visible, c.TitleAlign, c.DataAlign)),
            std::tuple(std::string("c1"), std::string("F_c1"), 90, true, 2, 1));
  for (const char* form : {"KyFormOne", "KyFormTwo"}) {
    const std::string grid = form == std::string("KyFormOne") ? "grdDetail" : "grdList";
    const ky::GridSchemes other = ky::ParseGridSchemes(ky::ReadGridSchemesXML(File(), form, grid));
    ASSERT_EQ(other.Schemes.size(), 1u) << form;
    EXPECT_EQ(other.Schemes[0].Name, "only");
  }
  std::string xml, error;
  // A grid with no element is 0 with empty markup, not an error.
  EXPECT_EQ(KyGetGridColumnsSetXML("KyFormTwo", "grdNone", xml, error), 0);
  EXPECT_EQ(xml, "");
  // Names that cannot be element names are refused, never written.
  EXPECT_THROW(ky::WriteGridSchemes(File(), "../x", "grdList", b), ky::Error);
  // A name with a space makes the reader throw, which KyGetGridColumnsSetXML catches and returns
  // as -1.
  EXPECT_EQ(KyGetGridColumnsSetXML("Ky Form", "grdList", xml, error), -1);
}

TEST_F(SchemeTest, ValuesTheFileCannotMeanAreReadLeniently) {
  // First column: Order "zz" gives 0, Width -5 gives 0, lower-case "true" hides, TitleAlign 7
  // gives 0. Second column: Width 99999999 is clamped to 32767 and TitleAlign -1 gives 0.
  const ky::GridSchemes s = ky::ParseGridSchemes(
      "<g DefaultScheme=\"x\"><Scheme Name=\"x\">"
      "<Column Name=\"a\" Order=\"zz\" Width=\"-5\" Visible=\"true\" TitleAlign=\"7\" DataAlign=\"2\"/>"
      "<Column Name=\"b\" Order=\"3\" Width=\"99999999\" Visible=\"True\" TitleAlign=\"-1\"/>"
      "</Scheme></g>");
  const auto& c = s.Schemes.at(0).Columns;
  ASSERT_EQ(c.size(), 2u);
  EXPECT_EQ((std::tuple(c[0].Order, c[0].Width, c[0].Visible, c[0].TitleAlign, c[0].DataAlign)),
            std::tuple(0, 0, false, 0, 2));
  EXPECT_EQ((std::tuple(c[1].Order, c[1].Width, c[1].Visible, c[1].TitleAlign)), std::tuple(3, 32767, true, 0));
  // Unterminated markup is rejected.
  EXPECT_THROW(ky::ParseGridSchemes("<g><Scheme"), ky::Error);
}

TEST_F(SchemeTest, DefaultSchemeShowsItsKnownColumnsInItsOrderAndNeverAnAlwaysHiddenOne) {
  // c5 is always hidden, "gone" is no column of the grid; the file's Order
  // (not the document order) decides.
  ky::WriteGridSchemes(File(), "KyFormOne", "grdList",
                       {"main",
                        {{"other", {Info("c0", 0, 10, true)}},
                         {"main",
                          {Info("c4", 1, 111, true, 1, 2), Info("gone", 2, 50, true), Info("c2", 0, 77, true),
                           Info("c5", 3, 50, true), Info("c1", 4, 50, false)}}}});
  // Sorted by Order the entries are c2, c4, gone (skipped), c5 (stays hidden) and c1 (hidden), so
  // only c2 then c4 show; c0 and c3 are hidden because no entry names them.
  EXPECT_EQ(KyLoadGridColumnDefaultSet("KyFormOne", "grdList", Grid), 0);
  EXPECT_EQ(Shown(), (Names{"c2", "c4"}));
  // c4 takes its width 111 and both alignments from the scheme.
  EXPECT_EQ(Grid.columnWidth(4), 111);
  EXPECT_EQ(Grid.Column(4).Header.Alignment, 1);
  EXPECT_EQ(Grid.Column(4).Alignment, 2);
  EXPECT_TRUE(Grid.isColumnHidden(5));

  // Another grid of the same form has no scheme: nothing changes.
  TNextGrid other;
  // A copy of c0 made visible, so that any change would show.
  TNxColumn shown = Grid.Column(0);
  shown.Visible = true;
  other.AddColumn(shown);
  EXPECT_EQ(KyLoadGridColumnDefaultSet("KyFormOne", "grdDetail", other), 0);
  EXPECT_FALSE(other.isColumnHidden(0));
}

TEST_F(SchemeTest, UndecryptableFileIsReportedAndNeverOverwritten) {
  fs::create_directories(fs::path(File()).parent_path());
  // Bytes that are no cipher text; the file must still hold exactly these at the end.
  const std::string garbage = "\x01\x02 not a cipher text of ours \xff\xfe\x7f and more bytes";
  std::ofstream(File(), std::ios::binary) << garbage;

  std::string xml, error;
  EXPECT_EQ(KyGetGridColumnsSetXML("KyFormOne", "grdList", xml, error), -1);
  EXPECT_EQ(error, "表格配置文件解密出错！");
  // The write throws before touching the file.
  EXPECT_THROW(ky::WriteGridSchemes(File(), "KyFormOne", "grdList", {"", {}}), ky::Error);

  std::string shown;
  // Answers the error dialog that KyLoadGridColumnDefaultSet shows, recording its message and
  // detail.
  kytest::OnNextModalOf("TfrmError", [&](QWidget* w) {
    auto* e = static_cast<TfrmError*>(w);
    shown = (e->Message + "|" + e->Detail).toStdString();
    e->btnOK->click();
  });
  EXPECT_EQ(KyLoadGridColumnDefaultSet("KyFormOne", "grdList", Grid), -1);
  EXPECT_EQ(shown, "加载表格显示列默认设置出错！|表格配置文件解密出错！");

  // The dialog cannot start on it either, and saving from it is never tried.
  kytest::OnNextModalOf("TfrmError", [&](QWidget* w) {
    auto* e = static_cast<TfrmError*>(w);
    shown = (e->Message + "|" + e->Detail).toStdString();
    e->btnOK->click();
  });
  EXPECT_EQ(KyLoadGridColumnSet("KyFormOne", "grdList", Grid), -1);
  // The dialog's error names its own start-up failure, with the decryption message as the reason.
  EXPECT_EQ(shown, "初始化显示列设置窗体出错！|加载显示列配置信息出错！错误原因：表格配置文件解密出错！");
  // Neither path changed the file.
  EXPECT_EQ(ReadBytes(File()), garbage);
}

// Names the next name dialog aName (typed over what it shows) and confirms.
void AnswerName(const QString& aName) {
  // aName is captured by value because the handler runs after AnswerName has returned.
  kytest::OnNextModalOf("TfrmGridSchemeNameEdit", [aName](QWidget* w) {
    auto* d = static_cast<TfrmGridSchemeNameEdit*>(w);
    d->edtSchemeName->setText(aName);
    d->btnOK->click();
  });
}

std::vector<std::string> Listed(const TfrmGridColumnSet& d) {
  std::vector<std::string> names;
  // Hidden entries get a trailing minus, for example c1-.
  for (const TGridColumnInfo& e : d.Entries()) names.push_back(e.ColumnName + (e.Visible ? "" : "-"));
  return names;
}

TEST_F(SchemeTest, SchemeDialogSavesSelectsDeletesAndAppliesOnOK) {
  std::vector<std::string> seen;
  kytest::OnNextModalOf("TfrmGridColumnSet", [&](QWidget* w) {
    auto& d = *static_cast<TfrmGridColumnSet*>(w);
    seen = Listed(d); // the always hidden c5 is never offered
    // No file yet, so the scheme list starts empty.
    EXPECT_EQ(d.cbbSchemeList->count(), 0);
    EXPECT_EQ(d.edtWidth->text(), "60");

    // c2 moved to the top, 180 wide, centred title; c1 unticked.
    d.cklColumnList->setCurrentRow(2);
    d.tbnMoveUp->click();
    d.tbnMoveUp->click();
    EXPECT_EQ(d.cklColumnList->currentRow(), 0);
    d.edtWidth->setText("180");
    d.cbbTitleAlign->setCurrentIndex(2);
    // After the moves the rows are c2, c0, c1, c3, c4, so row 2 is now c1.
    d.cklColumnList->SetChecked(2, false);
    d.chkDefault->setChecked(true);
    // The padded name comes back trimmed from the name dialog.
    AnswerName(QStringLiteral("  日常  "));
    d.btnSave->click();
    EXPECT_EQ(d.cbbSchemeList->currentText(), "日常");

    // A second scheme with everything shown, then the first chosen again.
    d.chkDefault->setChecked(false);
    d.tbnSel->click();
    d.cbbSchemeList->setCurrentIndex(-1);
    AnswerName(QStringLiteral("全部"));
    d.btnSave->click();
    // Saving the second scheme with the default box unticked leaves the first one as default.
    EXPECT_EQ(d.Schemes().DefaultScheme, "日常");
    d.cbbSchemeList->setCurrentIndex(0);
    d.cbbSchemeListChange();
    EXPECT_TRUE(d.chkDefault->isChecked());
    // Choosing the first scheme again restores its order and the unticked c1.
    EXPECT_EQ(Listed(d), (Names{"c2", "c0", "c1-", "c3", "c4"}));
    d.cklColumnList->setCurrentRow(0);
    EXPECT_EQ(d.edtWidth->text(), "180");
    EXPECT_EQ(d.cbbTitleAlign->currentIndex(), 2);

    // Deleting "全部" after a "no" keeps it, after a "yes" removes it.
    d.cbbSchemeList->setCurrentIndex(1);
    std::string asked;
    // The first pass answers No and the second answers Yes.
    for (const bool yes : {false, true}) {
      kytest::OnNextModalOf("TfrmQuestion", [yes, &asked](QWidget* q) {
        auto* question = static_cast<TfrmQuestion*>(q);
        asked = question->Message.toStdString();
        (yes ? question->btnYes : question->btnNo)->click();
      });
      d.btnDelete->click();
      EXPECT_EQ(d.cbbSchemeList->count(), yes ? 1 : 2);
    }
    EXPECT_EQ(asked, "您确定要删除名称为[全部]的显示方案吗？");
    EXPECT_EQ(d.cbbSchemeList->count(), 1);
    EXPECT_EQ(d.cbbSchemeList->currentText(), "日常");

    // The width field takes at most 999.
    d.cklColumnList->setCurrentRow(1);
    d.edtWidth->setText("1,500");
    EXPECT_EQ(d.Entries()[1].Width, 999);
    // Row 1 is c0, so c0 keeps width 70 when OK is pressed.
    d.edtWidth->setText("70");
    d.btnOK->click();
  });
  ASSERT_EQ(KyLoadGridColumnSet("KyFormOne", "grdList", Grid), 0);
  // c5 is absent, and every offered column starts ticked.
  EXPECT_EQ(seen, (Names{"c0", "c1", "c2", "c3", "c4"}));
  // c1 was unticked and c2 moved to the front.
  EXPECT_EQ(Shown(), (Names{"c2", "c0", "c3", "c4"}));
  EXPECT_EQ(Grid.columnWidth(2), 180);
  EXPECT_EQ(Grid.Column(2).Header.Alignment, 2);
  EXPECT_EQ(Grid.columnWidth(0), 70);

  // OK with the default box saved the layout as "日常": a fresh grid of the
  // form is shown with it; "全部" is gone from the file.
  const ky::GridSchemes saved = ky::ParseGridSchemes(ky::ReadGridSchemesXML(File(), "KyFormOne", "grdList"));
  ASSERT_EQ(saved.Schemes.size(), 1u);
  EXPECT_EQ(saved.DefaultScheme, "日常");
  // Every column is reset to its original place, visible and 60 wide, so the reload has something
  // to change.
  for (int i = 0; i < Grid.ColumnCount(); ++i) {
    TNxColumn c = Grid.Column(i);
    c.Position = i;
    c.Visible = true;
    c.Width = 60;
    Grid.SetColumn(i, c);
  }
  ASSERT_EQ(KyLoadGridColumnDefaultSet("KyFormOne", "grdList", Grid), 0);
  EXPECT_EQ(Shown(), (Names{"c2", "c0", "c3", "c4"}));
  // c0's 70 was set after the last save, so it reached the file only through OK.
  EXPECT_EQ(Grid.columnWidth(0), 70);
}

TEST_F(SchemeTest, CancelChangesNeitherGridNorFile) {
  kytest::OnNextModalOf("TfrmGridColumnSet", [&](QWidget* w) {
    auto& d = *static_cast<TfrmGridColumnSet*>(w);
    // The ticks are changed inside the dialog, then the dialog is cancelled.
    d.tbnUnSel->click();
    d.btnCancel->click();
  });
  EXPECT_EQ(KyLoadGridColumnSet("KyFormOne", "grdList", Grid), -1);
  EXPECT_EQ(Shown(), (Names{"c0", "c1", "c2", "c3", "c4"}));
  // Opening and cancelling the dialog creates no file.
  EXPECT_FALSE(fs::exists(File()));
}

TEST_F(SchemeTest, NameDialogRefusesABlankNameAndTrimsTheAnswer) {
  std::string refused;
  kytest::OnNextModalOf("TfrmGridSchemeNameEdit", [&](QWidget* w) {
    auto* d = static_cast<TfrmGridSchemeNameEdit*>(w);
    EXPECT_EQ(d->edtSchemeName->text(), "旧名");
    d->edtSchemeName->setText("   ");
    // Registered before the first OK so that it answers the refusal; inside it the dialog is still
    // open and is given a valid name.
    kytest::OnNextModalOf("TfrmInformation", [&, d](QWidget* info) {
      refused = static_cast<TfrmInformation*>(info)->Message.toStdString();
      static_cast<TfrmInformation*>(info)->btnOK->click();
      EXPECT_TRUE(d->isVisible());
      d->edtSchemeName->setText(" 新名 ");
      d->btnOK->click();
    });
    // A blank name on OK is refused with an information message.
    d->btnOK->click();
  });
  std::string name = "旧名";
  EXPECT_EQ(LoadGridSchemeNameEdit(name), 0);
  EXPECT_EQ(name, "新名");
  EXPECT_EQ(refused, "方案名称不能为空！");

  kytest::OnNextModalOf("TfrmGridSchemeNameEdit",
                        [](QWidget* w) { static_cast<TfrmGridSchemeNameEdit*>(w)->btnCancel->click(); });
  // Cancel returns -1 and leaves name at the last confirmed value.
  EXPECT_EQ(LoadGridSchemeNameEdit(name), -1);
  EXPECT_EQ(name, "新名");
}

} // namespace
