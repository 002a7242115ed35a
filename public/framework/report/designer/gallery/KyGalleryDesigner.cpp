// The report designer on a voucher's template: a title, a framed table of
// labels and "[Pub...]" variables in two columns, a detail band and a page
// footer, with one cell selected. Shown as a window, or, with
// "--shots <dir>", grabbed into <dir>/report_designer.png.
#include "KyFormReportDesigner.h"
#include "KyGlobalVariable.h"
#include "KyReportDesignSurface.h"
#include "KyReportTemplateFile.h"
#include "KySysPath.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>

#include <cstdio>

namespace {

// Builds the template in memory and returns it by value: a title band with a centred caption and a
// rule under it, a five-row table band, a detail header and data band, and a page footer.
TKyReport VoucherTemplate() {
  TKyReport report;
  TKyReportBand& title = report.Band(bkReportTitle);
  // The title band is 48 high, so the caption (6 to 36) and the rule at 40 both fit inside it.
  title.Height = 48;
  TKyReportMemo& caption = title.AddMemo(QRectF(159, 6, 400, 30), QStringLiteral("基金交易凭证"));
  caption.Name = QStringLiteral("memCaption");
  caption.Font = {QStringLiteral("隶书"), 20, true};
  caption.HAlign = haCenter;
  caption.VAlign = vaCenter;
  title.AddLine(QRectF(159, 40, 400, 0), 2);

  TKyReportBand& table = report.Band(bkTitleData);
  // Each row is label, variable, label, variable; columns 0 and 2 hold the labels, which the c % 2
  // == 0 branch below centres, shades and makes bold.
  const char* rows[][4] = {{"交易流水号", "[PubSerialNo]", "交易日期", "[PubTradeDate]"},
                           {"交易代码", "[PubTradeCode]", "交易名称", "[PubTradeName]"},
                           {"企业名称", "[PubCorpName]", "机构名称", "[PubOrgName]"},
                           {"经办人", "[PubUserName]", "复核人", "[PubVerifyName]"},
                           {"审批人", "[PubAuditingName]", "补打标志", "[PubRePrint]"}};
  // The widths add up to 100 + 259 + 100 + 259 = 718, the same total as the detail columns (120 +
  // 240 + 160 + 198) and the footer rule.
  const double widths[4] = {100, 259, 100, 259};
  double y = 0;
  int n = 0;
  for (const auto& row : rows) {
    double x = 0;
    for (int c = 0; c < 4; ++c) {
      TKyReportMemo& cell = table.AddMemo(QRectF(x, y, widths[c], 24), QString::fromUtf8(row[c]));
      // The pre-increment numbers the cells memCell1 to memCell20 in row order, so object index 3
      // is memCell4, "[PubTradeDate]".
      cell.Name = QStringLiteral("memCell%1").arg(++n);
      cell.SetFrame(true);
      cell.VAlign = vaCenter;
      if (c % 2 == 0) {
        cell.HAlign = haCenter;
        cell.FillColor = QColor(0xe8, 0xf0, 0xfa);
        cell.Font.Bold = true;
      }
      x += widths[c];
    }
    y += 24;
  }
  // Five rows of 24 give y = 120, so the band is 128 high and leaves 8 below the table.
  table.Height = y + 8;

  TKyReportBand& header = report.Band(bkDetailHeader);
  header.Height = 20;
  const char* heads[] = {"基金代码", "基金名称", "申请金额", "备注"};
  const char* fields[] = {"fund_code", "fund_name", "amount", "remark"};
  const double cols[] = {120, 240, 160, 198};
  TKyReportBand& data = report.Band(bkDetailData);
  // The band's data set name must match the "DetailDataSet" prefix in the field expressions built
  // below.
  data.DataSet = QStringLiteral("DetailDataSet");
  data.Height = 20;
  double x = 0;
  for (int c = 0; c < 4; ++c) {
    TKyReportMemo& h = header.AddMemo(QRectF(x, 0, cols[c], 20), QString::fromUtf8(heads[c]));
    h.SetFrame(true);
    h.HAlign = haCenter;
    h.VAlign = vaCenter;
    h.FillColor = QColor(0xd4, 0xd0, 0xc8);
    TKyReportMemo& d =
        data.AddMemo(QRectF(x, 0, cols[c], 20), QStringLiteral("[<DetailDataSet.\"%1\">]").arg(fields[c]));
    d.Name = QStringLiteral("memData%1").arg(c + 1);
    d.SetFrame(true);
    d.VAlign = vaCenter;
    // Column 2 holds the amount: it is right-aligned and shown with the number mask ",0.00".
    if (c == 2) {
      d.HAlign = haRight;
      d.DisplayFormat = {dkNumber, QStringLiteral(",0.00")};
    }
    x += cols[c];
  }

  TKyReportBand& footer = report.Band(bkPageFooter);
  footer.Height = 24;
  footer.AddLine(QRectF(0, 0, 718, 0), 2);
  TKyReportMemo& printed =
      footer.AddMemo(QRectF(0, 4, 359, 18), QStringLiteral("打印时间: [FormatDateTime('yyyy-MM-dd HH:mm:ss', Now)]"));
  printed.Name = QStringLiteral("memPrintTime");
  TKyReportMemo& page = footer.AddMemo(QRectF(359, 4, 359, 18), QStringLiteral("第 [Page] 页 / 共 [TotalPages] 页"));
  page.Name = QStringLiteral("memPage");
  page.HAlign = haRight;
  return report;
}

} // namespace

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  QTemporaryDir home;
  // gAppPath is set to the temporary directory before KyGetReportPath is asked for the report
  // directory.
  gAppPath = home.path().toStdString() + "/";
  const QString file = QString::fromStdString(KyGetReportPath()) + "Ky586080.fr3";
  // The template is saved, then loaded back on the next statement, so the designer opens what the
  // file holds.
  KySaveReportTemplate(VoucherTemplate(), file);

  const QStringList variables = {"PubSerialNo", "PubTradeDate",  "PubTradeCode",    "PubTradeName",
                                 "PubCorpName", "PubOrgName",    "PubUserName",     "PubVerifyName",
                                 "PubAuditingName", "PubRePrint"};
  const QStringList fields = {"fund_code", "fund_name", "amount", "remark"};
  auto* designer = new TfrmReportDesigner(KyLoadReportTemplate(file), "Ky586080.fr3", variables, fields);
  designer->show();
  // Pending events are handled so the window is shown and laid out before BandIndex and Select use
  // it.
  QApplication::processEvents();
  // The value of the trade date selected, as after a click on it.
  const int table = designer->pnlDesign->BandIndex(bkTitleData);
  designer->pnlDesign->Select(table, 3);

  const QStringList args = app.arguments();
  // indexOf gives -1 when the option is absent; shots > 0 also rules out index 0, and shots + 1 <
  // size requires a directory after it.
  const int shots = int(args.indexOf(QStringLiteral("--shots")));
  if (shots > 0 && shots + 1 < args.size()) {
    QDir().mkpath(args[shots + 1]);
    // The selection is painted before grab() takes the picture.
    QApplication::processEvents();
    const QString png = args[shots + 1] + "/report_designer.png";
    designer->grab().save(png);
    std::printf("%s\n", qPrintable(png));
    // The designer has no parent, so it is deleted here, while app still exists.
    delete designer;
    return 0;
  }
  const int rc = app.exec();
  delete designer;
  return rc;
}
