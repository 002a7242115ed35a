/*
 * Builds the wizard's file-list page: a bold step title, a three-column table of the files in
 * ky::gClientUpdate.UpdateList, a status line, a progress bar and a hint. Activate resets to step
 * 0 and fills one waiting row per file. GoNext then runs the download, backup, install and version
 * steps, ending the program on a stop or moving to the complete page. Each row keeps its state
 * number in its status cell next to a cached painted icon, so FileState reads back what
 * SetFileState wrote.
 */
#include "UpdateFile.h"

#include "ClientUpdate.h"
#include "KyClientUpdateSteps.h"

#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QTableWidget>
#include <QVBoxLayout>

#include <array>

namespace {

// One title per step of SetCurrState, in step order; the array's size is the bound SetCurrState
// checks, so a new step needs a title here.
constexpr std::array<const char*, 5> kTitles = {
    "智能升级已经查找到下列文件需要更新", "智能升级正在下载更新文件", "智能升级正在备份文件",
    "智能升级正在更新文件", "智能升级正在更新版本信息"};

// The role under which each status cell stores its state number, so FileState reads the number
// back instead of comparing icons.
constexpr int kStateRole = Qt::UserRole + 1;

// Done: a green tick; error: a red cross; working: a blue arrow; waiting: a
// grey clock.
QIcon DrawStateIcon(int aState) {
  QPixmap pixmap(16, 16);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  // Colours are indexed by the state numbers 0 to 3, in the same order as the switch below; the
  // filled circle is drawn first and the white mark over it.
  const QColor colours[] = {QColor(0x2E, 0x9D, 0x3A), QColor(0xD0, 0x30, 0x30), QColor(0x2A, 0x6C, 0xC8),
                            QColor(0x90, 0x90, 0x90)};
  p.setPen(Qt::NoPen);
  p.setBrush(colours[aState]);
  p.drawEllipse(QRectF(1, 1, 14, 14));
  p.setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.setBrush(Qt::NoBrush);
  switch (aState) {
  case 0:
    p.drawPolyline(QPolygonF({QPointF(4.5, 8), QPointF(7, 10.5), QPointF(11.5, 5.5)}));
    break;
  case 1:
    p.drawLine(QPointF(5, 5), QPointF(11, 11));
    p.drawLine(QPointF(11, 5), QPointF(5, 11));
    break;
  case 2:
    p.drawLine(QPointF(4, 8), QPointF(11, 8));
    p.drawPolyline(QPolygonF({QPointF(8, 5), QPointF(11, 8), QPointF(8, 11)}));
    break;
  default:
    p.drawLine(QPointF(8, 8), QPointF(8, 4.5));
    p.drawLine(QPointF(8, 8), QPointF(10.5, 9.5));
    break;
  }
  return QIcon(pixmap);
}

} // namespace

TfraUpdateFile::TfraUpdateFile(TfrmClientUpdate* aOwner, QWidget* aParent) : TfraUpdateBase(aOwner, 1, aParent) {
  setObjectName(QStringLiteral("fraUpdateFile"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(12, 12, 12, 4);
  column->setSpacing(6);
  stTitle = new QLabel(this);
  stTitle->setObjectName(QStringLiteral("stTitle"));
  QFont bold = stTitle->font();
  bold.setBold(true);
  stTitle->setFont(bold);
  column->addWidget(stTitle);

  // Columns follow the col constants; the first has an empty header because it only carries the
  // state icon.
  grdList = new QTableWidget(0, 3, this);
  grdList->setObjectName(QStringLiteral("grdList"));
  grdList->setHorizontalHeaderLabels({QString(), QStringLiteral("文件名称"), QStringLiteral("大小(KB)")});
  grdList->verticalHeader()->hide();
  grdList->verticalHeader()->setDefaultSectionSize(22);
  grdList->setSelectionBehavior(QAbstractItemView::SelectRows);
  grdList->setSelectionMode(QAbstractItemView::SingleSelection);
  grdList->setEditTriggers(QAbstractItemView::NoEditTriggers);
  grdList->setShowGrid(false);
  grdList->setAlternatingRowColors(true);
  // The status column stays 28 pixels wide for the 16-pixel icon and the size column 90; the name
  // stretches over the rest.
  grdList->horizontalHeader()->setSectionResizeMode(colFileStatus, QHeaderView::Fixed);
  grdList->horizontalHeader()->setSectionResizeMode(colFileName, QHeaderView::Stretch);
  grdList->horizontalHeader()->setSectionResizeMode(colFileSize, QHeaderView::Fixed);
  grdList->setColumnWidth(colFileStatus, 28);
  grdList->setColumnWidth(colFileSize, 90);
  grdList->horizontalHeaderItem(colFileSize)->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
  column->addWidget(grdList, 1);

  stStatus = new QLabel(this);
  stStatus->setObjectName(QStringLiteral("stStatus"));
  column->addWidget(stStatus);
  pbStatus = new QProgressBar(this);
  pbStatus->setObjectName(QStringLiteral("pbStatus"));
  pbStatus->setTextVisible(false);
  pbStatus->setFixedHeight(14);
  column->addWidget(pbStatus);
  stHint = new QLabel(QStringLiteral("点击【下一步】开始下载更新文件。"), this);
  stHint->setObjectName(QStringLiteral("stHint"));
  column->addWidget(stHint);
  SetCurrState(0);
}

void TfraUpdateFile::SetCurrState(int aStep) {
  // Steps outside 0 to 4 are ignored and leave the page unchanged. The hint shows only on step 0,
  // the bar only on steps 1 and 4, and every step restarts the bar at 0.
  if (aStep < 0 || aStep >= int(kTitles.size())) return;
  stTitle->setText(QString::fromUtf8(kTitles[aStep]));
  stHint->setVisible(aStep == 0);
  pbStatus->setVisible(aStep == 1 || aStep == 4);
  if (aStep == 0) stStatus->clear();
  pbStatus->setValue(0);
}

QString TfraUpdateFile::SizeText(long double aSize) {
  QLocale locale(QLocale::C);
  locale.setNumberOptions(QLocale::DefaultNumberOptions); // C omits the separators by default
  // Grouping is on and the value is rounded to two decimals as a double: 1234567.891 gives
  // "1,234,567.89", 0.004 gives "0.00".
  return locale.toString(double(aSize), 'f', 2);
}

QIcon TfraUpdateFile::StateIcon(int aState) {
  // Painted once on first use and shared by every row; a state outside 0 to 3 gets the waiting
  // clock.
  static const std::array<QIcon, 4> icons = {DrawStateIcon(0), DrawStateIcon(1), DrawStateIcon(2), DrawStateIcon(3)};
  return icons[std::size_t(aState < 0 || aState > 3 ? 3 : aState)];
}

void TfraUpdateFile::FillList(const TFileInfoList& aList) {
  // Dropping to zero rows first deletes the previous run's items, so no old state survives in a
  // reused row.
  grdList->setRowCount(0);
  grdList->setRowCount(int(aList.size()));
  for (int row = 0; row < int(aList.size()); ++row) {
    // Every row needs a status item, because SetFileState ignores rows without one.
    grdList->setItem(row, colFileStatus, new QTableWidgetItem);
    grdList->setItem(row, colFileName, new QTableWidgetItem(QString::fromStdString(aList[row].FileName)));
    auto* size = new QTableWidgetItem(SizeText(aList[row].FileSize));
    size->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    grdList->setItem(row, colFileSize, size);
    SetFileState(row, 3);
  }
  if (!aList.empty()) grdList->selectRow(0);
}

void TfraUpdateFile::SetFileState(int aRow, int aState) {
  QTableWidgetItem* item = grdList->item(aRow, colFileStatus);
  if (!item) return;
  item->setData(kStateRole, aState);
  item->setIcon(StateIcon(aState));
  // A working row is selected and scrolled into view so the list follows the current file; writing
  // the data and icon also makes the table emit itemChanged.
  if (aState == 2) {
    grdList->selectRow(aRow);
    grdList->scrollToItem(item);
  }
}

int TfraUpdateFile::FileState(int aRow) const {
  const QTableWidgetItem* item = grdList->item(aRow, colFileStatus);
  return item ? item->data(kStateRole).toInt() : -1;
}

void TfraUpdateFile::SetStatus(const QString& aText) { stStatus->setText(aText); }

void TfraUpdateFile::SetProgress(std::int64_t aDone, std::int64_t aTotal) {
  // Thousandths, so sizes beyond an int's range still fit the bar.
  pbStatus->setRange(0, 1000);
  // aDone is capped at aTotal, and a total of 0 or less shows an empty bar; 62 of 100 gives 620 of
  // 1000.
  pbStatus->setValue(aTotal > 0 ? int(std::min<std::int64_t>(aDone, aTotal) * 1000 / aTotal) : 0);
}

void TfraUpdateFile::Activate() {
  SetCurrState(0);
  FillList(ky::gClientUpdate.UpdateList);
}

void TfraUpdateFile::GoNext() {
  ky::TClientUpdateState& s = ky::gClientUpdate;
  // A failed step, or a stop set during one, skips every later step.
  bool done = ky::StepDownload() && !s.Stop && ky::StepBackup() && !s.Stop && ky::StepInstall();
  // Once files are in place the manifest follows, even after a cancel, so
  // the installation never keeps new files under the old version.
  if (done) ky::StepVersion();
  if (s.Stop) {
    FOwner->EndProgram();
    return;
  }
  FOwner->ShowPage(2);
}
