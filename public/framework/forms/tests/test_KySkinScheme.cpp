// Colour schemes: the table's colours as Qt colours, the scheme message to
// the forms that want it, and a shared dialog recolouring itself.
#include "KyFormError.h"
#include "KyGuiTestSupport.h"
#include "KySkinScheme.h"
#include "KyWindowMessages.h"

#include <QPlainTextEdit>
#include <QPointer>

#include <cstdlib>
#include <memory>
#include <vector>

namespace {

// A form of the shared base that records the scheme messages it gets.
class Recorder : public TfrmBase {
public:
  std::vector<TSkinScheme> Schemes;

protected:
  bool event(QEvent* e) override {
    if (e->type() == WM_CHANGESKINSCHEME) Schemes.push_back(static_cast<ky::ChangeSkinSchemeEvent*>(e)->Scheme);
    return TfrmBase::event(e);
  }
};

// A window that is no form of the shared base, recording the same.
class Bystander : public QWidget {
public:
  int Messages = 0;

protected:
  bool event(QEvent* e) override {
    if (e->type() == WM_CHANGESKINSCHEME) ++Messages;
    return QWidget::event(e);
  }
};

class SkinTest : public ::testing::Test {
protected:
  void SetUp() override { kytest::App(); }
  void TearDown() override { KyChangeSkinScheme(ssBlue); }
};

TEST_F(SkinTest, TableColoursAsQtColours) {
  EXPECT_EQ(ky::SkinGradientFrom(ssBlue), QColor(227, 239, 255));
  EXPECT_EQ(ky::SkinGradientTo(ssBlue), QColor(153, 187, 234));
  EXPECT_EQ(ky::SkinFormColor(ssBlue), QColor(187, 214, 249));
  EXPECT_EQ(ky::SkinGradientTo(ssOrange), QColor(232, 190, 23));
  EXPECT_EQ(ky::SkinFormColor(ssLemon), QColor(224, 238, 125));
  EXPECT_EQ(ky::SkinGradientTo(ssSilver), QApplication::palette().color(QPalette::Button));
}

TEST_F(SkinTest, SchemeMessageReachesEveryFormOfTheBaseShownOrNot) {
  Recorder shown, hidden;
  Bystander other;
  shown.show();
  other.show();
  auto gone = std::make_unique<Recorder>();
  QPointer<Recorder> watch = gone.get();
  gone.reset();
  KyChangeSkinScheme(ssGreen);
  EXPECT_EQ(shown.Schemes, std::vector<TSkinScheme>{ssGreen});
  EXPECT_EQ(hidden.Schemes, std::vector<TSkinScheme>{ssGreen});
  EXPECT_EQ(shown.palette().color(QPalette::Window), ky::SkinFormColor(ssGreen));
  EXPECT_EQ(other.Messages, 0);
  EXPECT_EQ(gCurrSkinScheme, ssGreen);
  EXPECT_EQ(ky::CurrentSkinThemeName(), QStringLiteral("Office2003Green"));
  // The message keeps the system's number.
  EXPECT_EQ(int(WM_CHANGESKINSCHEME), 2031);

  KyChangeSkinScheme(TSkinScheme(6)); // no such scheme
  EXPECT_EQ(shown.Schemes.size(), 1u);
  EXPECT_EQ(gCurrSkinScheme, ssGreen);
}

TEST_F(SkinTest, PanelsPaintTheSchemeGradientWithoutStyleSheets) {
  TfrmError dlg;
  dlg.show();
  KyChangeSkinScheme(ssOrange);
  QApplication::processEvents();
  // The panels paint themselves: no widget of the form runs under the
  // style-sheet engine, so the edits keep their palettes.
  for (QWidget* w : dlg.findChildren<QWidget*>()) EXPECT_TRUE(w->styleSheet().isEmpty()) << qPrintable(w->objectName());
  const QImage shot = dlg.grab().toImage();
  auto* panel = dlg.findChild<QWidget*>(QStringLiteral("pnlButton"));
  ASSERT_NE(panel, nullptr);
  const QPoint top = panel->mapTo(&dlg, QPoint(2, 1));
  const QPoint bottom = panel->mapTo(&dlg, QPoint(2, panel->height() - 2));
  const QColor from = ky::SkinGradientFrom(ssOrange), to = ky::SkinGradientTo(ssOrange);
  auto near = [](const QColor& a, const QColor& b) {
    return std::abs(a.red() - b.red()) < 12 && std::abs(a.green() - b.green()) < 12 && std::abs(a.blue() - b.blue()) < 12;
  };
  EXPECT_TRUE(near(shot.pixelColor(top), from)) << qPrintable(shot.pixelColor(top).name());
  EXPECT_TRUE(near(shot.pixelColor(bottom), to)) << qPrintable(shot.pixelColor(bottom).name());
}

TEST_F(SkinTest, ErrorDialogTakesTheFormColourAgainOnChange) {
  TfrmError dlg;
  dlg.show();
  EXPECT_EQ(dlg.palette().color(QPalette::Window), ky::SkinFormColor(ssBlue));
  KyChangeSkinScheme(ssOrange);
  EXPECT_EQ(dlg.palette().color(QPalette::Window), ky::SkinFormColor(ssOrange));
  EXPECT_EQ(dlg.memDetail->palette().color(QPalette::Base), ky::SkinFormColor(ssOrange));
}

} // namespace
