// report render TEMPLATE OUT [--var NAME=VALUE]... [--data TABLE]: a template
// prepared with plain-value variables and a "|" table file as its
// "DetailDataSet", written by OUT's extension through the preview's exports
// (".fp3" keeps the prepared report itself, as the preview's "保存" does).
// Pictures named by file come from the installation's Resources/ ($KY_HOME,
// else the current directory).
// report check TEMPLATE: the template's page, bands and objects, the
// variables and fields it reads, each faulty expression with its cell, and
// a preparation with empty data.
// The report layer lives in the framework, so a kyctl of the Qt-free build
// has neither.
#include "KyError.h"
#include "KyctlCommands.h"

#include <cstdio>
#include <string>

#ifdef KY_KYCTL_EXPORT
#include "KyPreparedReportFile.h"
#include "KyReportEngine.h"
#include "KyReportExport.h"
#include "KyReportMemoText.h"
#include "KyReportMemoryDataSet.h"
#include "KyReportStrQueryDataSet.h"
#include "KyReportTemplateFile.h"
#include "KyStrQuery.h"
#include "KyGlobalVariable.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QRegularExpression>

#include <deque>
#include <optional>
#endif

namespace kyctl {

namespace {

const Command kSelf{"report", "render TEMPLATE OUT [--var NAME=VALUE]... [--data TABLE] | check TEMPLATE", nullptr};

#ifdef KY_KYCTL_EXPORT

// The prepared-report file's extension.
const QString kPreparedExtension = QStringLiteral(".fp3");

QString Q(const std::string& aText) { return QString::fromStdString(aText); }
// The installation's Resources/, where the reports' pictures are (looked at,
// never created).
QString PictureDir() { return Q(gAppPath + "Resources"); }
std::string S(const QString& aText) { return aText.toStdString(); }

// Texts are measured and pages drawn by Qt's GUI layer, offscreen: kyctl
// shows no window and runs where there is no display.
struct TGui {
  bool Offscreen = qputenv("QT_QPA_PLATFORM", "offscreen"); // before the application
  int Argc = 1;
  char Name[6] = "kyctl";
  char* Argv[2] = {Name, nullptr};
  QGuiApplication App{Argc, Argv};
};

int Render(const Args& aArgs) {
  if (aArgs.size() < 3 || aArgs[0] != "render") return Usage(kSelf);
  std::vector<std::pair<QString, QString>> variables;
  std::optional<std::string> dataFile;
  for (size_t i = 3; i < aArgs.size(); i += 2) {
    if (i + 1 >= aArgs.size()) return Usage(kSelf);
    if (aArgs[i] == "--var") {
      const size_t equals = aArgs[i + 1].find('=');
      if (equals == 0 || equals == std::string::npos) return Usage(kSelf);
      variables.emplace_back(Q(aArgs[i + 1].substr(0, equals)), Q(aArgs[i + 1].substr(equals + 1)));
    } else if (aArgs[i] == "--data" && !dataFile) {
      dataFile = aArgs[i + 1];
    } else {
      return Usage(kSelf);
    }
  }
  const QString out = Q(aArgs[2]);
  const QString extension = QLatin1Char('.') + QFileInfo(out).suffix().toLower();
  const TKyReportExportFormatInfo* format = nullptr;
  for (const TKyReportExportFormatInfo& f : KyReportExportFormats())
    if (f.Extension == extension) format = &f;
  if (!format && extension != kPreparedExtension) {
    QStringList known;
    for (const TKyReportExportFormatInfo& f : KyReportExportFormats()) known << f.Extension;
    std::fprintf(stderr, "不支持的报表文件类型【%s】，可用：%s %s\n", S(extension).c_str(), S(known.join(' ')).c_str(),
                 S(kPreparedExtension).c_str());
    return 2;
  }

  UseInstallation();
  TGui gui;
  try {
    const TKyReport report = KyLoadReportTemplate(Q(aArgs[1]));
    TKyReportEngine engine(report);
    for (const auto& [name, value] : variables) engine.SetVariable(name, value);
    TKyStrQuery table;
    std::optional<TKyReportStrQueryDataSet> data;
    if (dataFile) {
      if (table.LoadFromFile(*dataFile, 0, 0) < 0) {
        std::fprintf(stderr, "%s\n", ky::Format("加载文件数据出错，文件名: %s", dataFile->c_str()).c_str());
        return 1;
      }
      data.emplace(table);
      engine.SetDataSet(QStringLiteral("DetailDataSet"), &*data);
    }
    engine.SetPictureDir(PictureDir());
    TKyPreparedReport prepared;
    engine.Prepare(prepared);
    if (format)
      KyExportPreparedReport(prepared, format->Format, out);
    else
      KySavePreparedReport(prepared, out);
    std::printf("%s: %d 页\n", S(out).c_str(), int(prepared.Pages.size()));
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "生成报表出错！错误原因：%s\n", e.what());
    return 1;
  }
}

QString CellName(const TKyReportBand& aBand, size_t aObject, const TKyReportMemo& aMemo) {
  if (!aMemo.Name.isEmpty()) return ky::BandKindName(aBand.Kind) + QStringLiteral(" 文本框【%1】").arg(aMemo.Name);
  return ky::BandKindName(aBand.Kind) + QStringLiteral(" 第 %1 个对象 (%2, %3)")
                                            .arg(aObject + 1)
                                            .arg(aMemo.Rect.left())
                                            .arg(aMemo.Rect.top());
}

// The names a template reads, learnt from its expressions: a variable or a
// field of a detail band's dataset that is not there yet is taken as one
// more (empty) name, and the cell compiled again.
struct TTemplateNames {
  TKyReportScope Scope;
  std::deque<TKyReportMemoryDataSet> DataSets; // Scope.DataSets point into it

  TKyReportMemoryDataSet* DataSet(const QString& aName) {
    for (size_t i = 0; i < Scope.DataSets.size(); ++i)
      if (Scope.DataSets[i].first.compare(aName, Qt::CaseInsensitive) == 0) return &DataSets[i];
    return nullptr;
  }
  void AddDataSet(const QString& aName) {
    if (DataSet(aName)) return;
    DataSets.emplace_back();
    Scope.DataSets.emplace_back(aName, &DataSets.back());
  }
  bool HasVariable(const QString& aName) const {
    for (const auto& variable : Scope.Variables)
      if (variable.first.compare(aName, Qt::CaseInsensitive) == 0) return true;
    return false;
  }
  // Learns the name a compile error misses; false for any other error.
  bool Learn(const QString& aError) {
    static const QRegularExpression variable(QStringLiteral("变量【([^】]*)】不存在$"));
    static const QRegularExpression field(QStringLiteral("数据集【([^】]*)】没有字段【([^】]*)】$"));
    if (const auto m = variable.match(aError); m.hasMatch() && !HasVariable(m.captured(1))) {
      Scope.Variables.emplace_back(m.captured(1), QString());
      return true;
    }
    if (const auto m = field.match(aError); m.hasMatch()) {
      TKyReportMemoryDataSet* data = DataSet(m.captured(1));
      if (data && data->FieldIndex(m.captured(2)) < 0) {
        data->AddField(m.captured(2), rftText);
        return true;
      }
    }
    return false;
  }
  // The cell's text and highlight condition compiled; the error left, if any.
  QString Compile(const TKyReportMemo& aMemo) {
    for (;;) {
      try {
        TKyReportMemoText text;
        text.Compile(aMemo.Text, Scope);
        if (!aMemo.HighlightCondition.trimmed().isEmpty()) TKyReportExpression().Compile(aMemo.HighlightCondition, Scope);
        return {};
      } catch (const ky::Error& e) {
        const QString error = Q(e.what());
        if (!Learn(error)) return error;
      }
    }
  }
};

int Check(const Args& aArgs) {
  if (aArgs.size() != 2 || aArgs[0] != "check") return Usage(kSelf);
  UseInstallation();
  TGui gui;
  TKyReport report;
  try {
    report = KyLoadReportTemplate(Q(aArgs[1]));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  const TKyReportPage& page = report.Page;
  std::printf("Page PaperSize=%d %gx%gmm %s margins %g %g %g %g\n", page.PaperSize, page.PaperWidth, page.PaperHeight,
              page.Orientation == orLandscape ? "Landscape" : "Portrait", page.LeftMargin, page.TopMargin,
              page.RightMargin, page.BottomMargin);
  TTemplateNames names;
  for (const TKyReportBand& band : report.Bands) {
    int memos = 0, pictures = 0, lines = 0;
    for (const TKyReportObject& object : band.Objects) {
      memos += std::holds_alternative<TKyReportMemo>(object);
      pictures += std::holds_alternative<TKyReportPicture>(object);
      lines += std::holds_alternative<TKyReportLine>(object);
    }
    std::printf("%s Height=%g%s memos=%d pictures=%d lines=%d\n", S(ky::BandKindName(band.Kind)).c_str(), band.Height,
                band.Kind == bkDetailData ? S(QStringLiteral(" DataSet=") + band.DataSet).c_str() : "", memos, pictures,
                lines);
    if (band.Kind == bkDetailData) names.AddDataSet(band.DataSet);
  }
  int faults = 0;
  for (const TKyReportBand& band : report.Bands)
    for (size_t i = 0; i < band.Objects.size(); ++i)
      if (const auto* memo = std::get_if<TKyReportMemo>(&band.Objects[i])) {
        const QString error = names.Compile(*memo);
        if (error.isEmpty()) continue;
        std::fprintf(stderr, "%s: %s\n", S(CellName(band, i, *memo)).c_str(), S(error).c_str());
        ++faults;
      }
  QStringList variables;
  for (const auto& variable : names.Scope.Variables) variables << variable.first;
  std::printf("variables: %s\n", S(variables.join(QStringLiteral(", "))).c_str());
  for (size_t d = 0; d < names.DataSets.size(); ++d) {
    QStringList fields;
    for (int f = 0; f < names.DataSets[d].FieldCount(); ++f) fields << names.DataSets[d].Field(f).Name;
    std::printf("fields of %s: %s\n", S(names.Scope.DataSets[d].first).c_str(), S(fields.join(QStringLiteral(", "))).c_str());
  }
  if (faults > 0) {
    std::fprintf(stderr, "报表文件【%s】有 %d 处表达式错误！\n", aArgs[1].c_str(), faults);
    return 1;
  }
  try {
    TKyReportEngine engine(report);
    for (const auto& [name, value] : names.Scope.Variables) engine.SetVariable(name, value);
    for (const auto& [name, data] : names.Scope.DataSets) engine.SetDataSet(name, data);
    engine.SetPictureDir(PictureDir());
    TKyPreparedReport prepared;
    engine.Prepare(prepared);
    std::printf("prepared with empty data: %d 页\n", int(prepared.Pages.size()));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "生成报表出错！错误原因：%s\n", e.what());
    return 1;
  }
  return 0;
}

#endif

} // namespace

int RunReport(const Args& aArgs) {
  if (aArgs.empty()) return Usage(kSelf);
#ifdef KY_KYCTL_EXPORT
  if (aArgs[0] == "render") return Render(aArgs);
  if (aArgs[0] == "check") return Check(aArgs);
  return Usage(kSelf);
#else
  std::fprintf(stderr, "this kyctl was built without the report layer (a build without Qt)\n");
  return 1;
#endif
}

} // namespace kyctl
