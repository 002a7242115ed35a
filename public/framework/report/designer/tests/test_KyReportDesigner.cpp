// The report designer on the offscreen platform: a template is edited with
// the mouse, the tool bar and the inspector, saved into the report directory
// and read back; faulty expressions and names outside the directory are
// refused; closing with changes asks whether to save.
#include "KyFormError.h"
#include "KyFormInformation.h"
#include "KyFormQuestion.h"
#include "KyFormReportDesigner.h"
#include "KyGuiTestSupport.h"
#include "KyQtText.h"
#include "KyReportDesignSurface.h"
#include "KyReportObjectInspector.h"
#include "KyReportTemplateFile.h"
#include "KySysPath.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QPushButton>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QTest>
#include <QTextEdit>

#include <memory>

namespace {

// These are the only names every designer in these tests knows, so "[NoSuchVariable]" and the
// field "nofield" count as faults.
const QStringList kVariables = {QStringLiteral("PubSerialNo"), QStringLiteral("PubCorpName")};
const QStringList kFields = {QStringLiteral("amount"), QStringLiteral("remark")};

// A voucher-like template: a title in the report title, one cell in the
// detail data band.
TKyReport SampleReport() {
  TKyReport report;
  TKyReportBand& title = report.Band(bkReportTitle);
  title.Height = 40;
  TKyReportMemo& memTitle = title.AddMemo(QRectF(200, 8, 200, 24), QStringLiteral("交易凭证"));
  memTitle.Name = QStringLiteral("memTitle");
  TKyReportBand& data = report.Band(bkDetailData);
  data.DataSet = QStringLiteral("DetailDataSet");
  data.Height = 20;
  TKyReportMemo& amount = data.AddMemo(QRectF(0, 0, 120, 20), QStringLiteral("[<DetailDataSet.\"amount\">]"));
  amount.Name = QStringLiteral("memAmount");
  return report;
}

// Searches the band's objects in order, whatever their kind, and compares each Name; it returns
// the first match, or -1 when none has aName.
int ObjectIndex(const TKyReportBand& aBand, const QString& aName) {
  for (size_t i = 0; i < aBand.Objects.size(); ++i)
    if (std::visit([](const auto& o) { return o.Name; }, aBand.Objects[i]) == aName) return int(i);
  return -1;
}

// EXPECT rather than ASSERT is used because the helper returns a reference; std::get throws when
// the named object is not a memo.
const TKyReportMemo& MemoOf(const TKyReport& aReport, TKyBandKind aKind, const QString& aName) {
  const TKyReportBand* band = aReport.FindBand(aKind);
  EXPECT_TRUE(band);
  const int i = ObjectIndex(*band, aName);
  EXPECT_GE(i, 0) << aName.toStdString();
  return std::get<TKyReportMemo>(band->Objects.at(size_t(i)));
}

// A mouse drag on the surface: pressed at aFrom, moved with the button held,
// released at aTo.
void Drag(QWidget* aSurface, QPointF aStart, QPointF aEnd) {
  // The points are rounded because the QTest mouse calls take QPoint.
  const QPoint aFrom = aStart.toPoint(), aTo = aEnd.toPoint();
  QTest::mousePress(aSurface, Qt::LeftButton, {}, aFrom);
  for (QPointF at : {QPointF(aFrom + (aTo - aFrom) / 2), QPointF(aTo)}) {
    // Each move carries LeftButton among the held buttons, so the surface sees a drag: first to
    // the midpoint, then to the end.
    QMouseEvent move(QEvent::MouseMove, at, aSurface->mapToGlobal(at), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(aSurface, &move);
  }
  QTest::mouseRelease(aSurface, Qt::LeftButton, {}, aTo);
}

// The text of the message dialog that is up (error or information), which
// is then closed.
QString TakeMessage(QWidget* aDialog) {
  QString text;
  // An error dialog gives Message and Detail joined by a line break, and an information dialog
  // gives its plain text; any other dialog gives an empty string but is still closed.
  if (auto* error = qobject_cast<TfrmError*>(aDialog)) text = error->Message + QLatin1Char('\n') + error->Detail;
  else if (auto* info = qobject_cast<TfrmInformation*>(aDialog)) text = info->redtMessage->toPlainText();
  aDialog->close();
  return text;
}

// Font asker installed in SetUp: it sets 黑体, size 12, bold and returns true; the first test checks
// these values after tbnFont.
bool FontAskerBlackBold(TKyReportFont& aFont, QWidget*) {
  aFont.Name = QStringLiteral("黑体");
  aFont.Size = 12;
  aFont.Bold = true;
  return true;
}

class DesignerTest : public kytest::AppDirTest {
protected:
  void SetUp() override {
    AppDirTest::SetUp();
    reportDir = ky::Q(KyGetReportPath());
    TfrmReportDesigner::SetFontAsker(FontAskerBlackBold);
  }
  void TearDown() override {
    // Reset so the asker does not reach any later code.
    TfrmReportDesigner::SetFontAsker(nullptr);
    AppDirTest::TearDown();
  }
  // The form is shown and pending events are handled, so band and object rects are valid for
  // clicks and drags.
  std::unique_ptr<TfrmReportDesigner> Open(const TKyReport& aReport, const QString& aFile = QStringLiteral("KyTest.fr3")) {
    auto form = std::make_unique<TfrmReportDesigner>(aReport, aFile, kVariables, kFields);
    form->show();
    QApplication::processEvents();
    return form;
  }
  QString reportDir;
};

TEST_F(DesignerTest, EditedByMouseToolBarAndInspectorSavedAndReadBack) {
  const QString file = reportDir + "KyTest.fr3";
  KySaveReportTemplate(SampleReport(), file);
  auto form = Open(KyLoadReportTemplate(file));
  EXPECT_EQ(form->windowTitle(), QStringLiteral("报表设计 - KyTest.fr3"));
  ky::ReportDesignSurface* surface = form->pnlDesign;
  ky::ReportObjectInspector* inspector = form->pnlInspector;
  const int title = surface->BandIndex(bkReportTitle), data = surface->BandIndex(bkDetailData);

  // A click on the free part of the detail band selects it; "文本" adds a
  // cell there, beside the one it holds, and selects it.
  const QRectF dataArea = surface->BandRect(data);
  // This is 10 left of the band's right edge and 5 below its top, which lies clear of the amount
  // cell at 0..120.
  QTest::mouseClick(surface, Qt::LeftButton, {}, (dataArea.topRight() + QPointF(-10, 5)).toPoint());
  EXPECT_EQ(surface->SelectedBand(), data);
  EXPECT_EQ(surface->SelectedObject(), -1);
  form->tbnText->trigger();
  ASSERT_EQ(surface->SelectedBand(), data);
  const TKyReportBand& band = form->Report().Bands[size_t(data)];
  ASSERT_EQ(band.Objects.size(), 2u);
  ASSERT_EQ(surface->SelectedObject(), 1);
  const QRectF added = ky::ReportObjectRect(band.Objects[1]);
  EXPECT_FALSE(added.intersects(ky::ReportObjectRect(band.Objects[0])));
  // The first memo added without a name is named Memo1.
  EXPECT_EQ(inspector->edtName->text(), QStringLiteral("Memo1"));

  // Text typed and a variable inserted by a double-click in the list.
  inspector->memText->setPlainText(QStringLiteral("流水号："));
  inspector->memText->moveCursor(QTextCursor::End);
  QListWidgetItem* serial = inspector->lstNames->findItems(QStringLiteral("PubSerialNo"), Qt::MatchExactly).value(0);
  ASSERT_TRUE(serial);
  QApplication::processEvents();
  const QRect itemRect = inspector->lstNames->visualItemRect(serial);
  // A double click as the mouse makes it: a click, then the second press.
  QTest::mouseClick(inspector->lstNames->viewport(), Qt::LeftButton, {}, itemRect.center());
  QTest::mouseDClick(inspector->lstNames->viewport(), Qt::LeftButton, {}, itemRect.center());
  EXPECT_EQ(inspector->memText->toPlainText(), QStringLiteral("流水号：[PubSerialNo]"));
  form->tbnFont->trigger();
  form->tbnAlignRight->trigger();
  form->tbnFrame->trigger();
  EXPECT_TRUE(inspector->chkFrameLeft->isChecked());
  // The width 2 set here is expected on all four frame sides after saving.
  inspector->edtFrameWidth->setValue(2);

  // The title moved by a drag (snapped to the grid), the amount cell made
  // larger by its bottom-right handle, the detail band made higher by its edge.
  const QRectF titleRect = surface->ObjectRect(title, ObjectIndex(form->Report().Bands[size_t(title)], "memTitle"));
  // The title starts at (200, 8); the raw move would give (237, 17), and snapping makes it (236,
  // 16).
  Drag(surface, titleRect.center(), titleRect.center() + QPointF(37, 9));
  EXPECT_EQ(MemoOf(form->Report(), bkReportTitle, "memTitle").Rect, QRectF(236, 16, 200, 24));
  EXPECT_EQ(inspector->edtLeft->value(), 236);
  const int amountIndex = ObjectIndex(band, "memAmount");
  QTest::mouseClick(surface, Qt::LeftButton, {}, surface->ObjectRect(data, amountIndex).center().toPoint());
  ASSERT_EQ(surface->SelectedObject(), amountIndex);
  const QPointF corner = surface->ObjectRect(data, amountIndex).bottomRight();
  // Width 120 + 22 = 142 and height 20 + 7 = 27 snap to 144 by 28.
  Drag(surface, corner, corner + QPointF(22, 7));
  EXPECT_EQ(MemoOf(form->Report(), bkDetailData, "memAmount").Rect, QRectF(0, 0, 144, 28));
  const QPointF edge = surface->BandRect(data).bottomLeft() + QPointF(300, 0);
  // The band height 20 + 15 = 35 snaps to 36, and the inspector's band height follows it.
  Drag(surface, edge, edge + QPointF(0, 15));
  EXPECT_EQ(form->Report().Bands[size_t(data)].Height, 36);
  EXPECT_EQ(inspector->edtBandHeight->value(), 36);
  // The arrow keys move by one pixel, unsnapped.
  surface->Select(data, amountIndex);
  // One key press moves left from 0 to 1, with no snapping.
  QTest::keyClick(surface, Qt::Key_Right);
  EXPECT_EQ(MemoOf(form->Report(), bkDetailData, "memAmount").Rect.left(), 1);

  EXPECT_TRUE(form->Modified());
  ASSERT_TRUE(form->tbnSaveClick());
  EXPECT_FALSE(form->Modified());
  EXPECT_TRUE(form->WasSaved());
  const TKyReport saved = KyLoadReportTemplate(file);
  // The file read back must equal the designer's report exactly, not only in the fields checked
  // below.
  EXPECT_EQ(saved, form->Report());
  const TKyReportMemo& memo = MemoOf(saved, bkDetailData, "Memo1");
  EXPECT_EQ(memo.Text, QStringLiteral("流水号：[PubSerialNo]"));
  EXPECT_EQ(memo.Font.Name, QStringLiteral("黑体"));
  EXPECT_EQ(memo.Font.Size, 12);
  EXPECT_TRUE(memo.Font.Bold);
  EXPECT_EQ(memo.HAlign, haRight);
  for (const TKyReportFrameLine* side : {&memo.FrameLeft, &memo.FrameTop, &memo.FrameRight, &memo.FrameBottom}) {
    EXPECT_TRUE(side->Visible);
    EXPECT_EQ(side->Width, 2);
  }
  // Memo1 was never dragged, so its rect is still the one it was given when added.
  EXPECT_EQ(memo.Rect, added);
  form->tbnClose->trigger();
  EXPECT_FALSE(form->isVisible());
}

// Texts are drawn as written, quotes, brackets and line breaks included;
// a text that would not compile still shows.
TEST_F(DesignerTest, SurfaceDrawsEveryTextAsWritten) {
  TKyReport report = SampleReport();
  TKyReportBand& band = report.Band(bkDetailData);
  band.Height = 60;
  const char* texts[] = {"it's [PubSerialNo]", "第一行\n[<DetailDataSet.\"amount\">]", "[Unclosed ']' ["};
  // The three memos sit at x = 200, 350 and 500 and are 140 wide, so they are objects 1 to 3 after
  // the amount cell.
  for (int i = 0; i < 3; ++i) band.AddMemo(QRectF(200 + 150 * i, 0, 140, 40), QString::fromUtf8(texts[i]));
  auto form = Open(report);
  ky::ReportDesignSurface* surface = form->pnlDesign;
  const QImage image = surface->grab().toImage();
  const int data = surface->BandIndex(bkDetailData);
  for (int i = 0; i < 3; ++i) {
    // Inset by 2 on each side so that only the inside of each memo is counted.
    const QRect rect = surface->ObjectRect(data, i + 1).toRect().adjusted(2, 2, -2, -2);
    int dark = 0;
    for (int y = rect.top(); y <= rect.bottom(); ++y)
      for (int x = rect.left(); x <= rect.right(); ++x) dark += qGray(image.pixel(x, y)) < 100;
    EXPECT_GT(dark, 20) << texts[i];
  }
}

TEST_F(DesignerTest, DeleteAndAddingIntoFullBandGrowsIt) {
  TKyReport report = SampleReport();
  auto form = Open(report);
  ky::ReportDesignSurface* surface = form->pnlDesign;
  const int data = surface->BandIndex(bkDetailData);
  // Nothing selected: cells go into the detail band. Its one row holds six
  // more beside the amount; the seventh makes the band higher.
  for (int i = 0; i < 7; ++i) form->tbnText->trigger();
  const TKyReportBand& band = form->Report().Bands[size_t(data)];
  ASSERT_EQ(band.Objects.size(), 8u);
  EXPECT_GT(band.Height, 20);
  // Every pair of objects is checked, so no added cell may overlap any other.
  for (size_t i = 0; i < band.Objects.size(); ++i)
    for (size_t j = i + 1; j < band.Objects.size(); ++j)
      EXPECT_FALSE(ky::ReportObjectRect(band.Objects[i]).intersects(ky::ReportObjectRect(band.Objects[j])));
  // Delete removes the last added cell, which is still selected: 8 objects become 7, and the band
  // stays selected.
  QTest::keyClick(surface, Qt::Key_Delete);
  EXPECT_EQ(band.Objects.size(), 7u);
  EXPECT_EQ(surface->SelectedObject(), -1);
  EXPECT_EQ(surface->SelectedBand(), data);
  form->tbnLine->trigger();
  // The line is appended at the end of the band and gets the name Line1.
  EXPECT_TRUE(std::holds_alternative<TKyReportLine>(band.Objects.back()));
  EXPECT_EQ(form->pnlInspector->edtName->text(), QStringLiteral("Line1"));
}

// The inspector shows positions and widths rounded: editing another property
// leaves them as they were, and a picture is chosen from the picture
// directory only.
TEST_F(DesignerTest, InspectorChangesOnlyWhatIsEdited) {
  const QString resources = ky::Q(KyGetResPath());
  QImage logo(8, 8, QImage::Format_RGB32);
  logo.fill(Qt::red);
  ASSERT_TRUE(logo.save(resources + "ReportLogo.png"));
  // This picture lies outside the resource directory, so it must not appear among the choices.
  QImage(4, 4, QImage::Format_RGB32).save(QString::fromStdString(dir.string()) + "/Elsewhere.png");
  TKyReport report = SampleReport();
  TKyReportMemo& amount = std::get<TKyReportMemo>(report.Band(bkDetailData).Objects[0]);
  // The values are deliberately not round, so any write-back of the inspector's rounded display
  // would change them.
  amount.Rect = QRectF(37.795, 0.125, 120.333, 20.05);
  amount.FrameLeft = {true, 0.75, Qt::red};
  amount.FrameTop = {false, 1, Qt::black};
  report.Band(bkReportTitle).AddLine(QRectF(0, 36, 300, 0), 1.25).Name = QStringLiteral("linRule");
  auto form = Open(report);
  ky::ReportDesignSurface* surface = form->pnlDesign;
  ky::ReportObjectInspector* inspector = form->pnlInspector;

  // Object 0 of the detail band is memAmount.
  surface->Select(surface->BandIndex(bkDetailData), 0);
  inspector->memText->setPlainText(QStringLiteral("合计：[<DetailDataSet.\"amount\">]"));
  inspector->cbbHAlign->setCurrentIndex(int(haCenter));
  const TKyReportMemo& edited = MemoOf(form->Report(), bkDetailData, "memAmount");
  EXPECT_EQ(edited.Rect, amount.Rect);
  EXPECT_EQ(edited.FrameLeft, amount.FrameLeft);
  EXPECT_EQ(edited.HAlign, haCenter);
  inspector->edtWidth->setValue(150);
  // Only the width changes; left 37.795, top 0.125 and height 20.05 stay exact.
  EXPECT_EQ(edited.Rect, QRectF(37.795, 0.125, 150, 20.05));
  // Object 1 of the title band is the line linRule, since object 0 is memTitle.
  surface->Select(surface->BandIndex(bkReportTitle), 1);
  inspector->edtName->setText(QStringLiteral("linTop"));
  // setText does not emit textEdited, so the signal is emitted by hand, as typing would emit it.
  emit inspector->edtName->textEdited(inspector->edtName->text());
  const TKyReportBand& title = *form->Report().FindBand(bkReportTitle);
  EXPECT_EQ(std::get<TKyReportLine>(title.Objects[1]).Width, 1.25);
  EXPECT_EQ(std::get<TKyReportLine>(title.Objects[1]).Name, QStringLiteral("linTop"));

  form->tbnPicture->trigger();
  QStringList offered;
  for (int i = 0; i < inspector->cbbPictureFile->count(); ++i) offered << inspector->cbbPictureFile->itemText(i);
  // The list holds an empty entry and then ReportLogo.png; Elsewhere.png must be missing from it.
  EXPECT_EQ(offered, QStringList({QString(), QStringLiteral("ReportLogo.png")}));
  inspector->cbbPictureFile->setCurrentIndex(1);
  ASSERT_TRUE(form->tbnSaveClick());
  const TKyReport saved = KyLoadReportTemplate(reportDir + "KyTest.fr3");
  EXPECT_EQ(saved, form->Report());
  const TKyReportBand& band = *saved.FindBand(bkReportTitle);
  // The title band was the selection, so the picture was added at its end.
  EXPECT_EQ(std::get<TKyReportPicture>(band.Objects.back()).FileName, QStringLiteral("ReportLogo.png"));
}

TEST_F(DesignerTest, FaultyExpressionRefusesSaveNamingTheCell) {
  const QString file = reportDir + "KyTest.fr3";
  KySaveReportTemplate(SampleReport(), file);
  // The bytes are kept so that each refused save can be checked to leave the file unchanged.
  QFile before(file);
  ASSERT_TRUE(before.open(QIODevice::ReadOnly));
  const QByteArray bytes = before.readAll();
  before.close();

  // A cell without a name (as the simple report makes them) is named by the
  // designer, so that the message can name it too.
  const struct {
    const char* Text;
    const char* Highlight;
    const char* Name;
    const char* Shown;
  } cases[] = {{"[NoSuchVariable]", "", "memBad", "memBad"},
               {"[<DetailDataSet.\"nofield\">]", "", "memBad", "memBad"},
               {"[PubSerialNo", "", "memBad", "memBad"},
               {"[PubSerialNo]", "<Line#> mod", "memBad", "memBad"},
               {"[NoSuchVariable]", "", "", "Memo1"}};
  for (const auto& c : cases) {
    TKyReport report = SampleReport();
    // Each case gets a fresh report with one faulty memo at x = 200, beside the amount cell.
    TKyReportMemo& bad = report.Band(bkDetailData).AddMemo(QRectF(200, 0, 100, 20), QString::fromUtf8(c.Text));
    bad.Name = QString::fromUtf8(c.Name);
    bad.HighlightCondition = QString::fromUtf8(c.Highlight);
    auto form = Open(report);
    QString shown;
    // The handler catches the next modal dialog and keeps its message.
    kytest::OnNextModal([&](QWidget* w) { shown = TakeMessage(w); });
    EXPECT_FALSE(form->tbnSaveClick()) << c.Text;
    // The message must name the memo as 文本框【name】; in the unnamed case the name is the one the
    // designer gave, Memo1.
    EXPECT_TRUE(shown.contains(QStringLiteral("文本框【%1】").arg(c.Shown))) << shown.toStdString();
    EXPECT_FALSE(form->WasSaved());
    QFile after(file);
    ASSERT_TRUE(after.open(QIODevice::ReadOnly));
    EXPECT_EQ(after.readAll(), bytes) << c.Text;
  }
}

TEST_F(DesignerTest, NamesLeadingOutOfTheReportDirectoryAreRefused) {
  const QString outside = QString::fromStdString(dir.string()) + "/Outside";
  QDir().mkpath(outside);
  // A link inside the report directory that points outside it, so "link/KyOut.fr3" must be refused
  // as well.
  QFile::link(outside, reportDir + "link");
  for (const QString& name : {QStringLiteral("../KyOut.fr3"), outside + "/KyOut.fr3", QStringLiteral("sub/../../KyOut.fr3"),
                              QStringLiteral("link/KyOut.fr3"), QStringLiteral("..\\KyOut.fr3"), QString()}) {
    auto form = Open(SampleReport(), name);
    QString shown;
    kytest::OnNextModal([&](QWidget* w) { shown = TakeMessage(w); });
    EXPECT_FALSE(form->tbnSaveClick()) << name.toStdString();
    // The message quotes the name as it was given, the empty name included.
    EXPECT_EQ(shown, QStringLiteral("报表文件【%1】不在报表目录中！").arg(name));
    EXPECT_FALSE(QFile::exists(outside + "/KyOut.fr3"));
    EXPECT_FALSE(QFile::exists(QString::fromStdString(dir.string()) + "/KyOut.fr3"));
  }
  // Inside: a name of the directory, its full path, a subdirectory of it.
  QDir().mkpath(reportDir + "sub");
  for (const QString& name : {QStringLiteral("KyIn.fr3"), reportDir + "KyFull.fr3", QStringLiteral("sub/KyIn.fr3")}) {
    auto form = Open(SampleReport(), name);
    EXPECT_TRUE(form->tbnSaveClick()) << name.toStdString();
    // Each accepted name is resolved by ReportFilePath, and the file there reads back as the
    // sample.
    EXPECT_EQ(KyLoadReportTemplate(TfrmReportDesigner::ReportFilePath(name)), SampleReport());
  }
}

TEST_F(DesignerTest, SaveAsTakesTheNewNameAndPreviewShowsThePages) {
  // The name asker answers KyCopy.fr3 and is reset right after Save As.
  TfrmReportDesigner::SetNameAsker([](const QString&, QWidget*) { return QStringLiteral("KyCopy.fr3"); });
  auto form = Open(SampleReport());
  form->tbnSaveAs->trigger();
  TfrmReportDesigner::SetNameAsker(nullptr);
  EXPECT_EQ(form->windowTitle(), QStringLiteral("报表设计 - KyCopy.fr3"));
  EXPECT_EQ(KyLoadReportTemplate(reportDir + "KyCopy.fr3"), SampleReport());
  // Only the new name was written; the default name was never saved.
  EXPECT_FALSE(QFile::exists(reportDir + "KyTest.fr3"));

  int pages = 0;
  kytest::OnNextModal([&](QWidget* w) {
    // Each label that holds a pixmap is counted as one page of the preview.
    for (QLabel* label : w->findChildren<QLabel*>())
      if (!label->pixmap().isNull()) ++pages;
    w->close();
  });
  form->tbnPreview->trigger();
  EXPECT_EQ(pages, 1);
}

// Closing with changes asks "报表已修改，是否保存？": Yes saves and closes, No
// closes without saving, Cancel stays (closed then with No).
TEST_F(DesignerTest, CloseWithChangesAsksWhetherToSave) {
  const struct {
    const char* Button;
    int Result;
    bool Written;
  } cases[] = {{"btnYes", 0, true}, {"btnNo", -1, false}, {"btnCancel", -1, false}};
  for (const auto& c : cases) {
    const QString file = reportDir + "KyClose.fr3";
    QFile::remove(file);
    TKyReport report = SampleReport();
    bool stayed = false;
    QString asked;
    // KyDesignReport shows the designer as a modal dialog, which this handler drives.
    kytest::OnNextModalOf("TfrmReportDesigner", [&](QWidget* w) {
      auto* form = static_cast<TfrmReportDesigner*>(w);
      // Adding a text makes the report modified, so closing asks the question.
      form->tbnText->trigger();
      kytest::OnNextModalOf("TfrmQuestion", [&](QWidget* q) {
        auto* question = static_cast<TfrmQuestion*>(q);
        asked = question->redtMessage->toPlainText();
        q->findChild<QPushButton*>(QString::fromLatin1(c.Button))->click();
      });
      form->tbnClose->trigger();
      stayed = form->isVisible();
      if (stayed) {
        // After Cancel the form stays open, so it is closed again with No, which lets
        // KyDesignReport return.
        kytest::OnNextModalOf("TfrmQuestion", [](QWidget* q) { static_cast<TfrmQuestion*>(q)->btnNo->click(); });
        form->tbnClose->trigger();
      }
    });
    const int rc = KyDesignReport(report, QStringLiteral("KyClose.fr3"), kVariables, kFields);
    EXPECT_EQ(asked, QStringLiteral("报表已修改，是否保存？")) << c.Button;
    EXPECT_EQ(rc, c.Result) << c.Button;
    EXPECT_EQ(QFile::exists(file), c.Written) << c.Button;
    EXPECT_EQ(stayed, std::string(c.Button) == "btnCancel");
    // The caller's report is the one saved, or stays as it was.
    EXPECT_EQ(report.FindBand(bkDetailData)->Objects.size(), c.Written ? 2u : 1u) << c.Button;
    if (c.Written) EXPECT_EQ(KyLoadReportTemplate(file), report);
  }
}

} // namespace
