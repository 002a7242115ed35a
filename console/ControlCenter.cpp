#include "ControlCenter.h"

#include "KyConsoleStart.h"
#include "KyFonts.h"
#include "KyLoginData.h"
#include "KyMessage.h"
#include "KyQtText.h"
#include "KySecurityInterface.h"
#include "KyShareUnit.h"
#include "KySkinScheme.h"
#include "KySysConfig.h"
#include "KyWindowMessages.h"
#include "RzPanel.h"

#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QMenuBar>
#include <QStatusBar>
#include <QVBoxLayout>

#include <chrono>
#include <cstdio>

namespace {

QLabel* StatusPanel(QStatusBar* aBar, const char* aName) {
  auto* panel = new QLabel(aBar);
  panel->setObjectName(QString::fromLatin1(aName));
  panel->setTextFormat(Qt::PlainText);
  panel->setContentsMargins(6, 0, 6, 0);
  aBar->addWidget(panel);
  return panel;
}

std::string DateText(std::chrono::year_month_day aDate) {
  if (!aDate.ok()) return {};
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02u-%02u", int(aDate.year()), unsigned(aDate.month()), unsigned(aDate.day()));
  return text;
}

} // namespace

TfrmControlCenter::TfrmControlCenter(QWidget* aParent) : QMainWindow(aParent) {
  setObjectName(QStringLiteral("frmControlCenter"));
  setWindowTitle(QApplication::applicationDisplayName().isEmpty() ? QStringLiteral("控制中心")
                                                                  : QApplication::applicationDisplayName());
  setFont(ky::DialogFont());
  resize(1063, 721);

  QMenu* system = menuBar()->addMenu(QStringLiteral("系统(&F)"));
  system->setObjectName(QStringLiteral("mniSystem"));
  QAction* exit = system->addAction(QStringLiteral("退出系统(&X)"));
  exit->setObjectName(QStringLiteral("mniExit"));
  connect(exit, &QAction::triggered, this, &QWidget::close);

  pnlBackground = new TRzPanel(this);
  pnlBackground->setObjectName(QStringLiteral("pnlBackground"));
  pnlBackground->SetGradientColors(ky::SkinGradientFrom(gCurrSkinScheme), ky::SkinGradientTo(gCurrSkinScheme));
  auto* column = new QVBoxLayout(pnlBackground);
  lblWelcome = new QLabel(pnlBackground);
  lblWelcome->setObjectName(QStringLiteral("lblWelcome"));
  lblWelcome->setAlignment(Qt::AlignCenter);
  QFont large = ky::DialogFont();
  large.setPointSize(16);
  lblWelcome->setFont(large);
  column->addWidget(lblWelcome);
  setCentralWidget(pnlBackground);

  stbUser = StatusPanel(statusBar(), "stbUser");
  stbCorp = StatusPanel(statusBar(), "stbCorp");
  stbAccDate = StatusPanel(statusBar(), "stbAccDate");

  const TKySysConfig& config = *gKySysConfig;
  lblWelcome->setText(QStringLiteral("%1，欢迎使用%2").arg(ky::Q(config.GetUserName()), windowTitle()));
  stbUser->setText(QStringLiteral("用户: %1 %2").arg(ky::Q(config.GetUserCode()), ky::Q(config.GetUserName())));
  stbCorp->setText(ky::IsBankConsole() ? QStringLiteral("机构: %1").arg(ky::Q(config.GetOrganName()))
                                       : QStringLiteral("企业: %1").arg(ky::Q(config.GetCorpName())));
  RefreshAccDate();
}

TfrmControlCenter::~TfrmControlCenter() = default;

void TfrmControlCenter::RefreshAccDate() {
  stbAccDate->setText(QStringLiteral("会计日期: %1").arg(ky::Q(DateText(gKySysConfig->GetAccDate()))));
}

bool TfrmControlCenter::event(QEvent* aEvent) {
  if (aEvent->type() == WM_REFRESHACCDATE) {
    RefreshAccDate();
    return true;
  }
  return QMainWindow::event(aEvent);
}

void TfrmControlCenter::closeEvent(QCloseEvent* aEvent) {
  if (!FSignedOff) {
    FSignedOff = true;
    std::string message, detail;
    if (ky::UserSignOff(message, detail) != 0) KyMessageError(message, detail);
    if (gKySysConfig->GetSecuEnabled()) {
      if (KySecurity()->Finalize(message, detail) != 0)
        KyMessageError(message, detail);
      else
        KySecurityFree();
    }
  }
  aEvent->accept();
}

int LoadControlCenter(TfrmControlCenter*& aWindow) {
  aWindow = nullptr;
  try {
    aWindow = new TfrmControlCenter;
    aWindow->setAttribute(Qt::WA_DeleteOnClose);
    aWindow->show();
    return 0;
  } catch (const std::exception& e) {
    delete aWindow;
    aWindow = nullptr;
    KyMessageError("加载控制中心窗体出错！", e.what());
    return -1;
  }
}
