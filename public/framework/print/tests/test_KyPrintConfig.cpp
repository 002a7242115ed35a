// The print options: the configuration's options read, saved and read back
// from the file, and the print options dialog driven on the offscreen
// platform with a program directory (and configuration) per test.
#include "KyFormError.h"
#include "KyFormInformation.h"
#include "KyFormPrintConfig.h"
#include "KyGuiTestSupport.h"
#include "KySysPath.h"
#include "KyPrintOptions.h"
#include "KyShareUnit.h"
#include "KySkinScheme.h"
#include "KySysConfig.h"
#include "RzCheckBox.h"
#include "RzColorEdit.h"
#include "RzComboBox.h"
#include "RzNumericEdit.h"
#include "RzRadioButton.h"

#include <QFontDialog>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <tuple>

namespace {

namespace fs = std::filesystem;

// The fields in aggregate order: name, size, style flags and colour text, with the colour
// defaulting to "clWindowText".
TKyFont Font(const char* aName, int aSize, int aStyle, const char* aColor = "clWindowText") {
  return {aName, aSize, aStyle, aColor};
}

// Options unlike the defaults in every member.
TPrintOptionInfo SampleOptions() {
  // clBtnFace is a system colour and std::nullopt is the "默认" choice, so both kinds of colour
  // value go through a save.
  TPrintOptionInfo o = ky::InitialPrintOptions();
  o.PaperType = 1; // Letter
  o.PaperWidth = 27.94;
  o.PaperHeight = 21.59;
  o.Orientation = 1;
  o.TopMargin = 0.5;
  o.BottomMargin = 0.75;
  o.LeftMargin = 2;
  o.RightMargin = 2.25;
  o.ReportFont = Font("黑体", 11, fsBold | fsStrikeOut, "clRed");
  o.TitleDataFont = Font("楷体", 12, fsItalic | fsUnderline, "$00112233");
  o.ReportColor = KyRGB(0xFF, 0xFF, 0xF0);
  o.DetailHeaderColor = clBtnFace;
  o.DetailDataColor = std::nullopt;
  o.AlternateRowColor = KyRGB(0xE8, 0xF0, 0xFA);
  o.DetailFooterColor = KyRGB(0x10, 0x20, 0x30);
  o.DirectPrint = true;
  return o;
}

// Every member compared, so that a difference names itself.
void ExpectSameOptions(const TPrintOptionInfo& a, const TPrintOptionInfo& b) {
  // The members are grouped into tuples so each EXPECT prints both sides on a mismatch; this needs
  // operator== for TKyFont and for the optional colours.
  EXPECT_EQ(std::tie(a.PaperType, a.Orientation, a.DirectPrint), std::tie(b.PaperType, b.Orientation, b.DirectPrint));
  EXPECT_EQ(std::tie(a.PaperWidth, a.PaperHeight, a.TopMargin, a.BottomMargin, a.LeftMargin, a.RightMargin),
            std::tie(b.PaperWidth, b.PaperHeight, b.TopMargin, b.BottomMargin, b.LeftMargin, b.RightMargin));
  EXPECT_EQ(std::tie(a.ReportFont, a.PageHeaderFont, a.TitleHeaderFont, a.TitleDataFont),
            std::tie(b.ReportFont, b.PageHeaderFont, b.TitleHeaderFont, b.TitleDataFont));
  EXPECT_EQ(std::tie(a.DetailHeaderFont, a.DetailDataFont, a.DetailFooterFont, a.PageFooterFont),
            std::tie(b.DetailHeaderFont, b.DetailDataFont, b.DetailFooterFont, b.PageFooterFont));
  EXPECT_EQ(std::tie(a.ReportColor, a.DetailHeaderColor, a.DetailDataColor, a.AlternateRowColor, a.DetailFooterColor),
            std::tie(b.ReportColor, b.DetailHeaderColor, b.DetailDataColor, b.AlternateRowColor, b.DetailFooterColor));
}

// A program directory with its own configuration as gKySysConfig.
class PrintConfigTest : public kytest::AppDirTest {
protected:
  // AppDirTest supplies the program directory. The configuration directory is created so a save
  // can write its file, and the global configuration is swapped for this test's own, which
  // TearDown restores.
  void SetUp() override {
    AppDirTest::SetUp();
    fs::create_directories(KyGetConfigPath());
    savedConfig = gKySysConfig;
    config = std::make_unique<TKySysConfig>();
    gKySysConfig = config.get();
  }
  void TearDown() override {
    gKySysConfig = savedConfig;
    // Clears any font asker a test installed, so the next test gets the real font dialog again.
    TfrmPrintConfig::SetFontAsker(nullptr);
    AppDirTest::TearDown();
  }

  // The print options of the file on disk, read by a configuration of its own.
  static TPrintOptionInfo OptionsOnDisk() {
    // A separate configuration loaded from the file, so a match proves the values reached the disk
    // and not only the configuration in memory.
    TKySysConfig fresh;
    std::string error;
    EXPECT_EQ(fresh.LoadFromFile(error), 0) << error;
    return ky::ReadPrintOptions(fresh);
  }

  // A dialog shown without its own event loop, for what needs no message.
  std::unique_ptr<TfrmPrintConfig> Shown(bool aSaveAlways, const TPrintOptionInfo& aOptions) {
    // aSaveAlways picks the saving "打印选项" dialog over the "页面设置" one. show() opens it without a
    // modal loop, so the test drives it directly, and it is destroyed when the pointer is freed.
    auto d = std::make_unique<TfrmPrintConfig>(aSaveAlways);
    d->PrintOptions = aOptions;
    d->show();
    return d;
  }

  TKySysConfig* savedConfig = nullptr;
  std::unique_ptr<TKySysConfig> config;
};

// The combo's index maps into Papers(); at() throws when nothing is selected and the index is -1.
int ShownPaper(const TfrmPrintConfig& d) { return d.Papers().at(size_t(d.cbbPaperType->currentIndex())).Number; }

int PaperIndex(const TfrmPrintConfig& d, int aNumber) {
  for (size_t i = 0; i < d.Papers().size(); ++i)
    if (d.Papers()[i].Number == aNumber) return int(i);
  // Returns -1 after recording the failure.
  ADD_FAILURE() << "no paper number " << aNumber;
  return -1;
}

std::pair<QString, QString> ShownSize(const TfrmPrintConfig& d) {
  return {d.edtPaperWidth->text(), d.edtPaperHeight->text()};
}

TEST_F(PrintConfigTest, OptionsGoToTheFileAndComeBackWhole) {
  // A fresh installation: A4 upright, the configuration's default fonts.
  const TPrintOptionInfo defaults = ky::ReadPrintOptions(*config);
  // Paper 9 is A4: 21.0 × 29.7 cm, upright with orientation 0.
  EXPECT_EQ(std::tie(defaults.PaperType, defaults.PaperWidth, defaults.PaperHeight, defaults.Orientation),
            std::tuple(9, 21.0, 29.7, 0));
  EXPECT_EQ(defaults.TitleHeaderFont, Font("隶书", 20, fsBold));
  EXPECT_FALSE(defaults.ReportColor.has_value());

  const TPrintOptionInfo sample = SampleOptions();
  std::string error;
  // The save writes the file; the options are then checked both from disk and from the
  // configuration in memory.
  ASSERT_EQ(ky::SavePrintOptions(*config, sample, error), 0) << error;
  // clBtnFace is kept as the system colour, not as today's shade of grey.
  ExpectSameOptions(OptionsOnDisk(), sample);
  ExpectSameOptions(ky::ReadPrintOptions(*config), sample);

  // Negative sizes never leave or enter the options.
  TPrintOptionInfo negative = sample;
  negative.LeftMargin = -1;
  // A negative margin makes the save fail with -1 and this message, and the file keeps the sample.
  EXPECT_EQ(ky::SavePrintOptions(*config, negative, error), -1);
  EXPECT_EQ(error, "纸张尺寸和页边距不能为负数！");
  ExpectSameOptions(OptionsOnDisk(), sample);
  config->SetPaperHeight(-29.7);
  config->SetTopMargin(-2);
  // Negative values in the configuration read as the initial ones, not as their magnitudes: the
  // top margin -2 becomes 1.0 rather than 2, the height becomes 29.7, and the untouched left
  // margin stays the sample's 2.0.
  const TPrintOptionInfo read = ky::ReadPrintOptions(*config);
  EXPECT_EQ(std::tie(read.PaperHeight, read.TopMargin, read.LeftMargin), std::tuple(29.7, 1.0, 2.0));
}

TEST_F(PrintConfigTest, FailedSaveLeavesMemoryAsTheFileHasIt) {
  // Overwrites the configuration file with foreign text. The save must fail, and the options read
  // from memory must still equal those read before it.
  std::ofstream(config->GetFileName(), std::ios::binary) << "not a configuration file of ours";
  const TPrintOptionInfo before = ky::ReadPrintOptions(*config);
  std::string error;
  EXPECT_EQ(ky::SavePrintOptions(*config, SampleOptions(), error), -1);
  EXPECT_FALSE(error.empty());
  ExpectSameOptions(ky::ReadPrintOptions(*config), before);
}

TEST(PrintOptionsText, FontsAreNamedAndConvertedWithTheirStyles) {
  kytest::App();
  const struct {
    TKyFont Font;
    const char* Text;
  } cases[] = {
      {Font("新宋体", 9, fsBold), "新宋体 9号 粗体"},
      {Font("新宋体", 9, 0), "新宋体 9号"},
      {Font("隶书", 20, fsBold | fsItalic | fsUnderline | fsStrikeOut), "隶书 20号 粗体 斜体 下划线 删除线"},
      {Font("黑体", 12, fsUnderline, "clRed"), "黑体 12号 下划线"},
  };
  // Style words follow the size in a fixed order (bold, italic, underline, strikeout); the colour
  // never shows in the text, as the "clRed" case proves.
  for (const auto& c : cases) {
    EXPECT_EQ(ky::FontText(c.Font).toStdString(), c.Text);
    // Through Qt and back nothing is lost, the colour text included.
    EXPECT_EQ(ky::ToKyFont(ky::ToQFont(c.Font), c.Font.Color), c.Font) << c.Text;
  }
  EXPECT_EQ(ky::FontColor(Font("宋体", 9, 0, "clRed")), QColor(Qt::red));
  // A colour name that is not recognised falls back to clWindowText.
  EXPECT_EQ(ky::FontColor(Font("宋体", 9, 0, "nonsense")), ky::ToQColor(clWindowText));

  // A colour box showing what it was given gives the same colour back; a
  // system colour stays one only while its shade is untouched.
  const QColor face = ky::ToQColor(clBtnFace);
  // Given a system colour, the QColor of its current shade converts back to that system colour,
  // any other colour converts to its RGB value, and an invalid QColor converts to no colour.
  EXPECT_EQ(ky::ToTColor(face, clBtnFace), std::optional<TColor>(clBtnFace));
  EXPECT_EQ(ky::ToTColor(QColor(1, 2, 3), clBtnFace), std::optional<TColor>(KyRGB(1, 2, 3)));
  EXPECT_EQ(ky::ToTColor(QColor(), clBtnFace), std::nullopt);
  // Without a system colour the result is a plain TColor with red in the low byte, so RGB 0x12,
  // 0x34, 0x56 becomes 0x563412.
  EXPECT_EQ(ky::ToTColor(QColor(0x12, 0x34, 0x56)), 0x563412u);
}

TEST_F(PrintConfigTest, OpensOnTheOptionsPaperOrTheUserDefinedOne) {
  const struct {
    int PaperType;
    int Shown;
  } cases[] = {{9, 9}, {1, 1}, {256, 256}, {31999, 256}, {0, 256}};
  for (const auto& c : cases) {
    TPrintOptionInfo o = ky::InitialPrintOptions();
    o.PaperType = c.PaperType;
    // The options' own size is shown, not the paper's.
    o.PaperWidth = 20.5;
    auto d = Shown(false, o);
    EXPECT_EQ(ShownPaper(*d), c.Shown) << c.PaperType;
    // The options' width 20.5 is shown with two decimals, and the height stays the initial 29.70
    // whichever paper is selected.
    EXPECT_EQ(ShownSize(*d), std::pair(QString("20.50"), QString("29.70")));
  }
  auto d = Shown(false, ky::InitialPrintOptions());
  EXPECT_EQ(d->Papers().front().Number, 256) << "editing a size picks the first paper: the user-defined one";
}

TEST_F(PrintConfigTest, CaptionAndDefaultBoxFollowHowTheDialogSaves) {
  for (const bool always : {true, false}) {
    auto d = Shown(always, ky::InitialPrintOptions());
    // The saving dialog is captioned "打印选项" and hides the default box, which only the page setup
    // dialog offers.
    EXPECT_EQ(d->windowTitle().toStdString(), always ? "打印选项" : "页面设置");
    EXPECT_EQ(d->chkDefault->isVisible(), !always);
    EXPECT_EQ(d->HelpKeyword, "PrintOption");
  }
}

TEST_F(PrintConfigTest, ChoosingPaperOrOrientationShowsItsSize) {
  auto d = Shown(false, ky::InitialPrintOptions());
  d->cbbPaperType->setCurrentIndex(PaperIndex(*d, 1)); // Letter
  // Letter is 21.59 × 27.94 cm upright; landscape swaps the sides, and choosing A4 afterwards
  // keeps landscape, giving 29.70 × 21.00.
  EXPECT_EQ(ShownSize(*d), std::pair(QString("21.59"), QString("27.94")));
  d->rbtLandscape->click();
  EXPECT_EQ(ShownSize(*d), std::pair(QString("27.94"), QString("21.59")));
  d->cbbPaperType->setCurrentIndex(PaperIndex(*d, 9)); // A4, still landscape
  EXPECT_EQ(ShownSize(*d), std::pair(QString("29.70"), QString("21.00")));
  d->rbtPortrait->click();
  EXPECT_EQ(ShownSize(*d), std::pair(QString("21.00"), QString("29.70")));

  // A typed size is a paper of the user's own; turning it swaps its sides.
  d->edtPaperWidth->clear();
  QTest::keyClicks(d->edtPaperWidth, "25.5");
  // Typing into a size switches the paper to the user-defined 256 and leaves the typed text "25.5"
  // unformatted.
  EXPECT_EQ(ShownPaper(*d), 256);
  EXPECT_EQ(ShownSize(*d), std::pair(QString("25.5"), QString("29.70")));
  d->rbtLandscape->click();
  EXPECT_EQ(ShownSize(*d), std::pair(QString("29.70"), QString("25.5")));
  EXPECT_EQ(ShownPaper(*d), 256);
  // Neither a sign nor a third decimal can be typed.
  d->edtTopMargin->clear();
  QTest::keyClicks(d->edtTopMargin, "-1.234");
  // The minus sign and the third decimal are both refused, so typing "-1.234" leaves "1.23".
  EXPECT_EQ(d->edtTopMargin->text(), "1.23");
}

TEST_F(PrintConfigTest, MarginsThatLeaveNoPageAreRefusedAndTheDialogStays) {
  // On the initial A4 page (21 × 29.7 cm) the sums must stay strictly below the paper. 14.85 +
  // 14.85 = 29.7 is refused while 14.84 + 14.85 = 29.69 passes, and 10.49 + 10.5 = 20.99 passes
  // against 21.
  const struct {
    double Top, Bottom, Left, Right;
    const char* Refusal;
  } cases[] = {
      {-40, 1, 1, 1, ""}, // a caller's negative margin is shown, and confirmed, as 0
      {15, 15, 1, 1, "上下边距之和必须小于纸张高度！"},
      {14.85, 14.85, 1, 1, "上下边距之和必须小于纸张高度！"}, // exactly the height
      {1, 1, 10.5, 10.5, "左右边距之和必须小于纸张宽度！"},
      {1, 1, 21, 0, "左右边距之和必须小于纸张宽度！"}, // exactly the width
      {14.84, 14.85, 10.49, 10.5, ""},
  };
  for (const auto& c : cases) {
    std::string refused;
    bool stayed = false;
    TPrintOptionInfo options = ky::InitialPrintOptions();
    std::tie(options.TopMargin, options.BottomMargin, options.LeftMargin, options.RightMargin) =
        std::tuple(c.Top, c.Bottom, c.Left, c.Right);
    const TPrintOptionInfo given = options;
    // Answers the modal dialog from inside its loop. When a refusal is expected, the information
    // box is answered in turn, the dialog is checked to be still visible and then cancelled, so
    // LoadPrintConfig returns -1.
    kytest::OnNextModalOf("TfrmPrintConfig", [&](QWidget* w) {
      auto* d = static_cast<TfrmPrintConfig*>(w);
      if (*c.Refusal)
        kytest::OnNextModalOf("TfrmInformation", [&, d](QWidget* info) {
          refused = static_cast<TfrmInformation*>(info)->Message.toStdString();
          static_cast<TfrmInformation*>(info)->btnOK->click();
          stayed = d->isVisible();
          d->btnCancel->click();
        });
      d->btnOK->click();
    });
    // false opens the page setup dialog; options changes only when the dialog is confirmed.
    const int rc = LoadPrintConfig(false, options);
    EXPECT_EQ(refused, c.Refusal) << c.Top << " " << c.Left;
    if (*c.Refusal) {
      EXPECT_TRUE(stayed);
      EXPECT_EQ(rc, -1);
      ExpectSameOptions(options, given);
    } else {
      EXPECT_EQ(rc, 0);
      // The -40 top margin comes back as 0, hence the std::max with 0.
      EXPECT_EQ(std::tie(options.TopMargin, options.BottomMargin, options.LeftMargin, options.RightMargin),
                std::tuple(std::max(0.0, c.Top), c.Bottom, c.Left, c.Right));
    }
  }
}

// The font dialog's answer: "黑体" 14, bold and underlined; the colour
// gAnswerColor (invalid: left as it was).
QFont gAskedFont;
// What the dialog was started from, recorded for the tests to compare.
QColor gAskedColor, gAnswerColor;
// Returning true stands for a confirmed dialog.
bool AnswerFont(QFont& aFont, QColor& aColor, QWidget*) {
  gAskedFont = aFont;
  gAskedColor = aColor;
  aFont = QFont(QStringLiteral("黑体"), 14);
  aFont.setBold(true);
  aFont.setUnderline(true);
  if (gAnswerColor.isValid()) aColor = gAnswerColor;
  return true;
}

TEST_F(PrintConfigTest, ConfirmedValuesComeBackAndOnlyASavingDialogWritesThem) {
  TfrmPrintConfig::SetFontAsker(AnswerFont);
  const struct {
    bool SaveAlways, TickDefault, Written;
  } cases[] = {{false, false, false}, {false, true, true}, {true, false, true}};
  for (const auto& c : cases) {
    fs::remove(config->GetFileName());
    TPrintOptionInfo options = ky::InitialPrintOptions();
    kytest::OnNextModalOf("TfrmPrintConfig", [&](QWidget* w) {
      auto* d = static_cast<TfrmPrintConfig*>(w);
      d->cbbPaperType->setCurrentIndex(PaperIndex(*d, 1));
      d->rbtLandscape->click();
      d->edtTopMargin->SetValue(0.5);
      d->chkDirectPrint->setChecked(true);
      // The detail footer's font goes through AnswerFont: its face, size and style change while
      // its colour stays.
      d->btnFonts[TfrmPrintConfig::fkDetailFooter]->click();
      d->cbbDetailDataColor->SetSelectedColor(QColor(Qt::red));
      // An invalid colour selects "默认" and comes back as no colour, while red comes back as RGB
      // 0xFF, 0, 0.
      d->cbbDetailHeaderColor->SetSelectedColor(QColor());
      d->chkDefault->setChecked(c.TickDefault);
      d->btnOK->click();
    });
    ASSERT_EQ(LoadPrintConfig(c.SaveAlways, options), 0);
    TPrintOptionInfo expected = ky::InitialPrintOptions();
    expected.PaperType = 1;
    expected.PaperWidth = 27.94;
    expected.PaperHeight = 21.59;
    expected.Orientation = 1;
    expected.TopMargin = 0.5;
    expected.DirectPrint = true;
    expected.DetailFooterFont = Font("黑体", 14, fsBold | fsUnderline); // its colour stays
    expected.DetailDataColor = KyRGB(0xFF, 0, 0);
    expected.DetailHeaderColor = std::nullopt; // "默认"
    ExpectSameOptions(options, expected);
    // The detail footer's initial face is "新宋体", so AnswerFont was handed the shown font rather
    // than a default QFont.
    EXPECT_EQ(gAskedFont.family().toStdString(), "新宋体") << "the font dialog starts from the shown font";
    EXPECT_EQ(fs::exists(config->GetFileName()), c.Written) << c.SaveAlways << c.TickDefault;
    if (c.Written) ExpectSameOptions(OptionsOnDisk(), expected);
  }
}

// Changes the font but returns false, as a cancelled dialog does; nothing it changed may reach the
// shown font.
bool CancelFont(QFont& aFont, QColor&, QWidget*) {
  aFont = QFont(QStringLiteral("黑体"), 30);
  return false;
}

TEST_F(PrintConfigTest, FontButtonChangesFaceAndColourOnlyWhenConfirmed) {
  TPrintOptionInfo o = ky::InitialPrintOptions();
  o.TitleDataFont = Font("楷体", 10, fsItalic, "clRed");
  o.DetailDataFont = Font("新宋体", 9, fsItalic);
  auto d = Shown(false, o);
  TfrmPrintConfig::SetFontAsker(CancelFont);
  d->btnFonts[TfrmPrintConfig::fkTitleData]->click();
  EXPECT_EQ(d->ShownFont(TfrmPrintConfig::fkTitleData), o.TitleDataFont);

  TfrmPrintConfig::SetFontAsker(AnswerFont);
  gAnswerColor = QColor(0x12, 0x34, 0x56);
  d->btnFonts[TfrmPrintConfig::fkTitleData]->click();
  gAnswerColor = QColor();
  // The font's "clRed" was passed to the dialog as Qt red.
  EXPECT_EQ(gAskedColor, QColor(Qt::red)) << "the dialog starts from the font's colour";
  // The answered colour 0x12, 0x34, 0x56 is kept as the colour text "$00563412", its bytes in
  // blue, green, red order.
  EXPECT_EQ(d->ShownFont(TfrmPrintConfig::fkTitleData), Font("黑体", 14, fsBold | fsUnderline, "$00563412"));
  const QLabel* shown = d->lblFonts[TfrmPrintConfig::fkTitleData];
  EXPECT_EQ(shown->text().toStdString(), "黑体 14号 粗体 下划线");
  // The label shows the font's text in the font's colour.
  EXPECT_EQ(shown->palette().color(shown->foregroundRole()), QColor(0x12, 0x34, 0x56));

  // The real dialog: only the colour and the size changed. "新宋体" is not
  // installed here, so the dialog shows a stand-in face (without italics):
  // the name and the italic style must stay.
  TfrmPrintConfig::SetFontAsker(nullptr);
  // Runs in the font dialog's modal loop. It changes only the size and the colour box found by
  // object name, then confirms; blue comes back by name as "clBlue".
  kytest::OnNextModal([](QWidget* w) {
    auto* fonts = w->findChild<QFontDialog*>();
    ASSERT_NE(fonts, nullptr);
    QFont bigger = fonts->currentFont();
    bigger.setPointSize(12);
    fonts->setCurrentFont(bigger);
    w->findChild<TRzColorEdit*>("cbbFontColor")->SetSelectedColor(QColor(Qt::blue));
    w->findChild<QPushButton*>("btnOK")->click();
  });
  d->btnFonts[TfrmPrintConfig::fkDetailData]->click();
  EXPECT_EQ(d->ShownFont(TfrmPrintConfig::fkDetailData), Font("新宋体", 12, fsItalic, "clBlue"));
}

TEST_F(PrintConfigTest, FailedSaveIsShownAndTheDialogStays) {
  // Foreign text in the file makes the save fail. The error form carries a message and the
  // configuration's reason as its detail, joined here with "|".
  std::ofstream(config->GetFileName(), std::ios::binary) << "not a configuration file of ours";
  std::string shown;
  bool stayed = false;
  kytest::OnNextModalOf("TfrmPrintConfig", [&](QWidget* w) {
    auto* d = static_cast<TfrmPrintConfig*>(w);
    kytest::OnNextModalOf("TfrmError", [&, d](QWidget* e) {
      auto* error = static_cast<TfrmError*>(e);
      shown = (error->Message + "|" + error->Detail).toStdString();
      error->btnOK->click();
      stayed = d->isVisible();
      d->btnCancel->click();
    });
    d->btnOK->click();
  });
  TPrintOptionInfo options = SampleOptions();
  // The saving dialog returns -1 once it is cancelled after the failure, and options keeps what it
  // was given.
  EXPECT_EQ(LoadPrintConfig(true, options), -1);
  // The configuration's own reason is the detail.
  EXPECT_EQ(shown.rfind("保存打印选项配置信息出错！|", 0), 0u) << shown;
  EXPECT_GT(shown.size(), std::string("保存打印选项配置信息出错！|").size());
  EXPECT_TRUE(stayed);
  ExpectSameOptions(options, SampleOptions());
}

TEST_F(PrintConfigTest, RestoreShowsTheInitialOptions) {
  auto d = Shown(false, SampleOptions());
  // The sample's report font shows its bold and strikeout words and is drawn in red.
  EXPECT_EQ(d->lblFonts[TfrmPrintConfig::fkReport]->text().toStdString(), "黑体 11号 粗体 删除线");
  const QLabel* report = d->lblFonts[TfrmPrintConfig::fkReport];
  EXPECT_EQ(report->palette().color(report->foregroundRole()), QColor(Qt::red)) << "shown in its colour";
  d->btnRestore->click();

  EXPECT_EQ(d->Papers().at(size_t(d->cbbPaperType->currentIndex())).Name.toStdString(), "A4");
  EXPECT_EQ(ShownSize(*d), std::pair(QString("21.00"), QString("29.70")));
  EXPECT_TRUE(d->rbtPortrait->isChecked());
  for (TRzNumericEdit* margin : {d->edtTopMargin, d->edtBottomMargin, d->edtLeftMargin, d->edtRightMargin})
    EXPECT_EQ(margin->text(), "1.00");
  EXPECT_FALSE(d->chkDirectPrint->isChecked());
  for (int k = 0; k < TfrmPrintConfig::fkCount; ++k)
    EXPECT_EQ(d->lblFonts[size_t(k)]->text().toStdString(),
              k == TfrmPrintConfig::fkTitleHeader ? "隶书 20号" : "新宋体 9号");
  EXPECT_EQ(d->cbbDetailHeaderColor->SelectedColor(), ky::ToQColor(clBtnFace));
  for (TRzColorEdit* box : {d->cbbReportColor, d->cbbDetailDataColor, d->cbbDetailDataSepRowColor,
                            d->cbbDetailFooterColor})
    EXPECT_EQ(box->currentText().toStdString(), "默认");

  // Confirmed as restored they are exactly the initial options, the button
  // face kept as the system colour.
  d->btnOK->click();
  // The page setup dialog without the default box writes nothing, so the file still does not
  // exist.
  ExpectSameOptions(d->PrintOptions, ky::InitialPrintOptions());
  EXPECT_FALSE(fs::exists(config->GetFileName()));
}

} // namespace
