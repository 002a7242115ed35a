/*
 * Builds the welcome page and, on Next, checks the upgrade network before preparing the update
 * list. A failed check is always logged with its report. An attended run then shows the error and
 * stays on the page, while an unattended one records it as the run's only error and shows the
 * complete page. After a passing check, a nonzero PrepareUpdateList result goes to the complete
 * page and zero goes to the file list.
 */
#include "UpdateReady.h"

#include "ClientUpdate.h"
#include "KyClientUpdateSteps.h"
#include "KyMessage.h"
#include "KyUpdateLog.h"

#include <QLabel>
#include <QVBoxLayout>

TfraUpdateReady::TfraUpdateReady(TfrmClientUpdate* aOwner, QWidget* aParent) : TfraUpdateBase(aOwner, 0, aParent) {
  setObjectName(QStringLiteral("fraUpdateReady"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(20, 24, 20, 12);
  column->setSpacing(18);
  lblWelcome = new QLabel(QStringLiteral("欢迎使用智能升级"), this);
  lblWelcome->setObjectName(QStringLiteral("lblWelcome"));
  QFont big = lblWelcome->font();
  big.setPointSizeF(big.pointSizeF() * 1.5);
  big.setBold(true);
  lblWelcome->setFont(big);
  lblChecking = new QLabel(QStringLiteral("系统正在检测可用更新，请稍候。"), this);
  lblChecking->setObjectName(QStringLiteral("lblChecking"));
  lblChecking->setWordWrap(true);
  column->addWidget(lblWelcome);
  column->addWidget(lblChecking);
  column->addStretch();
}

void TfraUpdateReady::GoNext() {
  ky::TClientUpdateState& s = ky::gClientUpdate;
  std::string report;
  if (!ky::CheckUpgradeNetwork(report)) {
    ky::WriteUpdateLog(std::string(ky::kNetworkCheckFailed) + "\r\n" + report);
    if (!s.Hidden) {
      KyMessageError(ky::kNetworkCheckFailed, report);
      return; // stays on the page
    }
    // Unattended: nobody retries, so the run ends as failed.
    FOwner->ClearErrors();
    ky::UpdateError(ky::kNetworkCheckFailed);
    FOwner->ShowPage(2);
    return;
  }
  FOwner->ClearErrors();
  std::string message;
  if (ky::PrepareUpdateList(message) != 0) {
    FOwner->ShowPage(2);
    return;
  }
  FOwner->ShowPage(1);
}
