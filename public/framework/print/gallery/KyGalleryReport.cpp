// The report preview: an account list of 60 rows with its footer row,
// docked as a page of a work area, as a window, and at "整页". Shown as the
// docked page, or, with "--shots <dir>", grabbed into
// <dir>/report_preview_docked.png (and its last page,
// report_preview_last_page.png, and with its thumbnails,
// report_preview_thumbnails.png), <dir>/report_preview_window.png and
// <dir>/report_preview_whole_page.png; and a fund purchase's voucher from
// the template the bank installs, <dir>/report_voucher.png.
#include "KyBankSimLogo.h"
#include "KyBankSimVouchers.h"
#include "KyFileIO.h"
#include "KyFormReportPreview.h"
#include "KyGlobalVariable.h"
#include "KyModuleHost.h"
#include "KyPrintOptions.h"
#include "KyPrintReport.h"
#include "KyQtText.h"
#include "KyShareUnit.h"
#include "KySysConfig.h"
#include "KySysPath.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <memory>

namespace {

// Every header gets alignment 2 whatever is asked; aAlignment sets only the cells and defaults to
// 0, which the account number and name columns keep.
TNxColumn Column(const char* aName, TNxColumnClass aClass, const char* aCaption, int aWidth, int aAlignment = 0) {
  TNxColumn c;
  c.Name = QString::fromUtf8(aName);
  c.Class = aClass;
  c.Header.Caption = QString::fromUtf8(aCaption);
  c.Header.Alignment = 2;
  c.Width = aWidth;
  c.Alignment = aAlignment;
  return c;
}

// The cells follow from the row index. For row 9: the account is "6222 0210 " plus 1000 + 9 × 37 =
// 1333 padded to "00001333"; the balance is 12500.75 × (9 % 7 + 1) + 9 × 13.2 = 37621.05; the date
// is "2023" with month 10 and day 10; and the check box is set because 9 % 3 is 0. The names
// repeat every four rows, and the balance footer sums the column.
std::unique_ptr<TNextGrid> AccountGrid() {
  auto grid = std::make_unique<TNextGrid>();
  grid->AddColumn(Column("colNo", ccIncrement, "序号", 40, 2));
  grid->AddColumn(Column("colAccNo", ccText, "账号", 150));
  grid->AddColumn(Column("colAccName", ccText, "户名", 200));
  TNxColumn balance = Column("colBalance", ccNumber, "余额", 120, 1);
  balance.FormatMask = QStringLiteral(",0.00");
  balance.Footer = {QString(), QStringLiteral("合计: "), QString(), 1, QStringLiteral(",0.00"), fkSum};
  grid->AddColumn(balance);
  TNxColumn date = Column("colDate", ccDate, "开户日期", 90, 2);
  date.FormatMask = QStringLiteral("yyyy-MM-dd");
  grid->AddColumn(date);
  grid->AddColumn(Column("colFlag", ccCheckBox, "活期", 50, 2));
  const char* names[] = {"星河贸易有限公司", "华东机电设备进出口公司", "南方建设集团财务部", "远航物流股份有限公司"};
  grid->AddRow(60);
  for (int r = 0; r < 60; ++r) {
    grid->SetCellValue(r, 0, r + 1);
    grid->SetCellText(r, 1, QStringLiteral("6222 0210 %1").arg(1000 + r * 37, 8, 10, QLatin1Char('0')));
    grid->SetCellText(r, 2, QString::fromUtf8(names[r % 4]));
    grid->SetCellValue(r, 3, 12500.75 * (r % 7 + 1) + r * 13.2);
    grid->SetCellText(r, 4, QStringLiteral("2023%1%2").arg(r % 12 + 1, 2, 10, QLatin1Char('0')).arg(r % 28 + 1, 2, 10, QLatin1Char('0')));
    grid->SetCellValue(r, 5, r % 3 == 0 ? 1 : 0);
  }
  grid->SetShowFooter(true);
  return grid;
}

// The bank's emblem as the resources directory holds it.
void WriteLogo(const QString& aFile) {
  QImage logo(150, 40, QImage::Format_ARGB32);
  logo.fill(Qt::transparent);
  QPainter p(&logo);
  p.setRenderHint(QPainter::Antialiasing);
  p.setBrush(QColor(0xB0, 0x1E, 0x23));
  p.setPen(Qt::NoPen);
  p.drawEllipse(QRectF(2, 2, 36, 36));
  p.setPen(Qt::white);
  QFont font(QStringLiteral("WenQuanYi Zen Hei"), 14, QFont::Bold);
  p.setFont(font);
  p.drawText(QRectF(2, 2, 36, 36), Qt::AlignCenter, QStringLiteral("银"));
  p.setPen(QColor(0xB0, 0x1E, 0x23));
  font.setPointSize(12);
  p.setFont(font);
  p.drawText(QRectF(44, 0, 106, 40), Qt::AlignVCenter | Qt::AlignLeft, QStringLiteral("现金管理平台"));
  p.end();
  logo.save(aFile);
}

// The docked preview's module; the window preview copies it and changes only ModuleKey.
TModuleInfo Module() {
  TModuleInfo info;
  info.ModuleCode = "200014";
  info.ModuleName = "账户余额查询";
  info.ModuleKey = "gallery";
  return info;
}

// The title data of both simple reports; the third label keeps its colon, since variables are
// printed as they are.
const TRepVariableList kVariables = {
    {"查询日期", "2024-03-05"}, {"币种", "人民币"}, {"账户类型:", "活期"}, {"操作员", "张三 (0001)"}};

} // namespace

// gAppPath points into a temporary directory that lives until main returns, so the resources and
// report paths, the drawn logo and the written templates all land there.
int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  QTemporaryDir home;
  gAppPath = home.path().toStdString() + "/";
  TKySysConfig config;
  config.SetCorpName("星河贸易有限公司");
  gKySysConfig = &config;
  WriteLogo(ky::Q(KyGetResPath()) + "ReportLogo.png");
  auto grid = AccountGrid();

  const QStringList args = app.arguments();
  const int shots = int(args.indexOf(QStringLiteral("--shots")));
  // Empty unless "--shots" is followed by a directory; index 0 is the program itself, so shots
  // must be above 0.
  const QString dir = shots > 0 && shots + 1 < args.size() ? args[shots + 1] : QString();

  QTabWidget pages;
  pages.setWindowTitle(QStringLiteral("现金管理平台"));
  pages.resize(1100, 800);
  new ky::ModuleHost(&pages);
  pages.show();
  // With ftDock the preview goes onto a page of the work area and the call returns, so main can go
  // on to grab it; a non-zero result ends the program with 1.
  if (KyPrintSimpleReport(Module(), kVariables, grid.get(), rpmPreview, ftDock) != 0) return 1;
  if (dir.isEmpty()) return app.exec();

  QDir().mkpath(dir);
  // Pending events are processed first, so the widget is laid out and painted before it is
  // grabbed; each saved path is printed on its own line.
  auto save = [&dir](QWidget* aWidget, const char* aFile) {
    QApplication::processEvents();
    const QString file = dir + "/" + aFile;
    aWidget->grab().save(file);
    std::printf("%s\n", qPrintable(file));
  };
  save(&pages, "report_preview_docked.png");
  // Its last page, with the footer row.
  if (ky::ModuleSheet* sheet = ky::ModuleHost::Current()->Page(0))
    if (auto* docked = qobject_cast<TfrmReportPreview*>(sheet->ModuleInfo()->FormHandle)) {
      // The last page is the one with the footer row.
      docked->tbnLast->trigger();
      save(&pages, "report_preview_last_page.png");
      docked->tbnThumbnails->trigger();
      save(&pages, "report_preview_thumbnails.png");
    }

  // The window preview, and the same at "整页".
  QTimer::singleShot(300, [&] {
    auto* preview = qobject_cast<TfrmReportPreview*>(QApplication::activeModalWidget());
    if (!preview) {
      QApplication::exit(1);
      return;
    }
    save(preview, "report_preview_window.png");
    preview->cbbZoom->setCurrentText(QStringLiteral("整页"));
    // The handler is called directly with the same text, so the whole-page zoom is in effect
    // before the grab.
    preview->cbbZoomChange(QStringLiteral("整页"));
    save(preview, "report_preview_whole_page.png");
    // Closing the preview ends its modal loop and lets the window preview's call return.
    preview->tbnClose->trigger();
  });
  TModuleInfo window = Module();
  window.ModuleKey = "window";
  KyPrintSimpleReport(window, kVariables, grid.get(), rpmPreview, ftNormal);

  // A voucher: the bank's template and logo, the trade's variables.
  for (const auto& [name, text] : kysim::VoucherTemplates())
    ky::WriteWholeFile(KyGetReportPath() + name, text, ky::NonRegularTarget::Refuse);
  // The bank's logo overwrites the one drawn at start, and the templates were written just before
  // it; the custom report reads both from disk.
  ky::WriteWholeFile(KyGetResPath() + "ReportLogo.png", kysim::ReportLogoPng(), ky::NonRegularTarget::Refuse);
  QTimer::singleShot(300, [&] {
    auto* preview = qobject_cast<TfrmReportPreview*>(QApplication::activeModalWidget());
    if (!preview) {
      QApplication::exit(1);
      return;
    }
    save(preview, "report_voucher.png");
    preview->tbnClose->trigger();
  });
  TModuleInfo voucher;
  voucher.ModuleCode = "v586080";
  voucher.ModuleName = "基金购买";
  voucher.ModuleKey = "2026031520260315000001";
  // The Pub-prefixed names and the voucher's own fields side by side, all plain strings, with the
  // amount already formatted and also written out.
  const TRepVariableList trade = {
      {"PubSerialNo", "20260315000001"}, {"PubTradeDate", "2026-03-15"}, {"PubTradeTime", "10:10:10"},
      {"PubTradeCode", "586080"}, {"PubTradeName", "基金购买"}, {"PubCorpCode", "10000000000000000001"},
      {"PubCorpName", "星河贸易有限公司"}, {"PubUserName", "张录入"}, {"PubVerifyName", "李复核"},
      {"PubAuditingName", "王审批"}, {"PubRePrint", "0"}, {"基金代码", "000001"}, {"基金名称", "模拟货币基金A"},
      {"基金公司名称", "模拟基金管理有限公司"}, {"银行账号", "310001000100001"}, {"户名", "星河贸易有限公司"},
      {"购买金额", "1,000,000.00"}, {"大写金额", "壹佰万元整"}, {"推荐人", "赵经理"}};
  KyPrintCustomReport(voucher, trade, "Ky586080.fr3", rpmPreview, ftNormal);
  // Cleared before config goes out of scope, so the global never points at a destroyed
  // configuration.
  gKySysConfig = nullptr;
  return 0;
}
