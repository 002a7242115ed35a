// TKySysParam: typed access to the system parameters that the bank keeps on
// its server. They arrive at login inside the public code table
// (gKyPubCodeQuery): rows with DICTTYPE "0" are parameters, SERINO the
// number, VALUE the text. Refresh re-reads them all; a few are copied into
// the machine configuration.
#pragma once

#include "KyExport.h"
#include "KyGlobalVariable.h"

#include <chrono>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

class TKySysConfig;
class TKyStrQuery;

namespace ky {

enum class SysParamKind { Text, Integer, Real, Time, Date, Colour };

struct SysParamDef {
  int No;
  SysParamKind Kind;
  const char* Default; // as text: "30", "09:00:00", "2099-12-31", "UnDefine"
};

// Every known parameter, by ascending number.
std::span<const SysParamDef> SysParamDefs();

// "HH:mm" or "HH:mm:ss" (hours 0..23) as seconds after midnight.
std::optional<std::chrono::seconds> ParseTimeOfDay(std::string_view aText);
// "yyyy-MM-dd" (the system's short date; month and day may have one digit).
std::optional<std::chrono::year_month_day> ParseShortDate(std::string_view aText);

} // namespace ky

class KY_EXPORT TKySysParam {
public:
  // Shown when the copy of the parameters into the configuration cannot be
  // saved. The message dialogs live in the framework, which sets this; by
  // default nothing is shown.
  using TErrorHandler = std::function<void(const std::string& aMessage)>;

  // aConfig nullptr: the process-wide gKySysConfig at the time of Refresh.
  explicit TKySysParam(TKySysConfig* aConfig = nullptr);

  // Re-reads every parameter from gKyPubCodeQuery (nothing happens when there
  // is no table).
  void Refresh();
  void Refresh(const TKyStrQuery* aPubCodeQuery);

  void SetOnError(TErrorHandler aHandler) { FOnError = std::move(aHandler); }
  // The detail of the last failed save of the configuration, "" after a good
  // one.
  const std::string& GetLastError() const { return FLastError; }

  // --- by number -------------------------------------------------------------
  // Before the first Refresh, and for a number the table did not hold, the
  // "not set" values: texts "UnDefine" (where that is the default) or "",
  // integers and reals -1, times 0 seconds, dates year_month_day{} (not ok()),
  // colours none. A text that does not parse gives the parameter's default.
  // Asking for an unknown number or with the wrong kind throws
  // std::invalid_argument.
  bool IsSet(int aNo) const;
  const std::string& GetText(int aNo) const;
  int GetInteger(int aNo) const;
  double GetReal(int aNo) const;
  std::chrono::seconds GetTime(int aNo) const;
  std::chrono::year_month_day GetDate(int aNo) const;
  std::optional<TColor> GetColour(int aNo) const;

  // The first row with DICTTYPE "12" and SERINO "01": its code and its text.
  const std::string& GetDict12Code() const { return FDict12Code; }
  const std::string& GetDict12Text() const { return FDict12Text; }

  // --- the parameters the client itself uses ----------------------------------
  const std::string& GetBankCorpCode() const { return GetText(120); }
  // Date for log files whose name is not a date, when expired logs are deleted.
  std::chrono::year_month_day GetInvalidLogFileDate() const { return GetDate(121); }
  // 1: passwords must mix at least two character classes.
  int GetPassLevelCheck() const { return GetInteger(147); }
  int GetPassMinLength() const { return GetInteger(190); }
  // Minutes of inactivity before the console signs the user off; 0 never.
  int GetAutoSignOffTime() const { return GetInteger(191); }
  int GetBankCityMode() const { return GetInteger(197); }
  int GetOtherBankEnabled() const { return GetInteger(207); }
  int GetPrivilegeCheck() const { return GetInteger(209); }
  int GetUserKindCheck() const { return GetInteger(210); }
  int GetMustUseKeyBoard() const { return GetInteger(212); }
  const std::string& GetQuickMenuCaption() const { return GetText(215); }
  // 0 double click, 1 single click opens a function from the tree.
  int GetFuncTreeClickMode() const { return GetInteger(216); }
  std::optional<TColor> GetFormColor() const { return GetColour(218); }
  int GetCertUpdateEnabled() const { return GetInteger(221); }
  int GetCertUpdateNoticeDays() const { return GetInteger(222); }
  const std::string& GetCertIssueOrgan() const { return GetText(224); }
  // Default comments of the work-flow dialog, aIndex 0..6: undo, confirm,
  // verify, return after verify, approve, return after approval, void.
  const std::string& GetFlowCommentText(int aIndex) const;
  int GetVoidEnabled() const { return GetInteger(244); }
  int GetTaskPluginEnabled() const { return GetInteger(255); }
  // Parameter 326: 0 preview, 1 print, anything else design.
  TReportPrintMode GetVoucherPrintMode() const;

private:
  struct TValue {
    bool Set = false;
    std::string Text;
    int Integer = -1;
    double Real = -1;
    std::chrono::seconds Time{0};
    std::chrono::year_month_day Date{};
    std::optional<TColor> Colour;
  };

  void Reset();
  void Assign(std::size_t aIndex, const std::string& aText);
  void CopyToConfig(TKySysConfig& aConfig);
  const TValue& Value(int aNo, ky::SysParamKind aKind) const;

  TKySysConfig* FConfig = nullptr;
  TErrorHandler FOnError;
  std::string FLastError;
  std::vector<TValue> FValues;
  std::string FDict12Code;
  std::string FDict12Text;
};
