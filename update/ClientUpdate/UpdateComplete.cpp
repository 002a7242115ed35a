/*
 * Builds the wizard's last page: three stacked panels for already-latest, updated and failed.
 * Activate shows the panel matching gClientUpdate.Result, fills the version labels from the local
 * and server versions and lists every logged error in a read-only memo. A button opens the update
 * log through the desktop's default handler.
 */
#include "UpdateComplete.h"

#include "ClientUpdate.h"
#include "KyClientUpdateSteps.h"
#include "KyUpdateLog.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

namespace {

QLabel* Heading(const QString& aText, QWidget* aParent) {
  auto* label = new QLabel(aText, aParent);
  QFont bold = label->font();
  bold.setBold(true);
  bold.setPointSizeF(bold.pointSizeF() * 1.2);
  label->setFont(bold);
  label->setWordWrap(true);
  return label;
}

// A panel with its heading and the version and date lines.
QFrame* VersionPanel(const QString& aName, const QString& aHeading, QLabel*& aVersion, QLabel*& aDate,
                     QWidget* aParent) {
  // The two label references are out-parameters: the caller's members receive the new value
  // labels, so Activate can fill them later.
  auto* panel = new QFrame(aParent);
  panel->setObjectName(aName);
  auto* column = new QVBoxLayout(panel);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(16);
  column->addWidget(Heading(aHeading, panel));
  auto* grid = new QGridLayout;
  grid->setHorizontalSpacing(10);
  grid->setVerticalSpacing(8);
  grid->addWidget(new QLabel(QStringLiteral("版 本 号:"), panel), 0, 0);
  grid->addWidget(aVersion = new QLabel(panel), 0, 1);
  grid->addWidget(new QLabel(QStringLiteral("发布日期:"), panel), 1, 0);
  grid->addWidget(aDate = new QLabel(panel), 1, 1);
  grid->setColumnStretch(1, 1);
  column->addLayout(grid);
  column->addStretch();
  return panel;
}

} // namespace

// Tag 2 makes this frame the complete page. Each panel gets stretch 1, and since Activate leaves
// at most one visible, that panel takes the free height.
TfraUpdateComplete::TfraUpdateComplete(TfrmClientUpdate* aOwner, QWidget* aParent)
    : TfraUpdateBase(aOwner, 2, aParent) {
  setObjectName(QStringLiteral("fraUpdateComplete"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(20, 20, 20, 8);
  column->setSpacing(8);
  pnlUpdateAlreadyLast = VersionPanel(QStringLiteral("pnlUpdateAlreadyLast"),
                                      QStringLiteral("当前版本已经是最新版本，不需要更新！"), lblLastVersion,
                                      lblLastDate, this);
  pnlUpdateComplete = VersionPanel(QStringLiteral("pnlUpdateComplete"), QStringLiteral("智能升级已经成功完成更新！"),
                                   lblNewVersion, lblNewDate, this);
  pnlUpdateFailed = new QFrame(this);
  pnlUpdateFailed->setObjectName(QStringLiteral("pnlUpdateFailed"));
  auto* failed = new QVBoxLayout(pnlUpdateFailed);
  failed->setContentsMargins(0, 0, 0, 0);
  failed->setSpacing(8);
  failed->addWidget(Heading(QStringLiteral("智能升级更新失败，错误信息如下："), pnlUpdateFailed));
  mmoError = new QPlainTextEdit(pnlUpdateFailed);
  mmoError->setObjectName(QStringLiteral("mmoError"));
  mmoError->setReadOnly(true);
  failed->addWidget(mmoError, 1);
  column->addWidget(pnlUpdateAlreadyLast, 1);
  column->addWidget(pnlUpdateComplete, 1);
  column->addWidget(pnlUpdateFailed, 1);

  btnViewLog = new QPushButton(QStringLiteral("查看日志(&V)"), this);
  btnViewLog->setObjectName(QStringLiteral("btnViewLog"));
  auto* row = new QHBoxLayout;
  row->addStretch();
  row->addWidget(btnViewLog);
  column->addLayout(row);
  connect(btnViewLog, &QPushButton::clicked, this, [this] { btnViewLogClick(); });
}

// All four labels are filled whichever panel shows; a Result outside the three enum values hides
// every panel.
void TfraUpdateComplete::Activate() {
  const ky::TClientUpdateState& s = ky::gClientUpdate;
  pnlUpdateAlreadyLast->setVisible(s.Result == ky::urAlreadyLast);
  pnlUpdateFailed->setVisible(s.Result == ky::urFailed);
  pnlUpdateComplete->setVisible(s.Result == ky::urUpdated);
  lblLastVersion->setText(QString::fromStdString(s.LocalVersion));
  lblLastDate->setText(QString::fromStdString(s.LocalReleaseDate));
  lblNewVersion->setText(QString::fromStdString(s.ServerVersion));
  lblNewDate->setText(QString::fromStdString(s.ServerReleaseDate));
  QStringList errors;
  for (const std::string& error : s.Errors) errors << QString::fromStdString(error);
  // Errors are joined one per line in the order they were logged; an empty list leaves the memo
  // empty.
  mmoError->setPlainText(errors.join(QLatin1Char('\n')));
}

// The log is opened as a document by the desktop, never through a command
// line.
bool TfraUpdateComplete::btnViewLogClick() {
  // Returns false when there is no log file, and otherwise whether the desktop opened it; the
  // click connection ignores the result.
  const QString file = QString::fromStdString(ky::UpdateLogFile());
  if (!QFileInfo::exists(file)) return false;
  return QDesktopServices::openUrl(QUrl::fromLocalFile(file));
}
