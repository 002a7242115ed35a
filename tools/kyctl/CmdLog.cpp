// log: look into an installation's daily log files (count, list, show one
// entry, export to CSV or JSON Lines) and write an entry the way the
// programs do, with the configured LogFlag and user.
#include "KyError.h"
#include "KyFileIO.h"
#include "KyLog.h"
#include "KyShareUnit.h"
#include "KySysConfig.h"
#include "KyText.h"
#include "KyctlCommands.h"

#include <charconv>
#include <cstdio>
#include <string>

namespace kyctl {

namespace {

// Usage text for the log command; "write" takes its own argument shape, hence the separate "|"
// group.
constexpr const char* kUsage =
    "count|list|show N|export OUT [DATE|FILE] | write TYPE MESSAGE [DETAIL]\n"
    "  DATE is yyyyMMdd (default today), FILE a .log file; OUT ending in .csv gives CSV, in .jsonl or .json\n"
    "  JSON Lines; TYPE is a name (ltSystem or system, error, trade, file, communicate, security, debug) or 0-7";

// Indexed by TLogType, so the order must follow the enum's values. ParseType also matches each
// name past its two-letter prefix, so "ltError" and "error" pick the same type.
const char* const kTypeNames[kLogTypeCount] = {"ltSystem",      "ltError",    "ltTrade",       "ltFile",
                                               "ltCommunicate", "ltSecurity", "ltSecuLibrary", "ltDebug"};

int UsageError() {
  // Built once, on the first usage error.
  static const Command self{"log", kUsage, RunLog};
  return Usage(self);
}

// The library's process-wide state for the length of one command.
struct Installation {
  // The share unit is loaded before the installation is chosen. The destructor unloads it, so
  // every return path out of RunLog releases it.
  Installation() {
    KyShareUnitLoad();
    UseInstallation();
  }
  ~Installation() { KyShareUnitUnload(); }
};

bool IsDate(const std::string& aText) {
  // Only the shape is checked (eight digits), not whether month and day exist.
  return aText.size() == 8 && aText.find_first_not_of("0123456789") == std::string::npos;
}

// Today's file, a day's file of the installation, or a file named outright.
std::string LogFile(const Args& aArgs, size_t aAt) {
  // With no argument at aAt, today's file is used.
  if (aArgs.size() <= aAt) return ky::LogFileName(ky::LogDateToday());
  const std::string& a = aArgs[aAt];
  // Eight digits name a day's file unless a file of that exact name exists in the current
  // directory, which then wins.
  if (IsDate(a) && !ky::FileExists(a)) return ky::LogFileName(a);
  return a;
}

bool ParseNumber(const std::string& aText, int& aValue) {
  const auto [end, ec] = std::from_chars(aText.data(), aText.data() + aText.size(), aValue);
  // The whole text must be consumed. "3x", "" and "+3" fail, and so does a value overflowing int
  // (result_out_of_range).
  return ec == std::errc() && end == aText.data() + aText.size();
}

bool ParseType(const std::string& aText, TLogType& aType) {
  int n = -1;
  // Digits are tried first: "7" gives type 7, while "8" is rejected outright rather than tried as
  // a name.
  if (ParseNumber(aText, n)) {
    if (n < 0 || n >= kLogTypeCount) return false;
    aType = TLogType(n);
    return true;
  }
  for (int i = 0; i < kLogTypeCount; ++i)
    if (ky::SameTextAZ(aText, kTypeNames[i]) || ky::SameTextAZ(aText, kTypeNames[i] + 2)) {
      aType = TLogType(i);
      return true;
    }
  return false;
}

// Prints the message to standard error and returns exit code 1, so callers can write "return
// Fail(...)".
int Fail(const std::string& aMessage) {
  std::fprintf(stderr, "%s\n", aMessage.c_str());
  return 1;
}

// One line per entry in a listing: tabs and line breaks of a text shown escaped.
std::string OneLine(const std::string& aText) {
  // Keeps a listing to one line per entry with tab-separated columns: a message "a<TAB>b" prints
  // as the four characters a\tb.
  std::string out;
  for (char c : aText) {
    if (c == '\n') out += "\\n";
    else if (c == '\r') out += "\\r";
    else if (c == '\t') out += "\\t";
    else out.push_back(c);
  }
  return out;
}

std::string CsvField(const std::string& aText) {
  // Quoting is needed for a comma, quote, CR or LF, or for leading or trailing blanks (the trimmed
  // view is shorter). Inside quotes each quote is doubled: a"b becomes "a""b".
  if (aText.find_first_of(",\"\r\n") == std::string::npos && ky::TrimView(aText).size() == aText.size()) return aText;
  std::string out = "\"";
  for (char c : aText) {
    if (c == '"') out.push_back('"');
    out.push_back(c);
  }
  return out + "\"";
}

std::string JsonString(const std::string& aText) {
  std::string out = "\"";
  for (char c : aText) {
    switch (c) {
    case '"': out += "\\\""; break;
    case '\\': out += "\\\\"; break;
    case '\n': out += "\\n"; break;
    case '\r': out += "\\r"; break;
    case '\t': out += "\\t"; break;
    case '\b': out += "\\b"; break;
    case '\f': out += "\\f"; break;
    default:
      if (static_cast<unsigned char>(c) < 0x20) out += ky::Format("\\u%04x", unsigned(static_cast<unsigned char>(c)));
      else out.push_back(c);
    }
  }
  return out + "\"";
}

struct Entry {
  TLogInfo Info;
  std::string Detail;
};

// Reads entry aIndex; a number whose streams are missing (a write that
// failed half-way) reads as an empty entry with its serial name.
int ReadEntry(const std::string& aFile, int aIndex, Entry& aEntry, bool aWithDetail) {
  std::string error;
  // Reset first so a failed read leaves nothing of the previous entry.
  aEntry = Entry{};
  if (KyReadLogIndex(aFile, aIndex, aEntry.Info, error) != 0) return Fail(error);
  // The serial comes from the index, not from the stored value, so a half-written entry still gets
  // its name.
  aEntry.Info.SerialNo = TKyLog::SerialName(aIndex);
  // The detail stream is read only when asked; List skips it.
  if (aWithDetail && KyReadLogContent(aFile, aIndex, aEntry.Detail, error) != 0) return Fail(error);
  return 0;
}

int CountOf(const std::string& aFile, int& aCount) {
  std::string error;
  if (KyGetLogCount(aFile, aCount, error) != 0) return Fail(error);
  return 0;
}

int Count(const Args& aArgs) {
  if (aArgs.size() > 2) return UsageError();
  int n = 0;
  if (CountOf(LogFile(aArgs, 1), n) != 0) return 1;
  std::printf("%d\n", n);
  return 0;
}

int List(const Args& aArgs) {
  if (aArgs.size() > 2) return UsageError();
  const std::string file = LogFile(aArgs, 1);
  int n = 0;
  if (CountOf(file, n) != 0) return 1;
  // Entries are numbered 1 to n inclusive.
  for (int i = 1; i <= n; ++i) {
    Entry e;
    if (ReadEntry(file, i, e, false) != 0) return 1;
    const TLogInfo& info = e.Info;
    std::printf("%s\t%s\t%s\t%s\t%s\n", info.SerialNo.c_str(), info.LogTime.c_str(), kTypeNames[info.LogType],
                OneLine(info.UserCode + (info.UserName.empty() ? "" : " " + info.UserName)).c_str(),
                OneLine(info.Message).c_str());
  }
  return 0;
}

int Show(const Args& aArgs) {
  int index = 0;
  // The entry number is argument 1; the optional DATE or FILE moves to argument 2.
  if (aArgs.size() < 2 || aArgs.size() > 3 || !ParseNumber(aArgs[1], index)) return UsageError();
  const std::string file = LogFile(aArgs, 2);
  Entry e;
  if (ReadEntry(file, index, e, true) != 0) return 1;
  const TLogInfo& i = e.Info;
  std::printf("SerialNo: %s\nOrganCode: %s\nOrganName: %s\nCorpCode: %s\nCorpName: %s\nUserCode: %s\nUserName: %s\n"
              "LogType: %d (%s)\nLogTime: %s\nLogSize: %s\nMessage: %s\nDetail:\n%s\n",
              i.SerialNo.c_str(), i.OrganCode.c_str(), i.OrganName.c_str(), i.CorpCode.c_str(), i.CorpName.c_str(),
              i.UserCode.c_str(), i.UserName.c_str(), int(i.LogType), kTypeNames[i.LogType], i.LogTime.c_str(),
              i.LogSize.c_str(), i.Message.c_str(), e.Detail.c_str());
  return 0;
}

bool EndsWith(const std::string& aText, const char* aSuffix) {
  const std::string s = aSuffix;
  // The suffix is compared with ky::SameTextAZ.
  return aText.size() >= s.size() && ky::SameTextAZ(std::string_view(aText).substr(aText.size() - s.size()), s);
}

int Export(const Args& aArgs) {
  if (aArgs.size() < 2 || aArgs.size() > 3) return UsageError();
  const std::string& out = aArgs[1];
  // ".json" also gives JSON Lines (one object per line), not a single JSON array.
  const bool csv = EndsWith(out, ".csv");
  if (!csv && !EndsWith(out, ".jsonl") && !EndsWith(out, ".json")) return UsageError();
  const std::string file = LogFile(aArgs, 2);
  int n = 0;
  if (CountOf(file, n) != 0) return 1;

  // The order is shared with the values array below. Index 7 (LogType) is written to JSON as a
  // bare number.
  static const char* const kFields[] = {"SerialNo", "OrganCode", "OrganName", "CorpCode", "CorpName", "UserCode",
                                        "UserName", "LogType",   "LogTime",   "LogSize",  "Message",  "Detail"};
  std::string text;
  if (csv) {
    for (const char* f : kFields) text += std::string(text.empty() ? "" : ",") + f;
    // CSV rows end in CRLF, starting with this header row.
    text += "\r\n";
  }
  for (int k = 1; k <= n; ++k) {
    Entry e;
    if (ReadEntry(file, k, e, true) != 0) return 1;
    const TLogInfo& i = e.Info;
    const std::string values[] = {i.SerialNo, i.OrganCode,  i.OrganName, i.CorpCode,
                                  i.CorpName, i.UserCode,   i.UserName,  std::to_string(int(i.LogType)),
                                  i.LogTime,  i.LogSize,    i.Message,   e.Detail};
    std::string line;
    for (size_t f = 0; f < std::size(kFields); ++f) {
      if (csv) {
        line += (f ? "," : "") + CsvField(values[f]);
      } else {
        line += std::string(f ? ", " : "{") + JsonString(kFields[f]) + ": " +
                (f == 7 ? values[f] : JsonString(values[f]));
      }
    }
    text += csv ? line + "\r\n" : line + "}\n";
  }
  // The whole export is built in memory and written once, after every entry has been read, so a
  // read failure leaves OUT untouched.
  ky::WriteWholeFile(out, text, ky::NonRegularTarget::WriteThrough); // the output may be a pipe
  std::printf("%d\n", n);
  return 0;
}

int Write(const Args& aArgs) {
  TLogType type = ltSystem;
  if (aArgs.size() < 3 || aArgs.size() > 4) return UsageError();
  if (!ParseType(aArgs[1], type)) return Fail(ky::Format("日志类型“%s”不正确", aArgs[1].c_str()));
  // The configuration is loaded before writing because the entry takes the configured LogFlag and
  // user from it.
  gKySysConfig = new TKySysConfig();
  std::string error;
  if (gKySysConfig->LoadFromFile(error) != 0) return Fail(error);
  const int rc = ky::WriteLogEntry(type, aArgs[2], aArgs.size() > 3 ? aArgs[3] : std::string(), error);
  if (rc < 0) return Fail(error);
  // A positive result means the type is switched off by LogFlag. It is reported, and the exit code
  // is still 0.
  if (rc > 0) {
    std::printf("not written: %s is switched off (LogFlag %s)\n", kTypeNames[type], gKySysConfig->GetLogFlag().c_str());
    return 0;
  }
  int n = 0;
  // The new entry is the last of today's file, so the count is its number.
  if (CountOf(ky::LogFileName(ky::LogDateToday()), n) != 0) return 1;
  std::printf("%s\n", TKyLog::SerialName(n).c_str());
  return 0;
}

} // namespace

int RunLog(const Args& aArgs) {
  // Checked before Installation so a bare usage error loads nothing.
  if (aArgs.empty()) return UsageError();
  // Lives until RunLog returns, covering the whole subcommand.
  Installation installation;
  const std::string& what = aArgs[0];
  if (what == "count") return Count(aArgs);
  if (what == "list") return List(aArgs);
  if (what == "show") return Show(aArgs);
  if (what == "export") return Export(aArgs);
  if (what == "write") return Write(aArgs);
  return UsageError();
}

} // namespace kyctl
