// The form data (saved, loaded into another instance of the form, fetched
// from the bank's file service, handed with a submitted trade from the entry
// clerk's installation to a reviewer's) and the form settings applied to a form.
#include "KyFormDataTestForm.h"
#include "KyGuiTestSupport.h"

#include "KyArchive.h"
#include "KyControlPlacement.h"
#include "KyCommTestSupport.h"
#include "KyEncryption.h"
#include "KyEnvelope.h"
#include "KyFileTransfer.h"
#include "KyFormModuleBase.h"
#include "KyFormSet.h"
#include "KySettingsFile.h"
#include "KyShareUnit.h"
#include "KyStrQuery.h"
#include "KySysConfig.h"
#include "KySysPath.h"
#include "KyUserEncryptRule.h"
#include "KyXMLDoc.h"

#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <QPlainTextEdit>

#include <fstream>
#include <memory>

using namespace kytest;

namespace {

// Puts a value into every kind of control, with the hard cases included. These are quotes and
// XML-special characters in cbbPurpose and the grid, a newline in the memo and a leap day. They
// also cover disabled edtBank and lstBank, the second radio button checked, nested tree nodes with
// image indices and a negative grid number. Together they exercise escaping, ordering and enabled
// states in the round trip.
void Fill(FormDataTestForm& f) {
  f.edtAccNo->setText(QStringLiteral("中国银行北京分行"));
  f.edtAccNo->SetValue(QStringLiteral("6222001"));
  f.edtBank->setText(QStringLiteral("工商银行"));
  f.edtBank->SetValue(QStringLiteral("102"));
  f.edtBank->setEnabled(false);
  f.edtAmount->SetValue(1234567.5);
  f.edtPass->SetValue(QStringLiteral("k1"));
  // The password is set apart from the value. The save test checks that "secret" is absent from
  // the file and that the loaded edit's password length is 0.
  f.edtPass->SetPassWord("secret");
  f.cbbCurr->AddItemValue(QStringLiteral("人民币"), QStringLiteral("01"));
  f.cbbCurr->AddItemValue(QStringLiteral("美元"), QStringLiteral("14"));
  f.cbbCurr->setCurrentIndex(1);
  f.cbbPurpose->AddItemValue(QStringLiteral("工资"), QStringLiteral("A"));
  // Matches no item of the list; the quotes, <, & and > must come back unchanged after being
  // written as XML.
  f.cbbPurpose->setEditText(QStringLiteral("差旅费 \"<&>\""));
  f.dtpDate->setDate(QDate(2024, 2, 29));
  f.dteTime->setTime(QTime(13, 45, 7));
  f.chkUrgent->setChecked(true);
  f.rdoB->setChecked(true);
  f.memNote->SetText(QStringLiteral("第一行\n第二行"));
  f.redRemark->SetText(QStringLiteral("备注"));
  QTreeWidgetItem* head = f.tvOrgan->AddNode(nullptr, QStringLiteral("总行"));
  TRzTreeView::SetImageIndex(head, 3);
  TRzTreeView::SetSelectedIndex(head, 4);
  f.tvOrgan->AddNode(f.tvOrgan->AddNode(head, QStringLiteral("分行")), QStringLiteral("支行"));
  f.tvOrgan->AddNode(nullptr, QStringLiteral("其他"));
  QTreeWidgetItem* all = f.ctRights->AddNode(nullptr, QStringLiteral("查询"));
  // The child gets check state 2 and the parent 1; Tree reports them as c2 and c1.
  TRzCheckTree::SetCheckStateIndex(f.ctRights->AddNode(all, QStringLiteral("明细")), 2);
  TRzCheckTree::SetCheckStateIndex(all, 1);
  f.cdsAccount->AddCode(QStringLiteral("6222001"), QStringLiteral("基本户"));
  f.cdsAccount->AddCode(QStringLiteral("6222002"), QStringLiteral("一般户"));
  f.cdsAccount->SetValue(QStringLiteral("6222002"));
  f.lstBank->AddItemValue(QStringLiteral("工商银行"), QStringLiteral("102"));
  f.lstBank->AddItemValue(QStringLiteral("农业银行"), QStringLiteral("103"));
  f.lstBank->setEnabled(false);
  f.chlRight->AddCheckItem(QStringLiteral("查询"), QStringLiteral("Q"), true);
  f.chlRight->AddCheckItem(QStringLiteral("录入"), QStringLiteral("E"), false);
  f.grdList->AddRow(2);
  f.grdList->SetCellText(0, 0, QStringLiteral("甲公司"));
  f.grdList->SetCellValue(0, 1, 1500.25);
  f.grdList->SetCellText(1, 0, QStringLiteral("乙 \"公司\""));
  f.grdList->SetCellValue(1, 1, -3);
}

// Flattens the grid row by row, each cell's text followed by ';'. Two rows of two columns give
// four entries, so a lost row or a shifted cell changes the string.
QString Rows(const TNextGrid* g) {
  QString out;
  for (int r = 0; r < g->RowCount(); ++r)
    for (int c = 0; c < g->ColumnCount(); ++c) out += g->CellText(r, c) + QLatin1Char(';');
  return out;
}

// Renders the subtree depth-first as nested parentheses. For example, 总行 with image 3 and selected
// index 4 opens "(总行 3 4" and closes only after its children, so both order and nesting are
// compared.
QString Tree(const QTreeWidgetItem* aParent, bool aChecks) {
  QString out;
  for (int i = 0; i < aParent->childCount(); ++i) {
    const QTreeWidgetItem* n = aParent->child(i);
    out += QStringLiteral("(%1 %2 %3").arg(n->text(0)).arg(TRzTreeView::ImageIndex(n)).arg(TRzTreeView::SelectedIndex(n));
    if (aChecks) out += QStringLiteral(" c%1").arg(TRzCheckTree::CheckStateIndex(n));
    out += Tree(n, aChecks) + QLatin1Char(')');
  }
  return out;
}

// Writes each item as text=value; so an item gained, lost or reordered changes the string.
QString Items(const TRzComboBox* c) {
  QString out;
  for (int i = 0; i < c->count(); ++i) out += c->itemText(i) + QLatin1Char('=') + c->ItemValue(i) + QLatin1Char(';');
  return out;
}

// Everything the form data carries, control by control.
std::map<std::string, QString> Snapshot(const FormDataTestForm& f) {
  // Appends " on" or " off", so a control whose enabled state is lost in the file fails the
  // comparison.
  const auto en = [](const QWidget* w) { return w->isEnabled() ? QStringLiteral(" on") : QStringLiteral(" off"); };
  // The map is ordered by key, so a failed comparison names the differing controls. edtPass is
  // compared by its value only, since the loaded edit is expected to have no password. The radio
  // buttons are compared as one pair of checked flags.
  return {
      {"edtAccNo", f.edtAccNo->Value() + '|' + f.edtAccNo->text() + en(f.edtAccNo)},
      {"edtBank", f.edtBank->Value() + '|' + f.edtBank->text() + en(f.edtBank)},
      {"edtAmount", QString::number(f.edtAmount->Value()) + '|' + f.edtAmount->text() + en(f.edtAmount)},
      {"edtPass", f.edtPass->Value() + en(f.edtPass)},
      {"cbbCurr", Items(f.cbbCurr) + QString::number(f.cbbCurr->currentIndex()) + en(f.cbbCurr)},
      {"cbbPurpose", Items(f.cbbPurpose) + f.cbbPurpose->currentText() + en(f.cbbPurpose)},
      {"dtpDate", f.dtpDate->date().toString(Qt::ISODate) + en(f.dtpDate)},
      {"dteTime", f.dteTime->time().toString(Qt::ISODate) + en(f.dteTime)},
      {"chkUrgent", QString::number(f.chkUrgent->isChecked()) + en(f.chkUrgent)},
      {"rdo", QString::number(f.rdoA->isChecked()) + QString::number(f.rdoB->isChecked())},
      {"memNote", f.memNote->Text() + en(f.memNote)},
      {"redRemark", f.redRemark->Text() + en(f.redRemark)},
      {"tvOrgan", Tree(f.tvOrgan->invisibleRootItem(), false) + en(f.tvOrgan)},
      {"ctRights", Tree(f.ctRights->invisibleRootItem(), true) + en(f.ctRights)},
      {"grdList", Rows(f.grdList) + en(f.grdList)},
      {"cdsAccount", (f.cdsAccount->Codes() + f.cdsAccount->Names()).join(',') + '|' + f.cdsAccount->Text() + '|' +
                         f.cdsAccount->Value() + en(f.cdsAccount)},
      {"lstBank", f.lstBank->Items().join(',') + '|' + f.lstBank->Values().join(',') + en(f.lstBank)},
      {"chlRight", f.chlRight->Items().join(',') + '|' + f.chlRight->CheckedValues().join(',') + en(f.chlRight)},
  };
}

class FormDataTest : public AppDirTest {
protected:
  void SetUp() override {
    AppDirTest::SetUp();
    savedConfig = gKySysConfig;
    config = std::make_unique<TKySysConfig>();
    config->SetServerHost("127.0.0.1");
    config->SetCorpCode("C001");
    // The global points at the object the fixture owns. TearDown puts savedConfig back before the
    // fixture and its config are destroyed.
    gKySysConfig = config.get();
  }
  void TearDown() override {
    gKySysConfig = savedConfig;
    AppDirTest::TearDown();
  }

  // Returns the name as the save left it: this overload takes aName by reference and may append
  // ".xml" to it.
  std::string Save(FormDataTestForm& f, std::string aName) {
    std::string error;
    EXPECT_EQ(KySaveFormDataToXML(&f, aName, error, true), 0) << error;
    return aName;
  }

  std::unique_ptr<TKySysConfig> config;
  TKySysConfig* savedConfig = nullptr;
};

TEST_F(FormDataTest, SavedFormComesBackWholeInAnotherInstanceAndTheFileIsDeleted) {
  FormDataTestForm entry;
  Fill(entry);
  // The bare name comes back with ".xml" appended.
  EXPECT_EQ(Save(entry, "T0001"), "T0001.xml");
  const fs::path file = KyGetTempPath() + "T0001.xml";
  ASSERT_TRUE(fs::exists(file));
  // The password itself never reaches the file.
  std::ifstream in(file, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(bytes.find("secret"), std::string::npos);
  // The header declares gb2312 as the file's encoding.
  EXPECT_NE(bytes.find("encoding=\"gb2312\""), std::string::npos);

  // A second instance under another name: components are matched by name, not by instance, so the
  // file fits it.
  FormDataTestForm review(QStringLiteral("frmFormData_1"));
  std::string error;
  // aShowProgress and aProgressInForm are both true here, so the progress window is shown over the
  // review form.
  ASSERT_EQ(KyLoadFormDataFromXML(&review, "T0001", error, "", true, true), 0) << error;
  EXPECT_EQ(Snapshot(review), Snapshot(entry));
  EXPECT_EQ(review.edtPass->PassLength(), 0);
  EXPECT_EQ(review.grdList->CellValue(0, 1), 1500.25);
  // After the load, the grid's current row is the first one.
  EXPECT_EQ(review.grdList->currentIndex().row(), 0);
  // The load deletes the file it read.
  EXPECT_FALSE(fs::exists(file));
}

// 1500 entries are saved but only the first 1000 codes and names come back. The selected value
// 100007, at index 7, lies within them and survives.
TEST_F(FormDataTest, ACodeSelectorKeepsItsFirstThousandEntries) {
  FormDataTestForm entry;
  QStringList codes, names;
  for (int i = 0; i < 1500; ++i) {
    codes << QString::number(100000 + i);
    names << QStringLiteral("账户%1").arg(i);
  }
  entry.cdsAccount->SetLists(codes, names);
  entry.cdsAccount->SetValue(QStringLiteral("100007"));
  Save(entry, "T0005");
  FormDataTestForm review(QStringLiteral("frmFormData_5"));
  std::string error;
  ASSERT_EQ(KyLoadFormDataFromXML(&review, "T0005", error), 0) << error;
  EXPECT_EQ(review.cdsAccount->Codes(), codes.mid(0, 1000));
  EXPECT_EQ(review.cdsAccount->Names(), names.mid(0, 1000));
  EXPECT_EQ(review.cdsAccount->Value(), QStringLiteral("100007"));
}

TEST_F(FormDataTest, FileNamesTakeXmlOnceWhateverItsCase) {
  FormDataTestForm f;
  // "abc.XML" keeps its upper-case extension and gets no second ".xml".
  EXPECT_EQ(Save(f, "abc.XML"), "abc.XML");
  EXPECT_TRUE(fs::exists(KyGetTempPath() + "abc.XML"));
  // Without an extension, "abc" becomes "abc.xml".
  EXPECT_EQ(Save(f, "abc"), "abc.xml");
}

TEST_F(FormDataTest, SkippedAndMissingComponentsAreLeftAlone) {
  FormDataTestForm entry;
  Fill(entry);
  Save(entry, "T0002");
  // The saved file lacks the tree view's element.
  TKyXMLDoc doc;
  doc.LoadFromFile(KyGetTempPath() + "T0002.xml");
  // Removing the element from the root gives a file that has no entry for a component the form
  // does have.
  doc.DeleteChildNode("", "tvOrgan");
  doc.SaveToFile(KyGetTempPath() + "T0002.xml");

  FormDataTestForm review(QStringLiteral("frmFormData_2"));
  review.edtAccNo->setText(QStringLiteral("keep"));
  review.memNote->SetText(QStringLiteral("keep too"));
  review.tvOrgan->AddNode(nullptr, QStringLiteral("own"));
  std::string error;
  // The skip list has spaces around the names and the "|". edtAccNo and memNote keep their own
  // values below, which shows the names are matched once trimmed.
  ASSERT_EQ(KyLoadFormDataFromXML(&review, "T0002", error, " edtAccNo | memNote "), 0) << error;
  EXPECT_EQ(review.edtAccNo->text(), QStringLiteral("keep"));
  EXPECT_EQ(review.memNote->Text(), QStringLiteral("keep too"));
  // The tree view has no element in the file and keeps the node it already had.
  EXPECT_EQ(review.tvOrgan->topLevelItem(0)->text(0), QStringLiteral("own"));
  // A component that is not skipped takes the file's value, even though it was disabled in the
  // saved form.
  EXPECT_EQ(review.edtBank->text(), QStringLiteral("工商银行"));
  // The check tree ends with the single top-level node Fill gave it.
  EXPECT_EQ(review.ctRights->topLevelItemCount(), 1);
}

TEST_F(FormDataTest, NamesThatAreNotPlainAreRefusedAndTouchNothing) {
  // A file beside the temporary directory that a hostile name would reach.
  const fs::path outside = dir / "victim.xml";
  // The file holds the nine bytes "<KyForm/>", which the size check at the end relies on.
  std::ofstream(outside) << "<KyForm/>";
  const std::string absolute = outside.string();
  FormDataTestForm f;
  // The names cover parent-relative paths, an absolute path, a backslash, a blank and an embedded
  // newline.
  for (const std::string& name : std::vector<std::string>{"../victim", "../victim.xml", "Temp/../../victim", absolute, "a\\b", " ",
                                 std::string("a\nb")}) {
    SCOPED_TRACE(name);
    std::string error;
    // Each name is refused by both the load and the save, with the error text starting with the
    // matching prefix.
    EXPECT_EQ(KyLoadFormDataFromXML(&f, name, error), -1);
    EXPECT_EQ(error.rfind("加载XML数据文件出错！错误原因：", 0), 0u) << error;
    // The save takes its name by reference and may change it, so it gets a copy and the loop
    // variable stays as it was.
    std::string saveName = name;
    EXPECT_EQ(KySaveFormDataToXML(&f, saveName, error, false), -1);
    EXPECT_EQ(error.rfind("生成XML数据文件出错！错误原因：", 0), 0u) << error;
    EXPECT_TRUE(fs::exists(outside));
  }
  EXPECT_EQ(fs::file_size(outside), 9u);
}

// Three files that must fail: a root element other than KyForm, a document cut off inside an
// element, and 100000 nested Item0 elements under tvOrgan. In each case no value reaches the form
// and the file is deleted.
TEST_F(FormDataTest, ADamagedFileIsTheLoadErrorAndIsDeleted) {
  std::string deep;
  for (int i = 0; i < 100000; ++i) deep += "<Item0 Text=\"x\">";
  for (int i = 0; i < 100000; ++i) deep += "</Item0>";
  const std::vector<std::string> files = {
      "<ap><edtAccNo Text=\"x\"/></ap>",                    // another document
      "<KyForm><edtAccNo Text=\"x\"/><memNote",            // cut short
      "<KyForm><tvOrgan Enabled=\"True\">" + deep + "</tvOrgan></KyForm>", // nesting beyond any tree
  };
  for (const std::string& text : files) {
    const fs::path file = KyGetTempPath() + "bad.xml";
    std::ofstream(file) << text;
    FormDataTestForm f;
    std::string error;
    EXPECT_EQ(KyLoadFormDataFromXML(&f, "bad", error), -1);
    EXPECT_EQ(error.rfind("加载XML数据文件出错！", 0), 0u) << error;
    EXPECT_TRUE(f.edtAccNo->text().isEmpty());
    EXPECT_FALSE(fs::exists(file));
  }
}

// The form goes away in two ways while the save processes events: a zero-delay timer deletes the
// widget, or the window is closed. Both end with "窗体已关闭！", and the deleted form leaves no file
// behind.
TEST_F(FormDataTest, AFormClosedWhileEventsRunEndsTheSaveWithItsError) {
  auto* f = new FormDataTestForm;
  Fill(*f);
  f->show();
  // The timer can fire only once the save processes events, so aProcessMessages must be true for
  // it to run.
  QTimer::singleShot(0, f, [f] { delete f; });
  std::string name = "T0003", error;
  EXPECT_EQ(KySaveFormDataToXML(f, name, error, true), -1);
  EXPECT_EQ(error, "生成XML数据文件出错！错误原因：窗体已关闭！");
  EXPECT_FALSE(fs::exists(KyGetTempPath() + "T0003.xml"));

  FormDataTestForm g;
  g.show();
  QTimer::singleShot(0, &g, [&g] { g.close(); });
  name = "T0004";
  EXPECT_EQ(KySaveFormDataToXML(&g, name, error, true), -1);
  EXPECT_EQ(error, "生成XML数据文件出错！错误原因：窗体已关闭！");
}

TEST_F(FormDataTest, AFileMissingHereIsFetchedFromTheBanksFileService) {
  // The bank program on ephemeral ports, with a state of its own.
  BankProcess bank(KY_BANKSIM, (dir / "bank").string());
  ASSERT_GT(bank.Port("file"), 0) << "KyBankSim did not report its ports";
  config->SetFilePort(bank.Port("file"));

  // The entry clerk's machine uploads the screen as a submission does ...
  FormDataTestForm entry;
  Fill(entry);
  const std::string name = Save(entry, "R20240101");
  const std::string local = KyGetTempPath() + name;
  // Compressed to name.gz and sent to the remote path, as a submission uploads it. Both local
  // copies are then removed, so the load has to fetch the file.
  ASSERT_TRUE(KyCompressFile(local, local + ".gz"));
  std::string error;
  ASSERT_EQ(KySendFile(KyGetRemotePath() + name + ".gz", local + ".gz", error), 0) << error;
  fs::remove(local);
  fs::remove(local + ".gz");

  // ... and the reviewer's, which has no copy, fetches it.
  FormDataTestForm review(QStringLiteral("frmFormData_3"));
  ASSERT_EQ(KyLoadFormDataFromXML(&review, "R20240101", error, "", true, false), 0) << error;
  EXPECT_EQ(Snapshot(review), Snapshot(entry));
  // Neither the fetched .gz nor the unpacked file remains: the temporary directory is empty.
  EXPECT_TRUE(fs::directory_iterator(KyGetTempPath()) == fs::directory_iterator());

  // A file the bank does not have either is the load error, nothing left.
  EXPECT_EQ(KyLoadFormDataFromXML(&review, "R_unknown", error), -1);
  EXPECT_EQ(error.rfind("加载XML数据文件出错！错误原因：", 0), 0u) << error;
  EXPECT_TRUE(fs::directory_iterator(KyGetTempPath()) == fs::directory_iterator());
}

TEST_F(FormDataTest, EncipheredCopiesDecipherToTheValues) {
  FormDataTestForm f;
  Fill(f);
  ASSERT_TRUE(KyEncryptFormData(&f));
  // Turns a stored cipher back into plain text, so every check compares against the control's
  // value or text.
  const auto plain = [](const QString& c) { return QString::fromStdString(KyDecryptString(c.toStdString())); };
  EXPECT_EQ(plain(f.edtAccNo->EncryptValue()), QStringLiteral("6222001"));
  EXPECT_EQ(plain(f.edtAccNo->EncryptText()), QStringLiteral("中国银行北京分行"));
  // The password's stored copy differs from the password, and it deciphers back to "secret".
  EXPECT_NE(f.edtPass->EncryptText(), QStringLiteral("secret"));
  EXPECT_EQ(plain(f.edtPass->EncryptText()), QStringLiteral("secret"));
  // The amount deciphers as 1234567.5, and the date and time below in ISO form.
  EXPECT_EQ(plain(f.edtAmount->EncryptValue()), QStringLiteral("1234567.5"));
  // cbbCurr keeps one cipher per item: value index 1 is 美元's "14", and item index 0 is the text
  // 人民币.
  EXPECT_EQ(plain(f.cbbCurr->EncryptValues().value(1)), QStringLiteral("14"));
  EXPECT_EQ(plain(f.cbbCurr->EncryptItems().value(0)), QStringLiteral("人民币"));
  EXPECT_EQ(plain(f.memNote->EncryptText()), f.memNote->Text());
  EXPECT_EQ(plain(f.dtpDate->EncryptValue()), QStringLiteral("2024-02-29"));
  EXPECT_EQ(plain(f.dteTime->EncryptValue()), QStringLiteral("13:45:07"));
  EXPECT_EQ(plain(f.cdsAccount->EncryptValue()), QStringLiteral("6222002"));
}

// --- the form settings -----------------------------------------------------

class FormSetTest : public AppDirTest {
protected:
  void SetUp() override {
    AppDirTest::SetUp();
    // gKyFormSet points at the fixture's document for the whole test and is restored in TearDown.
    saved = gKyFormSet;
    gKyFormSet = &settings;
  }
  void TearDown() override {
    gKyFormSet = saved;
    AppDirTest::TearDown();
  }
  // The settings file as the bank delivers it, read as the system reads it.
  void UseSettings(const std::string& aBody) {
    // Wraps aBody in a KyFormSet root with the gb2312 header. It is saved enciphered as
    // KyFormSet.xml in the config directory and loaded back into settings, so every test reads the
    // settings through that round trip.
    TKyXMLDoc doc("<?xml version=\"1.0\" encoding=\"gb2312\"?>\r\n<KyFormSet>" + aBody + "</KyFormSet>");
    const std::string file = KyGetConfigPath() + "KyFormSet.xml";
    ASSERT_TRUE(ky::SaveEncryptedDocument(doc, file));
    ASSERT_TRUE(ky::LoadEncryptedDocument(settings, file));
  }

  TKyXMLDoc settings;
  TKyXMLDoc* saved = nullptr;
};

// Geometry shared by many entries: left 10, top 20, width 100, height 30, visible. Going by the
// anchor checks below, the anchor digits stand for left, top, right and bottom in that order, so
// "1100" means left and top.
const char* const kCommon = R"( Left="10" Top="20" Height="30" Width="100" Anchors="1100" Align="0" Visible="True")";

TEST_F(FormSetTest, SettingsOfTheFormKeyAreApplied) {
  UseSettings(std::string("<frmFormData Height=\"500\" Width=\"700\">") +
              "<lblTitle" + kCommon + " Alignment=\"2\" Caption=\"付款信息\"/>" +
              "<pnlTop Left=\"0\" Top=\"0\" Height=\"40\" Width=\"700\"/>" + // no Visible: hidden
              "<edtAccNo Left=\"10\" Top=\"20\" Height=\"30\" Width=\"100\" Anchors=\"1010\" Visible=\"True\" "
              "MaxLength=\"0\" LimitType=\"1\" LimitText=\"0123456789\" TabOrder=\"3\"/>" +
              "<edtBank" + kCommon + " MaxLength=\"4\" TabOrder=\"0\"/>" +
              "<edtAmount Left=\"10\" Top=\"20\" Height=\"30\" Width=\"100\" Anchors=\"\" Visible=\"True\" DisplayFormat=\"0.000\" AllowBlank=\"TRUE\" BlankValue=\"7\"/>" +
              "<dtpDate Format=\"yyyy/mm/dd\" MinDate=\"2024-01-01\"/>" + // only what is there
              "<dteTime" + kCommon + " Format=\"hh:nn\"/>" +
              "<tabChecks Visible=\"false\"/>" +
              "<memNote" + kCommon + " MaxLength=\"3\" LimitType=\"1\" LimitText=\"abc\"/>" +
              "<redRemark" + kCommon + " MaxLength=\"0\"/>" +
              "<grpInput Caption=\"付款人\"/>" +
              "<clrMark" + kCommon + " LimitType=\"2\" LimitText=\"#\"/>" +
              "<imgLogo Left=\"600\" Top=\"2\" Height=\"99\" Width=\"99\" Anchors=\"0101\" Align=\"0\"/>" +
              "<btnHelp Left=\"500\"/>" + // only what is there
              "<cdsAccount" + kCommon + " MaxLength=\"0\" CodeLimitType=\"1\" CodeLimitText=\"0123456789\"/>" +
              "<chlRight Left=\"1\" Top=\"2\" Height=\"50\" Width=\"60\" Anchors=\"1100\" Align=\"0\"/>" +
              "<grdList Visible=\"False\"><colAmount HeaderCaption=\"交易金额\" FormatMask=\",0.000\" "
              "AlwaysHide=\"TRUE\" Width=\"120\" FooterFormulaKind=\"6\"/><colName FieldName=\"acc_name\"/></grdList>" +
              "</frmFormData>" +
              "<frmOther><edtAccNo Visible=\"False\"/></frmOther>");
  // The instance name frmFormData_7 has the key frmFormData, so it takes that element. The
  // frmOther entry does not touch it.
  FormDataTestForm f(QStringLiteral("frmFormData_7"));
  const QRect pickerBefore = f.dtpDate->geometry();
  const QSize helpSize = f.btnHelp->size();
  KyInitFormSet(&f);

  EXPECT_EQ(f.size(), QSize(700, 500));
  EXPECT_EQ(f.lblTitle->text(), QStringLiteral("付款信息"));
  EXPECT_EQ(f.lblTitle->alignment(), Qt::AlignHCenter | Qt::AlignVCenter);
  EXPECT_EQ(f.lblTitle->geometry(), QRect(10, 20, 100, 30));
  // pnlTop's element has no Visible attribute, and the panel ends up hidden.
  EXPECT_TRUE(f.pnlTop->isHidden());
  EXPECT_FALSE(f.edtAccNo->isHidden());
  EXPECT_EQ(f.edtAccNo->geometry(), QRect(10, 20, 100, 30));
  // Anchors "1010" gives the left and right edges.
  EXPECT_EQ(ky::Anchors(f.edtAccNo), Qt::LeftEdge | Qt::RightEdge);
  // An empty Anchors string gives no edges at all.
  EXPECT_EQ(ky::Anchors(f.edtAmount), Qt::Edges());
  EXPECT_EQ(f.edtAmount->FormatValue(2), QStringLiteral("2.000"));
  EXPECT_TRUE(f.edtAmount->AllowBlank());
  // AllowBlank together with BlankValue 7 leaves the value at 7.
  EXPECT_EQ(f.edtAmount->Value(), 7);
  // dtpDate's element has no position attributes, so its geometry stays as it was.
  EXPECT_EQ(f.dtpDate->geometry(), pickerBefore);
  // The settings' "mm" for months becomes Qt's "MM", and "hh:nn" becomes "HH:mm" below.
  EXPECT_EQ(f.dtpDate->displayFormat(), QStringLiteral("yyyy/MM/dd"));
  EXPECT_EQ(f.dtpDate->minimumDate(), QDate(2024, 1, 1));
  EXPECT_EQ(f.dteTime->displayFormat(), QStringLiteral("HH:mm"));
  // tabChecks, set Visible="false", is the hidden tab at index 1.
  EXPECT_FALSE(f.pgcMain->isTabVisible(1));
  EXPECT_EQ(f.grpInput->title(), QStringLiteral("付款人"));
  EXPECT_EQ(f.clrMark->geometry(), QRect(10, 20, 100, 30));
  EXPECT_EQ(f.clrMark->LimitType(), 2);
  EXPECT_EQ(f.clrMark->LimitText(), QStringLiteral("#"));
  // The 99x99 requested for imgLogo is not applied and the control keeps 32x32. Anchors "0101"
  // gives top and bottom, and with no Visible attribute the control is hidden.
  EXPECT_EQ(f.imgLogo->geometry(), QRect(600, 2, 32, 32)); // a picture keeps its size
  EXPECT_EQ(ky::Anchors(f.imgLogo), Qt::TopEdge | Qt::BottomEdge);
  EXPECT_TRUE(f.imgLogo->isHidden());
  // Only Left is given, so the button moves to x 500 and keeps its y and size.
  EXPECT_EQ(f.btnHelp->geometry(), QRect(QPoint(500, 372), helpSize));
  EXPECT_FALSE(f.btnHelp->isHidden());
  EXPECT_TRUE(f.grdList->isHidden());
  EXPECT_EQ(f.cdsAccount->CodeLimitType(), 1);
  EXPECT_EQ(f.cdsAccount->MaxLength(), 0);
  EXPECT_EQ(f.cdsAccount->geometry(), QRect(10, 20, 100, 30));
  EXPECT_TRUE(f.chlRight->isHidden());
  // Width 60 and Height 50 become the rectangle's width and height.
  EXPECT_EQ(f.chlRight->geometry(), QRect(1, 2, 60, 50));
  // The grid's element carries only Visible and its columns, so its geometry stays as it was.
  EXPECT_EQ(f.grdList->geometry(), QRect(8, 356, 536, 56)); // only what is there
  EXPECT_EQ(f.grdList->Column(1).Header.Caption, QStringLiteral("交易金额"));
  EXPECT_EQ(f.grdList->Column(1).FormatMask, QStringLiteral(",0.000"));
  EXPECT_TRUE(f.grdList->Column(1).AlwaysHide);
  EXPECT_EQ(f.grdList->Column(1).Width, 120);
  EXPECT_EQ(f.grdList->Column(1).Footer.FormulaKind, fkSum);
  EXPECT_EQ(f.grdList->Column(0).FieldName, QStringLiteral("acc_name"));
  EXPECT_EQ(f.grdList->Column(0).Header.Caption, QStringLiteral("户名"));

  // MaxLength 0 is no limit; 4 is four characters; the restriction holds.
  f.show();
  // MaxLength 0 sets no limit. Of the 21 keys typed, the digit restriction drops the x and the 20
  // digits stay.
  QTest::keyClicks(f.edtAccNo, QStringLiteral("12345678901234567890x"));
  EXPECT_EQ(f.edtAccNo->text(), QStringLiteral("12345678901234567890"));
  // MaxLength 4 stops the input after "abcd".
  QTest::keyClicks(f.edtBank, QStringLiteral("abcdef"));
  EXPECT_EQ(f.edtBank->text(), QStringLiteral("abcd"));
  // The allowed letters are abc, so every x is dropped. Of the remaining "abca", MaxLength 3 keeps
  // "abc".
  QTest::keyClicks(f.memNote, QStringLiteral("axbxcxa"));
  EXPECT_EQ(f.memNote->Text(), QStringLiteral("abc"));
  // MaxLength 0 on the rich edit also means no limit, so all 300 characters stay.
  QTest::keyClicks(f.redRemark, QString(300, u'x'));
  EXPECT_EQ(f.redRemark->Text().size(), 300);

  // The anchored edit stretches with its group box; the unanchored one stays.
  f.grpInput->resize(f.grpInput->width() + 50, f.grpInput->height());
  EXPECT_EQ(f.edtAccNo->geometry(), QRect(10, 20, 150, 30));
  // edtAmount has no anchors and keeps its rectangle.
  EXPECT_EQ(f.edtAmount->geometry(), QRect(10, 20, 100, 30));

  // The tab orders move the two edits among their siblings.
  QList<QWidget*> chain;
  // Walks the focus chain from the form and collects grpInput's direct children. TabOrder 0 puts
  // edtBank first and TabOrder 3 puts edtAccNo fourth.
  for (QWidget* w = f.nextInFocusChain(); w != &f; w = w->nextInFocusChain())
    if (w->parentWidget() == f.grpInput) chain.append(w);
  ASSERT_GE(chain.size(), 4);
  EXPECT_EQ(chain.at(0), f.edtBank);
  EXPECT_EQ(chain.at(3), f.edtAccNo);
}

TEST_F(FormSetTest, ABrokenEntryIsReportedAndWhatWasAppliedStays) {
  // edtBank's Align 9 is the entry that fails.
  UseSettings(std::string("<frmFormData>") + "<edtAccNo" + kCommon + "/>" +
              "<edtBank Left=\"1\" Top=\"2\" Height=\"3\" Width=\"4\" Align=\"9\" Visible=\"True\"/>" +
              "<memNote" + kCommon + "/></frmFormData>");
  FormDataTestForm f;
  const QRect memo = f.memNote->geometry();
  QString shown;
  // Handles the error dialog: it gathers the text of every label and plain-text edit, then closes
  // the dialog so that KyInitFormSet returns.
  OnNextModal([&](QWidget* w) {
    for (QLabel* l : w->findChildren<QLabel*>()) shown += l->text() + '\n';
    for (QWidget* t : w->findChildren<QWidget*>())
      if (auto* p = qobject_cast<QPlainTextEdit*>(t)) shown += p->toPlainText();
    w->close();
  });
  KyInitFormSet(&f);
  EXPECT_TRUE(shown.contains(QStringLiteral("加载界面配置信息出错！"))) << shown.toStdString();
  // The error text names the attribute that failed.
  EXPECT_TRUE(shown.contains(QStringLiteral("Align"))) << shown.toStdString();
  // edtAccNo, before the failing entry, keeps its settings, while memNote, after it, keeps its
  // constructor geometry.
  EXPECT_EQ(f.edtAccNo->geometry(), QRect(10, 20, 100, 30));
  EXPECT_EQ(f.memNote->geometry(), memo);
}

TEST_F(FormSetTest, CodeListsAreFilledFromThePublicCodesOfTheirType) {
  TKyStrQuery codes;
  // The public code rows in DICTTYPE, SERINO, VALUE order: type 12 holds 01 人民币 and 14 美元, and
  // type 25 holds 1 对公.
  codes.LoadFromString("DICTTYPE|SERINO|VALUE|12|01|人民币|12|14|美元|25|1|对公|", 3, 3);
  TKyStrQuery* savedCodes = gKyPubCodeQuery;
  gKyPubCodeQuery = &codes;
  FormDataTestForm f;
  // The surrounding spaces do not stop the key from matching type 12, as the check on cbbCurr
  // shows.
  f.cbbCurr->SetItemKeyValue(QStringLiteral(" 12 "));
  // ShowAll together with AllText puts 全部, with an empty value, before the codes.
  f.cbbCurr->SetItemShowAll(true);
  f.cbbCurr->SetItemAllText(QStringLiteral("全部"));
  f.cbbPurpose->AddItemValue(QStringLiteral("自有"), QStringLiteral("x")); // no code type: kept
  f.lstBank->SetItemKeyValue(QStringLiteral("25"));
  f.chlRight->SetItemKeyValue(QStringLiteral("12"));
  // ShowCode shows each item as code-name, for example "01-人民币".
  f.chlRight->SetItemShowCode(true);
  f.cdsAccount->SetItemKeyValue(QStringLiteral("12"));
  KyInitFormPubCode(&f);
  // Restored straight after the fill, before the checks read the controls.
  gKyPubCodeQuery = savedCodes;
  EXPECT_EQ(Items(f.cbbCurr), QStringLiteral("全部=;人民币=01;美元=14;"));
  EXPECT_EQ(Items(f.cbbPurpose), QStringLiteral("自有=x;"));
  EXPECT_EQ(f.lstBank->Items(), QStringList{QStringLiteral("对公")});
  EXPECT_EQ(f.chlRight->Items(), (QStringList{QStringLiteral("01-人民币"), QStringLiteral("14-美元")}));
  EXPECT_EQ(f.cdsAccount->Codes(), (QStringList{QStringLiteral("01"), QStringLiteral("14")}));
}

// A trade's screen goes from the entry clerk's installation to a reviewer's
// installation on another program directory: the submission uploads it with
// the trade, the bank keeps the request number as the trade's form-data file
// name, and the reviewer's form opened on that trade gets every value back.
class FormDataHandOver : public ::testing::Test {
protected:
  // The test form inside a business module form, whose screen data the
  // submission saves.
  struct TradeForm {
    TfrmModuleBase module;
    FormDataTestForm* form = new FormDataTestForm;
    // The form becomes a child of module.pnlData, so destroying the module destroys the form with
    // it.
    TradeForm() { form->setParent(module.pnlData); }
  };

  // Creates a fresh root, initialises the bank's data and the clerk's installation with the
  // simulator, copies the clerk's installation as the reviewer's, and then starts the bank.
  // gKySysConfig is saved and cleared for the test.
  void SetUp() override {
    App();
    std::string pattern = (fs::temp_directory_path() / "ky_formdata_handover_XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root = pattern;
    savedAppPath = gAppPath;
    savedConfig = gKySysConfig;
    gKySysConfig = nullptr;
    // The installation's ports are replaced by the running bank's own.
    const std::string init = std::string(KY_BANKSIM) + " --data " + (root / "bank").string() + " --home " +
                             (root / "clerk").string() + " --init --port-base 30010 --seed-password " + kPassword +
                             " > " + (root / "init.log").string() + " 2>&1";
    ASSERT_EQ(0, std::system(init.c_str())) << ReadFile(root / "init.log");
    // The reviewer's machine is installed alike but has its own directory.
    fs::copy(root / "clerk", root / "reviewer", fs::copy_options::recursive);
    bank = std::make_unique<BankProcess>(KY_BANKSIM, (root / "bank").string(),
                                         std::vector<std::string>{"--seed-password", kPassword});
    ASSERT_GT(bank->Port("trade"), 0) << "KyBankSim did not report its ports";
  }
  // Stops the bank and reloads the shared unit with KY_HOME unset. It then restores gAppPath and
  // gKySysConfig and removes root.
  void TearDown() override {
    bank.reset();
    KyShareUnitUnload();
    ::unsetenv("KY_HOME");
    KyShareUnitLoad();
    gAppPath = savedAppPath;
    gKySysConfig = savedConfig;
    std::error_code ec;
    fs::remove_all(root, ec);
  }

  // Starts the program of installation aHome and logs aUser in to the bank.
  void OpenInstallation(const std::string& aHome, const std::string& aUser) {
    // Reloading the shared unit after setting KY_HOME points gAppPath at that installation. The
    // login is trade 190001, whose password is transformed per user and RSA-enciphered into
    // body/passwd.
    KyShareUnitUnload();
    ::setenv("KY_HOME", (root / aHome).c_str(), 1);
    KyShareUnitLoad();
    std::string msg, detail;
    ASSERT_EQ(0, KySysInit(msg)) << msg;
    ASSERT_EQ(gAppPath, (root / aHome).string() + "/");
    gKySysConfig->SetServerHost("127.0.0.1");
    gKySysConfig->SetTradePort(bank->Port("trade"));
    gKySysConfig->SetFilePort(bank->Port("file"));
    gKySysConfig->SetTimeout(10);
    gKySysConfig->SetCorpCode(kCorp);
    gKySysConfig->SetUserCode(aUser);
    std::string transformed, block;
    ASSERT_TRUE(ky::UserPassTransform(aUser, kPassword, transformed, msg)) << msg;
    ASSERT_TRUE(KyRSAEncryptString(transformed, block, &msg)) << msg;
    std::unique_ptr<TKyXMLDoc> doc;
    ASSERT_EQ(0, KyInitXMLHead(doc, msg)) << msg;
    doc->UpdateChildNodeText("head", "tr_code", "190001");
    doc->AppendChildNode("body", "passwd", block);
    ASSERT_EQ(0, KySubmitTrade(doc, msg, detail)) << aUser << " " << msg << " " << detail;
  }

  static bool Empty(const std::string& aDir) { return fs::directory_iterator(aDir) == fs::directory_iterator(); }

  static constexpr char kPassword[] = "Ky123456";
  static constexpr char kCorp[] = "10000000000000000001";
  fs::path root;
  std::unique_ptr<BankProcess> bank;
  std::string savedAppPath;
  TKySysConfig* savedConfig = nullptr;
};

// The clerk submits trade 586080 through the form's module, which uploads the screen. The request
// number then serves as the form-data file name that the reviewer's installation fetches from the
// bank.
TEST_F(FormDataHandOver, TheReviewerOpensTheClerksTradeWithEveryValue) {
  // The entry clerk submits a trade with its screen.
  ASSERT_NO_FATAL_FAILURE(OpenInstallation("clerk", "0001"));
  TradeForm entry;
  Fill(*entry.form);
  std::unique_ptr<TKyXMLDoc> doc;
  std::unique_ptr<TKyStrQuery> table;
  std::string msg, detail;
  ASSERT_EQ(0, KyInitXMLHead(doc, msg)) << msg;
  doc->UpdateChildNodeText("head", "tr_code", "586080");
  doc->AppendChildNode("body", "amount", "1234567.50");
  const std::string reqNo = doc->GetChildNodeText("head", "req_no");
  const std::string acdt = doc->GetChildNodeText("head", "tr_acdt");
  // Passing the module lets the submission save and upload this module's screen. Afterwards the
  // clerk's temporary directory must be empty.
  ASSERT_EQ(0, KySubmitTrade(doc, table, msg, detail, nullptr, false, &entry.module, nullptr)) << msg << " " << detail;
  TTradeSerialInfo trade;
  trade.SerialNo = doc->GetChildNodeText("head", "serial_no");
  ASSERT_FALSE(trade.SerialNo.empty()) << doc->GetXMLText();
  EXPECT_EQ(doc->GetChildNodeText("head", "jnl_stat"), "0");
  EXPECT_TRUE(Empty(KyGetTempPath())) << "the clerk's uploaded copies stay behind";
  // The trade record's form-data file: the request number it came with.
  trade.TradeDate = acdt;
  trade.TradeCode = "586080";
  trade.FormDataFile = reqNo;

  // The reviewer, on the other installation, opens that trade's form.
  ASSERT_NO_FATAL_FAILURE(OpenInstallation("reviewer", "0002"));
  // The reviewer's installation starts with no copy of the file, so the load has to fetch it.
  ASSERT_TRUE(Empty(KyGetTempPath()));
  TradeForm review;
  std::string error;
  // The load goes to the reviewer's module rather than the inner form, and the inner form's values
  // come back through it.
  ASSERT_EQ(KyLoadFormDataFromXML(&review.module, trade.FormDataFile, error, "", true, false), 0) << error;
  EXPECT_EQ(Snapshot(*review.form), Snapshot(*entry.form));
  EXPECT_TRUE(Empty(KyGetTempPath()));
}

} // namespace
