// Preparing a report: a template, its variables and datasets laid out into
// prepared pages.
//
// Bands stack top to bottom inside the margins: on every page the page
// header at the top and the page footer at the bottom; on the first page the
// report title and the title data; then the detail header, the detail data
// band once per record of its dataset, and the detail footer. A band that
// does not fit above the page footer starts a new page (unless the page has
// nothing else yet), and the detail header is repeated there. A band is as
// high as its height, or higher when a stretched cell needs more.
//
//   TKyReportEngine engine(report);
//   engine.SetVariable("交易日期", "2024-03-05");
//   engine.SetDataSet("DetailDataSet", &data);
//   TKyPreparedReport prepared;
//   if (!engine.Prepare(prepared, [](int aPage) { ...; return !cancelled; })) ...
//
// [TotalPages] is known on every page: when a text that uses it changes the
// layout (a stretched cell), the report is laid out twice; otherwise those
// texts are filled in once the page count is known.
#pragma once

#include "KyExport.h"
#include "KyGlobalVariable.h"
#include "KyPreparedReport.h"
#include "KyReportExpression.h"
#include "KyReportTemplate.h"

#include <QDateTime>

#include <functional>

class TKyReportDataSet;

// Called as each page is begun (1-based); false cancels.
using TKyReportProgress = std::function<bool(int aPage)>;

class KY_EXPORT TKyReportEngine {
public:
  // The template is kept by reference: it must outlive the engine.
  explicit TKyReportEngine(const TKyReport& aReport) : FReport(aReport) {}
  TKyReportEngine(TKyReport&&) = delete;

  // Plain text values: never evaluated, printed as they are.
  void SetVariable(const QString& aName, const QString& aValue);
  void SetVariables(const TRepVariableList& aVariables);
  // The dataset is not owned; it must live until Prepare returns.
  void SetDataSet(const QString& aName, const TKyReportDataSet* aData);
  // The directory a picture's file name is relative to.
  void SetPictureDir(const QString& aDir) { FPictureDir = aDir; }
  // The time Now stands for (default: when Prepare starts).
  void SetNow(const QDateTime& aNow) { FNow = aNow; }

  // Lays the report out into aPrepared. Throws ky::Error with the reason (an
  // expression naming itself, a missing dataset or picture); returns false
  // when aProgress cancelled. On failure or cancel aPrepared is empty.
  bool Prepare(TKyPreparedReport& aPrepared, const TKyReportProgress& aProgress = {});

  // The most pages one report may have.
  static constexpr int MaxPages = 100000;

private:
  const TKyReport& FReport;
  TKyReportScope FScope;
  QString FPictureDir;
  QDateTime FNow;
};
