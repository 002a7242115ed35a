// The data grid as a module form shows an answer: code texts in place of
// codes, masks on amounts and dates, a tick column, a link column and the
// footer row with its aggregates. Shown in a window, or, with
// "--shots <dir>", grabbed once per colour scheme into <dir>/<scheme>/grid_footer.png.
#include "KyDataGrid.h"
#include "KyShareUnit.h"
#include "KySkinScheme.h"
#include "KyStrQuery.h"
#include "NextGrid.h"

#include <QApplication>
#include <QDir>
#include <QVBoxLayout>
#include <QWidget>

#include <cstdio>

namespace {

// The header and the cells share one alignment: 1 is right, 2 is centred, anything else is left.
// The mask is empty unless given.
TNxColumn Column(const char* aName, TNxColumnClass aClass, const char* aField, const char* aCaption, int aWidth,
                 const char* aMask = "", int aAlign = 0) {
  TNxColumn c;
  c.Name = aName;
  c.Class = aClass;
  c.FieldName = aField;
  c.Header.Caption = QString::fromUtf8(aCaption);
  c.Header.Alignment = aAlign;
  c.Width = aWidth;
  c.FormatMask = aMask;
  c.Alignment = aAlign;
  return c;
}

QWidget* GridForm(TKyStrQuery& aCodes) {
  // A code table of 3 fields and 6 records: three currency codes under type 12 and three states
  // under type 13.
  aCodes.LoadFromString("DICTTYPE|SERINO|VALUE|"
                        "12|01|人民币|12|14|美元|12|13|港币|"
                        "13|0|待复核|13|1|已复核|13|2|已审批|",
                        3, 6);
  // Points at main's table, which outlives the form. It is set before the grid loads, because the
  // code columns are looked up during that load.
  gKyPubCodeQuery = &aCodes;
  auto* form = new QWidget;
  form->setWindowTitle(QStringLiteral("交易明细"));
  auto* layout = new QVBoxLayout(form);
  // Parented to the form, so the grid is deleted with it.
  auto* grid = new TNextGrid(form);
  grid->setObjectName(QStringLiteral("grdList"));
  layout->addWidget(grid);

  TNxColumn no = Column("colNo", ccIncrement, "SERIAL", "序号", 48, "", 2);
  no.Footer.Caption = QStringLiteral("合计");
  no.Footer.Alignment = 2;
  grid->AddColumn(no);
  TNxColumn acc = Column("colAccNo", ccText, "ACC_NO", "账号", 170);
  // Counts the visible rows, so with four records the footer shows 4 between the column's texts.
  acc.Footer = {"", "共", "笔", 0, "", fkCount};
  grid->AddColumn(acc);
  TNxColumn cur = Column("colCurr", ccText, "CURR_TYPE", "币种", 64);
  // Code type "12": the loader shows the currency text for each code instead of 01, 14 or 13.
  cur.FieldKeyValue = "12";
  grid->AddColumn(cur);
  TNxColumn amt = Column("colAmount", ccNumber, "AMOUNT", "金额", 120, ",0.00", 1);
  amt.Footer = {"", "", "", 1, ",0.00", fkSum};
  grid->AddColumn(amt);
  TNxColumn fee = Column("colFee", ccNumber, "FEE", "手续费", 80, ",0.00", 1);
  // Rows 2 and 4 have a fee of 0 and show blank cells, yet the footer still sums to 12.5 + 2 =
  // 14.5.
  fee.HideWhenEmpty = true;
  fee.Footer = {"", "", "", 1, ",0.00", fkSum};
  grid->AddColumn(fee);
  // The answer writes dates in three forms: "20241214", "2024-12-14" and the moment
  // "20241213160520", whose time part 16:05:20 is kept as well.
  grid->AddColumn(Column("colDate", ccDate, "TRANS_DATE", "交易日期", 90, "yyyy-MM-dd", 2));
  // The times come as "093015", "10:02:47", and a moment whose last six digits "160520" are read
  // as the time.
  grid->AddColumn(Column("colTime", ccTime, "TRANS_TIME", "交易时间", 76, "hh:nn:ss", 2));
  TNxColumn stat = Column("colStat", ccText, "STAT", "状态", 64);
  stat.FieldKeyValue = "13";
  grid->AddColumn(stat);
  grid->AddColumn(Column("colUrgent", ccCheckBox, "URGENT", "加急", 44, "", 2));
  grid->AddColumn(Column("colDetail", ccHtml, "DETAIL", "详情", 56, "", 2));
  TNxColumn hidden = Column("colReqNo", ccText, "REQ_NO", "请求号", 80);
  // REQ_NO is loaded into this column but never shown.
  hidden.AlwaysHide = true;
  grid->AddColumn(hidden);

  TKyStrQuery answer;
  // 11 fields and 4 records. The lower-case field names match the upper-case FieldName values
  // because matching ignores case.
  answer.LoadFromString(
      "serial|acc_no|curr_type|amount|fee|trans_date|trans_time|stat|urgent|detail|req_no|"
      "1|6222020200012345678|01|1234567.8|12.5|20241214|093015|0|1|<a href=\"#1\">查看</a>|R1|"
      "2|6222020200012345679|14|25000|0|2024-12-14|10:02:47|1|0|<a href=\"#2\">查看</a>|R2|"
      "3|6222020200012345680|13|980.05|2|20241213160520|20241213160520|2|0|<a href=\"#3\">查看</a>|R3|"
      "4|6222020200012345681|01|-300|0|20241213|171233|1|1|<a href=\"#4\">查看</a>|R4|",
      11, 4);
  std::string error;
  // On failure the message goes to stderr, and the form still shows the rows loaded before the
  // error.
  if (KyDataQueryToDataGrid(&answer, grid, true, false, error) != 0)
    std::fprintf(stderr, "KyGalleryGrid: %s\n", error.c_str());
  // Turned on after loading; the footer then sizes itself into the viewport's bottom margin.
  grid->SetShowFooter(true);
  form->resize(1020, 240);
  return form;
}

} // namespace

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  TKyStrQuery codes;
  QWidget* form = GridForm(codes);
  const QStringList args = app.arguments();
  const int shots = int(args.indexOf(QStringLiteral("--shots")));
  if (shots > 0 && shots + 1 < args.size()) {
    form->show();
    for (int scheme = 0; scheme < kSkinSchemeCount; ++scheme) {
      // One picture per colour scheme, each written into a directory named after its scheme.
      KyChangeSkinScheme(TSkinScheme(scheme));
      const QString dir = args[shots + 1] + "/" + QString::fromUtf8(SkinSchemeNames[scheme]);
      QDir().mkpath(dir);
      // Lets the new scheme repaint before the grab.
      QApplication::processEvents();
      form->grab().save(dir + "/grid_footer.png");
      std::printf("%s\n", qPrintable(dir + "/grid_footer.png"));
    }
    delete form;
    return 0;
  }
  form->show();
  const int rc = app.exec();
  delete form;
  return rc;
}
