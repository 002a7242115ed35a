// What the report fuzz targets share: the application object on Qt's
// offscreen platform, and a small dataset and variables to prepare against.
#pragma once

#include "KyReportEngine.h"
#include "KyReportMemoryDataSet.h"

#include <QApplication>

namespace kyfuzz {

inline void ReportApp() {
  static QApplication* app = [] {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "fuzz_Report";
    static char* argv[] = {name, nullptr};
    return new QApplication(argc, argv);
  }();
  (void)app;
}

inline const TKyReportMemoryDataSet& ReportData() {
  static const TKyReportMemoryDataSet data = [] {
    TKyReportMemoryDataSet d;
    d.AddField("name", rftText);
    d.AddField("amount", rftFloat);
    d.AddField("count", rftInteger);
    d.AddField("flag", rftBoolean);
    d.AppendRecord({QStringLiteral("甲"), 1234.5, 3, true});
    d.AppendRecord({QStringLiteral("12.5"), -0.5, 0, false});
    d.AppendRecord({QString(), 0.0, -7, true});
    return d;
  }();
  return data;
}

inline void SetUpEngine(TKyReportEngine& aEngine) {
  aEngine.SetVariable("PubSerialNo", "SN'[Page]");
  aEngine.SetVariable("Remark", "");
  aEngine.SetDataSet("DetailDataSet", &ReportData());
}

} // namespace kyfuzz
