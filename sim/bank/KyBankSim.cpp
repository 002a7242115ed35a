#include "KyBankSim.h"

#include "KyBankSimCA.h"
#include "KyBankSimCertService.h"
#include "KyBankSimDb.h"
#include "KyBankSimLogo.h"
#include "KyBankSimLookups.h"
#include "KyBankSimVouchers.h"
#include "KyBankSimSign.h"
#include "KyBankSimWorkFlow.h"
#include "KyBankSimSeed.h"
#include "KyBankSimStartPage.h"
#include "KyBankSimTable.h"
#include "KyUserEncryptRule.h"

#include "KyEncoding.h"
#include "KyEncryption.h"
#include "KyError.h"
#include "KyFileIO.h"
#include "KyGlobalVariable.h"
#include "KyPubFunction.h"
#include "KySettingsFile.h"
#include "KySysConfig.h"
#include "KyText.h"
#include "KyXMLDoc.h"

#include <charconv>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <optional>
#include <stdexcept>
#include <vector>

namespace fs = std::filesystem;

namespace kysim {

namespace {

// Answer codes of the bank.
constexpr char kOk[] = "0000";
constexpr char kUnknownUser[] = "0001";
constexpr char kBadPasswordBlock[] = "0002";
constexpr char kExpiring[] = "0006";
constexpr char kFirstLogin[] = "0008";
constexpr char kWrongPassword[] = "0009";
constexpr char kNotLoggedIn[] = "0010";
// Refusals of a password change (the wrong old password is kWrongPassword).
constexpr char kSamePassword[] = "0020";
constexpr char kShortPassword[] = "0021";
constexpr char kWeakPassword[] = "0022";
constexpr char kBlankInPassword[] = "0023";
// A request about another corporation's or user's data than the sender's.
constexpr char kNotOwnData[] = "0030";
constexpr char kBadRequest[] = "9998";
constexpr char kBadSignature[] = "9997";
constexpr char kUnknownTrade[] = "9999";
constexpr char kInternal[] = "9990";

// A refusal: the answer carries succ_flag "1" with these texts.
struct Refusal {
  std::string Code;
  std::string Info;
  std::string Ext;
};

std::string NowStamp() { return ky::LocalTimeText("%Y%m%d%H%M%S"); }

// Days from today to a "yyyyMMdd" date; false when the text is not a date.
bool DaysUntil(const std::string& aDate, int& aDays) {
  using namespace std::chrono;
  if (aDate.size() != 8 || aDate.find_first_not_of("0123456789") != std::string::npos) return false;
  const year_month_day d{year{std::stoi(aDate.substr(0, 4))}, month{static_cast<unsigned>(std::stoi(aDate.substr(4, 2)))},
                         day{static_cast<unsigned>(std::stoi(aDate.substr(6, 2)))}};
  const std::string todayText = DateAfterDays(0);
  const year_month_day today{year{std::stoi(todayText.substr(0, 4))},
                             month{static_cast<unsigned>(std::stoi(todayText.substr(4, 2)))},
                             day{static_cast<unsigned>(std::stoi(todayText.substr(6, 2)))}};
  if (!d.ok()) return false;
  aDays = static_cast<int>((sys_days(d) - sys_days(today)).count());
  return true;
}

// Codes that become directory or file names in the file area.
bool IsSafeCode(const std::string& aCode) {
  if (aCode.empty() || aCode.size() > 32) return false;
  for (const char c : aCode)
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) return false;
  return true;
}

struct UserRow {
  std::string Corp, Code, Name, Organ, Privilege, CheckMode, Kind, Salt, Hash, Expire, LastLogin;
  int Iterations = 0;
  int Errors = 0;
  bool Locked = false;
  bool FirstLogin = false;
};

bool FindUser(Db& aDb, const std::string& aCorp, const std::string& aUser, UserRow& aRow) {
  Stmt st = aDb.Prepare(
      "SELECT corp_code, user_code, user_name, org_code, privilege_flag, check_mode, user_kind, pwd_salt, pwd_hash, "
      "pwd_expire, last_login_time, pwd_iterations, pwd_errors, locked, first_login FROM users "
      "WHERE corp_code = ? AND user_code = ?");
  st.BindAll(aCorp, aUser);
  if (!st.Step()) return false;
  aRow = UserRow{st.Text(0), st.Text(1), st.Text(2), st.Text(3), st.Text(4), st.Text(5), st.Text(6), st.Text(7),
                 st.Text(8), st.Text(9), st.Text(10), static_cast<int>(st.Int(11)), static_cast<int>(st.Int(12)),
                 st.Int(13) != 0, st.Int(14) != 0};
  return true;
}

// True when the bank's signing rules name the trade: its requests must then
// come signed (BankOptions::RequireSigned).
bool HasSignRule(const std::string& aTradeCode) {
  TKyXMLDoc rules(SigningRulesText());
  for (TKyXMLNode t = rules.RootNode().child("Sign").child("Trade"); t; t = t.next_sibling("Trade"))
    if (ky::Trim(t.attribute("TradeCode").value()) == aTradeCode) return true;
  return false;
}

// The users' certificates' validity: seconds since the epoch (not before,
// not after), 0 for the default of a year from an hour ago. The client reads
// a certificate's dates as local dates: the ends of a local day are used.
std::pair<std::int64_t, std::int64_t> CertWindow(const InstallOptions& aOptions) {
  const std::time_t now = std::time(nullptr);
  auto dayStart = [now](int aDaysFromToday) {
    std::tm tm{};
    localtime_r(&now, &tm);
    tm.tm_mday += aDaysFromToday;
    tm.tm_hour = tm.tm_min = tm.tm_sec = 0;
    tm.tm_isdst = -1;
    return static_cast<std::int64_t>(std::mktime(&tm));
  };
  constexpr std::int64_t kYear = 365LL * 86400;
  using V = InstallOptions::CertValidity;
  switch (aOptions.Certificates) {
  case V::EndsInDays:
    if (aOptions.CertDays < 0 || aOptions.CertDays > 3650)
      throw std::runtime_error("the certificates' remaining days must be 0 to 3650");
    return {dayStart(0) - kYear, dayStart(aOptions.CertDays + 1) - 1}; // the last second of that day
  case V::Expired:
    return {dayStart(-1) - kYear, dayStart(0) - 1}; // ended yesterday
  case V::NotYetValid:
    return {dayStart(1), dayStart(1) + kYear}; // from tomorrow on
  case V::Normal:
    break;
  }
  return {0, 0};
}

} // namespace

// One request and the answer being built for it.
class TradeContext {
public:
  TradeContext(TKyXMLDoc& aRequest, TKyXMLDoc& aAnswer) : Request(aRequest), Answer(aAnswer) {
    TrCode = ky::Trim(Request.GetChildNodeText("head", "tr_code"));
    Corp = ky::Trim(Request.GetChildNodeText("head", "vela_corp_no"));
    User = ky::Trim(Request.GetChildNodeText("head", "user_no"));
  }
  std::string Field(const std::string& aName) { return Request.GetChildNodeText("body", aName); }
  void Head(const std::string& aName, const std::string& aValue) {
    if (Answer.ChildNodeIsExists("head", aName))
      Answer.UpdateChildNodeText("head", aName, aValue);
    else
      Answer.AppendChildNode("head", aName, aValue);
  }
  void Body(const std::string& aName, const std::string& aValue) { Answer.AppendChildNode("body", aName, aValue); }

  TKyXMLDoc& Request;
  TKyXMLDoc& Answer;
  std::string TrCode;
  std::string Corp;
  std::string User;
  std::string RetCode = kOk;
  std::string RetInfo = "交易成功";
  std::string ExtInfo;
};

Bank::Bank(BankOptions aOptions) : FOptions(std::move(aOptions)) {
  if (FOptions.DataDir.empty()) FOptions.DataDir = ".";
  if (FOptions.FileRoot.empty()) FOptions.FileRoot = (fs::path(FOptions.DataDir) / "Files").string();
  if (FOptions.UpgradeDir.empty()) FOptions.UpgradeDir = (fs::path(FOptions.DataDir) / kUpgradeDirName).string();
  if (FOptions.FileThreshold < 0) FOptions.FileThreshold = 0;
  if (!FOptions.AccountingDate.empty()) {
    int days = 0;
    if (!DaysUntil(FOptions.AccountingDate, days))
      throw std::runtime_error("accounting date is not yyyyMMdd: " + FOptions.AccountingDate);
  }
  fs::create_directories(FOptions.DataDir);
  fs::create_directories(FOptions.FileRoot);
  FDatabaseFile = (fs::path(FOptions.DataDir) / "KyBankSim.db").string();
  FDb = std::make_unique<Db>(FDatabaseFile);
  EnsureSchemaAndSeed(*FDb, FOptions);
  EnsureWorkFlowSchema(*FDb);
  EnsureStartPageSchema(*FDb);
  FDb->Exec(
      "CREATE TABLE IF NOT EXISTS logins ("
      " seq INTEGER PRIMARY KEY AUTOINCREMENT, login_time TEXT NOT NULL,"
      " corp_code TEXT NOT NULL, user_code TEXT NOT NULL, key_serial_no TEXT NOT NULL,"
      " cpu_serial_no TEXT NOT NULL, app_version TEXT NOT NULL, login_flag TEXT NOT NULL,"
      " wan_ip TEXT NOT NULL, ret_code TEXT NOT NULL)");
  // The upgrade service always offers a release: the console's network
  // check fetches its manifest.
  fs::create_directories(FOptions.UpgradeDir);
  if (!fs::exists(fs::path(FOptions.UpgradeDir) / (std::string(kManifestName) + ".gz")))
    Publish(MakeRelease(FOptions.InitialVersion.empty() ? std::string(KY_BANKSIM_RELEASE) : FOptions.InitialVersion,
                        "", false, ""));
  FKeys = std::make_unique<BankKeys>(FOptions.DataDir);
  // The connectivity probe of the login fetches this file from the file area.
  const std::string probe = (fs::path(FOptions.FileRoot) / "TestFileSvr.txt").string();
  if (!ky::FileExists(probe))
    ky::WriteWholeFile(probe, "KyBankSim file service\r\n", ky::NonRegularTarget::Refuse);
  WriteClientDataFiles(FOptions.FileRoot);
}

Bank::~Bank() = default;

std::string Bank::AccountingDate() const {
  return FOptions.AccountingDate.empty() ? DateAfterDays(0) : FOptions.AccountingDate;
}

bool Bank::IsLoggedIn(const std::string& aCorpCode, const std::string& aUserCode) {
  std::lock_guard lock(FMutex);
  return FSessions.count({aCorpCode, aUserCode}) != 0;
}

std::function<std::string(const std::string&)> Bank::Handler() {
  return [this](const std::string& aRequest) { return Handle(aRequest); };
}

std::string Bank::Handle(const std::string& aRequest) { return HandleOn(aRequest, false); }

std::string Bank::HandleOn(const std::string& aRequest, bool aCertService) {
  std::lock_guard lock(FMutex);
  std::optional<SignedRequest> signature; // set when the request was signed
  TKyXMLDoc answer("", "ap");
  answer.AppendChildNode("", "head", "");
  answer.AppendChildNode("", "body", "");
  std::string trCode, corp, user, succ = "0", code, info, ext;
  std::optional<LoginRecord> login; // what a login request carried
  try {
    std::unique_ptr<TKyXMLDoc> request;
    try {
      request = std::make_unique<TKyXMLDoc>(aRequest);
    } catch (const std::exception& e) {
      throw Refusal{kBadRequest, "请求报文格式错误", e.what()};
    }
    if (!request->RootNode() || !request->GetPathNode("head")) throw Refusal{kBadRequest, "请求报文格式错误", "缺少报文头"};
    if (!FOptions.SignatureCAFile.empty() && ky::Trim(request->GetChildNodeText("head", "sign")) == "1") {
      try {
        signature = CheckSignedRequest(aRequest, FOptions.SignatureCAFile, aCertService);
      } catch (const std::exception& e) {
        throw Refusal{kBadSignature, "请求报文签名验证失败", e.what()};
      }
      request = std::make_unique<TKyXMLDoc>(signature->Text);
    }
    if (FOptions.RequireSigned && !signature) {
      const std::string code = ky::Trim(request->GetChildNodeText("head", "tr_code"));
      if (HasSignRule(code)) throw Refusal{kBadSignature, "请求报文未签名", ky::Format("交易%s的请求须签名", code.c_str())};
    }
    // The answer's head echoes the request's head, then carries the verdict.
    for (TKyXMLNode c = request->GetPathNode("head").first_child(); c; c = c.next_sibling())
      if (c.type() == pugi::node_element) answer.AppendChildNode("head", c.name(), ky::NodeText(c));
    TradeContext ctx(*request, answer);
    trCode = ctx.TrCode;
    corp = ctx.Corp;
    user = ctx.User;
    if (!aCertService && trCode == "190001")
      login = LoginRecord{NowStamp(), corp, user, ctx.Field("key_serial_no"), ctx.Field("cpu_serial_no"),
                          ctx.Field("app_version"), ctx.Field("login_flag"), ctx.Field("WAN_IP"), ""};
    if (aCertService) {
      const CertReply reply = CertServiceFor(*FDb, FOptions, FCertService).Handle(*request, signature ? &*signature : nullptr);
      if (reply.Refused) throw Refusal{reply.Code, reply.Info, reply.Ext};
      for (const auto& [name, value] : reply.Body) ctx.Body(name, value);
    } else {
      Dispatch(ctx);
    }
    code = ctx.RetCode;
    info = ctx.RetInfo;
    ext = ctx.ExtInfo;
  } catch (const Refusal& r) {
    succ = "1";
    code = r.Code;
    info = r.Info;
    ext = r.Ext;
    // A refused request carries no half-built body.
    answer.DeleteChildNode("", "body");
    answer.AppendChildNode("", "body", "");
  } catch (const std::exception& e) {
    succ = "1";
    code = kInternal;
    info = "银行系统处理出错";
    ext = e.what();
    answer.DeleteChildNode("", "body");
    answer.AppendChildNode("", "body", "");
  }
  if (login) {
    login->RetCode = code;
    RecordLogin(std::move(*login));
  }
  auto head = [&](const char* aName, const std::string& aValue) {
    if (answer.ChildNodeIsExists("head", aName))
      answer.UpdateChildNodeText("head", aName, aValue);
    else
      answer.AppendChildNode("head", aName, aValue);
  };
  if (!answer.ChildNodeIsExists("head", "file_flag")) head("file_flag", "0");
  if (succ != "0") head("file_flag", "0");
  head("tr_acdt", AccountingDate());
  head("succ_flag", succ);
  head("ret_code", code);
  head("ret_info", info);
  head("ext_info", ext);
  if (FOptions.Verbose)
    std::cerr << "KyBankSim " << NowStamp() << " tr_code=" << trCode << " corp=" << corp << " user=" << user
              << " -> succ_flag=" << succ << " ret_code=" << code << '\n';
  // The answer of a signed request is signed back, so the client can tell
  // it came from the bank; the bank's own failure to sign leaves it unsigned.
  if (signature && FOptions.AnswerSigning != AnswerSignMode::Off && !FOptions.CAKeyFile.empty()) {
    try {
      if (!FAnswerSigner) FAnswerSigner = std::make_unique<AnswerSigner>(CAFiles{FOptions.SignatureCAFile, FOptions.CAKeyFile});
      return FAnswerSigner->Sign(answer.GetXMLText(),
                                 signature->Detached || FOptions.AnswerSigning == AnswerSignMode::DetachedOnly);
    } catch (const std::exception& e) {
      std::cerr << "KyBankSim: answer of " << trCode << " not signed: " << e.what() << '\n';
    }
  }
  return answer.GetXMLText();
}

void Bank::Dispatch(TradeContext& aCtx) {
  if (aCtx.TrCode == "888888") return Probe(aCtx);
  if (aCtx.TrCode == "190001") return Login(aCtx);
  Stmt known = FDb->Prepare("SELECT 1 FROM trade_codes WHERE tr_code = ?");
  known.Bind(1, aCtx.TrCode);
  if (aCtx.TrCode.empty() || !known.Step()) throw Refusal{kUnknownTrade, ky::Format("交易码%s不存在", aCtx.TrCode.c_str()), ""};
  RequireSession(aCtx);
  if (WorkFlowServes(*FDb, aCtx.Request)) return WorkFlow(aCtx);
  if (aCtx.TrCode == "190002") return SignOff(aCtx);
  if (aCtx.TrCode == "190003") return ChangePassword(aCtx);
  if (aCtx.TrCode == "200014") return QueryAccounts(aCtx);
  if (aCtx.TrCode == "586091") return StartPage(aCtx);
  if (aCtx.TrCode == "200704") return OtherBankAuthBanks(aCtx);
  if (aCtx.TrCode == "586092") return LatestNotices(aCtx);
  if (aCtx.TrCode == "586085") return TaskReminder(aCtx);
  if (const LookupHandler lookup = FindLookup(aCtx.TrCode)) return Lookup(aCtx, lookup);
  // An entry no handler above took: stored as it came, for the work flow.
  if (WorkFlowEnters(*FDb, aCtx.Request)) return WorkFlow(aCtx);
  // Known to the trade-code table but not served yet by this bank.
  throw Refusal{kUnknownTrade, ky::Format("交易码%s暂不支持", aCtx.TrCode.c_str()), ""};
}

void Bank::Probe(TradeContext&) {}

// Stored trades and their flow (KyBankSimWorkFlow.cpp).
void Bank::WorkFlow(TradeContext& aCtx) {
  WorkFlowAnswer a;
  try {
    a = RunWorkFlow(*FDb, aCtx.Request, AccountingDate());
  } catch (const WorkFlowRefusal& r) {
    throw Refusal{r.Code, r.Info, r.Ext};
  }
  for (const auto& [name, value] : a.Head) aCtx.Head(name, value);
  for (const auto& [name, value] : a.Body) aCtx.Body(name, value);
  if (a.HasTable) PutTable(aCtx, a.Rows);
}

void Bank::RequireSession(TradeContext& aCtx) {
  if (FSessions.count({aCtx.Corp, aCtx.User}) == 0)
    throw Refusal{kNotLoggedIn, "用户未登录或已签退，请重新登录", ky::Format("用户%s", aCtx.User.c_str())};
}

// Verdicts of the login and the succ_flag each carries. The console treats
// a succ_flag other than "0" as a failed exchange before it looks at
// anything else: it shows ret_info with ret_code and ext_info as an error
// and ends the attempt. Only an exchange with succ_flag "0" gets to the
// login's own reading of ret_code: "0009" shows "...还有%d次机会..." from
// pwderr_count, or the locked-user message when it is 0; any other code
// means the user was accepted, "0008" and "0006" then starting the password
// change. So:
//   - wrong password, and a locked user:  succ_flag "0", ret_code "0009"
//     with pwderr_count (remaining tries; 0 = locked). No session opens and
//     the body carries none of the user's facts.
//   - accepted:                            succ_flag "0", ret_code "0000",
//     "0008" (first login) or "0006" (ext_info = days to expiry).
//   - unknown user, a password block that does not open, a malformed
//     request: succ_flag "1", shown by the console as an error.
void Bank::Login(TradeContext& aCtx) {
  if (!IsSafeCode(aCtx.Corp) || !IsSafeCode(aCtx.User))
    throw Refusal{kUnknownUser, ky::Format("用户【%s】不存在", aCtx.User.c_str()), ""};
  UserRow u;
  if (!FindUser(*FDb, aCtx.Corp, aCtx.User, u))
    throw Refusal{kUnknownUser, ky::Format("用户【%s】不存在", aCtx.User.c_str()), ""};
  std::string password;
  std::string reason;
  if (!FKeys->OpenPasswordBlock(ky::Trim(aCtx.Field("passwd")), password, reason))
    throw Refusal{kBadPasswordBlock, "用户密码解密出错", reason};

  const int maxErrors = std::max(1, FOptions.MaxPasswordErrors);
  if (u.Locked) {
    aCtx.RetCode = kWrongPassword;
    aCtx.RetInfo = "用户已被锁定";
    aCtx.Body("pwderr_count", "0");
    return;
  }
  if (!PasswordMatches(u.Salt, u.Hash, password, u.Iterations)) {
    const int errors = u.Errors + 1;
    const int remaining = std::max(0, maxErrors - errors);
    FDb->Prepare("UPDATE users SET pwd_errors = ?, locked = ? WHERE corp_code = ? AND user_code = ?")
        .BindAll(errors, remaining == 0 ? 1 : 0, u.Corp, u.Code)
        .Run();
    // A session already open stays: a stranger's wrong guesses must not sign
    // the real user off.
    aCtx.RetCode = kWrongPassword;
    aCtx.RetInfo = remaining == 0 ? "用户已被锁定" : "用户密码错误";
    aCtx.Body("pwderr_count", std::to_string(remaining));
    return;
  }

  // The archive first: a login whose data cannot be prepared opens nothing.
  BuildUserArchive(u.Corp, u.Code);
  const std::string now = NowStamp();
  FDb->Prepare("UPDATE users SET pwd_errors = 0, last_login_time = ? WHERE corp_code = ? AND user_code = ?")
      .BindAll(now, u.Corp, u.Code)
      .Run();
  FSessions.insert({u.Corp, u.Code});

  Stmt org = FDb->Prepare(
      "SELECT o.org_code, o.org_name, o.org_grade, c.cn_name FROM organs o, corps c "
      "WHERE o.org_code = ? AND c.corp_code = ?");
  org.BindAll(u.Organ, u.Corp);
  if (!org.Step()) throw std::runtime_error("user " + u.Code + " has no organ or corporation");
  aCtx.Head("org_code", org.Text(0));
  aCtx.Body("org_name", org.Text(1));
  aCtx.Body("org_grade", org.Text(2));
  aCtx.Body("corp_cn_name", org.Text(3));
  aCtx.Body("user_name", u.Name);
  aCtx.Body("privilege_flag", u.Privilege);
  aCtx.Body("check_mode", u.CheckMode);
  aCtx.Body("user_kind", u.Kind);
  aCtx.Body("tr_acdt", AccountingDate());
  aCtx.Body("last_logintime", u.LastLogin);
  aCtx.Body("ret_msg", "");

  int days = 0;
  if (u.FirstLogin) {
    aCtx.RetCode = kFirstLogin;
    aCtx.RetInfo = "首次登录，请修改密码";
  } else if (DaysUntil(u.Expire, days) && days <= FOptions.ExpiryNoticeDays) {
    aCtx.RetCode = kExpiring;
    aCtx.RetInfo = "密码即将过期";
    aCtx.ExtInfo = std::to_string(std::max(0, days));
  }
}

void Bank::SignOff(TradeContext& aCtx) { FSessions.erase({aCtx.Corp, aCtx.User}); }

// The password change as the console's dialog sends it: "old_passwd" and
// "new_passwd" are password blocks of the passwords as typed. Unlike the
// login's "passwd" they have not been through the pre-encryption plug-in, so
// the bank applies the plug-in's rule itself before it compares and stores
// (what it stores is what the login compares). Refusals in this order: a
// block that does not open, the wrong old password, the same password
// again, a blank in the new one, a new password shorter than parameter 190,
// and, with parameter 147 "1", one of fewer than two character classes.
void Bank::ChangePassword(TradeContext& aCtx) {
  UserRow u;
  if (!FindUser(*FDb, aCtx.Corp, aCtx.User, u))
    throw Refusal{kUnknownUser, ky::Format("用户【%s】不存在", aCtx.User.c_str()), ""};
  auto openBlock = [&](const char* aField, const char* aWhat, std::string& aPassword, std::size_t& aTypedLength) {
    std::string bytes, reason;
    if (!FKeys->OpenPasswordBlock(ky::Trim(aCtx.Field(aField)), bytes, reason, &aTypedLength))
      throw Refusal{kBadPasswordBlock, std::string(aWhat) + "解密出错", reason};
    try {
      aPassword = ky::FromGB18030(bytes);
    } catch (const std::exception&) {
      throw Refusal{kBadPasswordBlock, std::string(aWhat) + "解密出错", "密码不是有效的文本"};
    }
  };
  auto stored = [&](const std::string& aPassword) {
    std::string transformed, reason;
    if (!ky::UserPassTransform(u.Code, aPassword, transformed, reason))
      throw Refusal{kBadPasswordBlock, "密码转换出错", reason};
    return transformed;
  };
  std::string oldPassword, newPassword;
  std::size_t oldTyped = 0, newTyped = 0;
  openBlock("old_passwd", "原密码", oldPassword, oldTyped);
  openBlock("new_passwd", "新密码", newPassword, newTyped);
  if (!PasswordMatches(u.Salt, u.Hash, stored(oldPassword), u.Iterations))
    throw Refusal{kWrongPassword, "原密码不正确", ""};
  if (newPassword == oldPassword) throw Refusal{kSamePassword, "原密码与新密码不能相同", ""};
  // Blanks at the ends do not survive the block; its length digits still
  // count them.
  if (newPassword.find(' ') != std::string::npos || ky::ToGB18030(newPassword).size() != newTyped)
    throw Refusal{kBlankInPassword, "新密码不能包含空格", ""};
  const int minLength = IntParameter(190);
  if (minLength > 0 && ky::DecodeChars(newPassword).size() < static_cast<std::size_t>(minLength))
    throw Refusal{kShortPassword, ky::Format("新密码长度过短，请至少设置%d位密码", minLength), ""};
  if (ky::Trim(ParameterLocked(147)) == "1" && KyCheckPassLevel(newPassword) < 2)
    throw Refusal{kWeakPassword,
                  "新密码安全等级较差，密码必须为大写字母、小写字母、数字、特殊符号(除空格外)的任两种以上的字符组合",
                  ""};
  const std::string salt = NewPasswordSalt();
  FDb->Prepare(
         "UPDATE users SET pwd_salt = ?, pwd_hash = ?, pwd_iterations = ?, pwd_errors = 0, first_login = 0, "
         "pwd_expire = ? WHERE corp_code = ? AND user_code = ?")
      .BindAll(salt, PasswordHash(salt, stored(newPassword), FOptions.PasswordIterations), FOptions.PasswordIterations,
               DateAfterDays(FOptions.PasswordValidDays), u.Corp, u.Code)
      .Run();
}

void Bank::QueryAccounts(TradeContext& aCtx) {
  const std::string acno = ky::Trim(aCtx.Field("acno"));
  const std::string acname = ky::Trim(aCtx.Field("acname"));
  const std::string curCode = ky::Trim(aCtx.Field("cur_code"));
  // The split views point into this string: it must outlive the loop.
  const std::string corpList = aCtx.Field("corp_list");
  std::set<std::string> wanted;
  for (std::string_view item : ky::SplitView(corpList, '/'))
    for (std::string_view part : ky::SplitView(item, ','))
      if (const std::string code = ky::Trim(part); !code.empty()) wanted.insert(code);
  // A corporation sees its own accounts and those of its related
  // corporations; the bank sees every account.
  const bool bank = aCtx.Corp == seed::kBankCorpCode;
  Table t = QueryTable(
      *FDb,
      "SELECT a.acno, a.acname, a.cur_code, a.corp_code AS vela_corp_no, c.cn_name AS corp_cn_name, a.acno_stat, "
      "a.acno_kind, a.bank_no FROM accounts a JOIN corps c ON c.corp_code = a.corp_code "
      "WHERE (?1 = '' OR a.acno = ?1) AND (?2 = '' OR instr(a.acname, ?2) > 0) AND (?3 = '' OR a.cur_code = ?3) "
      "AND (?4 = '1' OR a.corp_code = ?5 OR a.corp_code IN "
      "(SELECT rel_corp_code FROM corp_relations WHERE corp_code = ?5)) "
      "ORDER BY a.corp_code, a.acno, a.cur_code",
      {acno, acname, curCode, bank ? "1" : "0", aCtx.Corp});
  if (!wanted.empty()) {
    std::vector<std::vector<std::string>> kept;
    for (auto& row : t.Rows)
      if (wanted.count(row[3])) kept.push_back(std::move(row));
    t.Rows = std::move(kept);
  }
  PutTable(aCtx, t);
}

// The body's "vela_corp_no" and "user_no" name whom a request is about; a
// user asks only about himself and his corporation.
void Bank::RequireOwnData(TradeContext& aCtx) {
  const std::string corp = ky::Trim(aCtx.Field("vela_corp_no"));
  const std::string user = ky::Trim(aCtx.Field("user_no"));
  if (!corp.empty() && corp != aCtx.Corp)
    throw Refusal{kNotOwnData, "无权查询其他企业的信息", ky::Format("企业%s", corp.c_str())};
  if (!user.empty() && user != aCtx.User)
    throw Refusal{kNotOwnData, "无权查询其他用户的信息", ky::Format("用户%s", user.c_str())};
}

// The start page of the control center: the user's role, the dates of the
// certificate the bank's certificate service issued him (empty when it
// issued none) and his to-do items.
void Bank::StartPage(TradeContext& aCtx) {
  RequireOwnData(aCtx);
  UserRow u;
  if (!FindUser(*FDb, aCtx.Corp, aCtx.User, u))
    throw Refusal{kUnknownUser, ky::Format("用户【%s】不存在", aCtx.User.c_str()), ""};
  const auto [certBegin, certEnd] = CertServiceFor(*FDb, FOptions, FCertService).IssuedValidity(u.Corp, u.Code);
  aCtx.Body("privilege_flag", u.Privilege);
  aCtx.Body("user_kind", u.Kind);
  aCtx.Body("cert_begin_time", certBegin);
  aCtx.Body("cert_end_time", certEnd);
  PutTable(aCtx, TodoItems(*FDb, u.Corp, u.Code, u.Kind.size() == 1 ? u.Kind[0] : '?'));
}

// The banks whose accounts a corporation may use through this bank, with
// its transfer channel: one row, or none for a corporation that has none. A
// corporation asks only about itself.
void Bank::OtherBankAuthBanks(TradeContext& aCtx) {
  RequireOwnData(aCtx);
  PutTable(aCtx, QueryTable(*FDb, "SELECT trans_channel, bank_code_list FROM ob_auth_banks WHERE corp_code = ?1",
                            {aCtx.Corp}));
}

// The selection dialogs' look-ups (KyBankSimLookups.h).
void Bank::Lookup(TradeContext& aCtx, LookupHandler aHandler) {
  const LookupRequest request{aCtx.TrCode, aCtx.Corp, aCtx.User,
                              [&aCtx](const std::string& aName) { return aCtx.Field(aName); }};
  Table t;
  try {
    t = aHandler(*FDb, request);
  } catch (const LookupRefusal& r) {
    throw Refusal{r.Code, r.Info, r.Ext};
  }
  PutTable(aCtx, t);
}

void Bank::LatestNotices(TradeContext& aCtx) { PutTable(aCtx, Notices(*FDb)); }

void Bank::TaskReminder(TradeContext& aCtx) {
  RequireOwnData(aCtx);
  PutTable(aCtx, TaskMessages(*FDb, aCtx.Corp));
}

std::string Bank::CorpDir(const std::string& aCorpCode) const {
  if (!IsSafeCode(aCorpCode)) throw std::runtime_error("corporate code not usable as a directory: " + aCorpCode);
  const fs::path dir = fs::path(FOptions.FileRoot) / aCorpCode;
  fs::create_directories(dir);
  return dir.string();
}

void Bank::PutTable(TradeContext& aCtx, const Table& aTable) {
  const std::string text = aTable.TextForm();
  aCtx.Body("field_num", std::to_string(aTable.FieldCount()));
  aCtx.Body("record_num", std::to_string(aTable.RecordCount()));
  if (static_cast<std::int64_t>(ky::ToGB18030(text).size()) <= FOptions.FileThreshold) {
    aCtx.Head("file_flag", "0");
    aCtx.Body("serial_record", text);
    return;
  }
  const std::string name = aCtx.TrCode + "_" + aCtx.User + "_" + NowStamp() + "_" + std::to_string(++FFileSerial) + ".txt";
  if (!IsSafeCode(aCtx.User)) throw std::runtime_error("user code not usable in a file name");
  ky::WriteWholeFile((fs::path(CorpDir(aCtx.Corp)) / name).string(), aTable.FileForm(),
                     ky::NonRegularTarget::Refuse);
  aCtx.Head("file_flag", "1");
  aCtx.Body("file_name", name);
}

void Bank::BuildUserArchive(const std::string& aCorp, const std::string& aUser) {
  std::vector<std::pair<std::string, std::string>> members;
  auto add = [&](const std::string& aName, const std::string& aSql) {
    members.emplace_back(aName, QueryTable(*FDb, aSql, {aCorp, aUser}).FileForm());
  };
  add("dict", "SELECT dicttype AS DICTTYPE, serino AS SERINO, value AS VALUE FROM pub_codes ORDER BY seq");
  add("trade_code", "SELECT tr_code AS TR_CODE, tr_name AS TR_NAME, attribute AS ATTRIBUTE FROM trade_codes ORDER BY seq");
  add(aUser + "fun_rights",
      "SELECT t.tr_code AS TR_CODE, t.tr_name AS TR_NAME, t.group_code AS RESERVED1, t.group_name AS RESERVED2, "
      "t.busi_code AS BUSI_CODE, t.busi_name AS BUSI_NAME FROM rights r JOIN trade_codes t ON t.tr_code = r.tr_code "
      "WHERE r.corp_code = ?1 AND r.user_code = ?2 ORDER BY t.seq");
  // The bank console loads only the three tables above.
  if (aCorp != seed::kBankCorpCode) {
    add(aUser + "corp_accno",
        "SELECT corp_code AS vela_corp_no, acno, cur_code, acname, acno_stat, acno_kind, kindsflag AS vela_kindsflag, "
        "bank_no FROM accounts WHERE corp_code = ?1 OR corp_code IN "
        "(SELECT rel_corp_code FROM corp_relations WHERE corp_code = ?1) ORDER BY corp_code, acno, cur_code");
    add(aUser + "corp_rel",
        "SELECT r.corp_code AS vela_corp_no, c1.cn_name AS corp_cn_name, r.rel_corp_code AS rel_vela_corp_no, "
        "c2.cn_name AS REL_CORP_CN_NAME FROM corp_relations r JOIN corps c1 ON c1.corp_code = r.corp_code "
        "JOIN corps c2 ON c2.corp_code = r.rel_corp_code WHERE r.corp_code = ?1 ORDER BY r.rel_corp_code");
    add(aUser + "cust_account",
        "SELECT acno, acname, cur_code, bank_no FROM cust_accounts WHERE corp_code = ?1 ORDER BY rowid");
    add(aUser + "partner_account",
        "SELECT pay_acno, cur_code, rcv_acno, rcv_acname, rcv_bank_no FROM partner_accounts WHERE corp_code = ?1 "
        "ORDER BY rowid");
    add(aUser + "acc_rights",
        "SELECT corp_code AS vela_corp_no, user_code AS user_no, acno, cur_code, limit_type FROM acc_rights "
        "WHERE corp_code = ?1 AND user_code = ?2 ORDER BY rowid");
    add(aUser + "userasaccnolimit",
        "SELECT acno AS ACNO, cur_code AS CUR_CODE, as_acno AS AS_ACNO, as_acname AS AS_ACNAME FROM account_books "
        "WHERE corp_code = ?1 AND user_code = ?2 ORDER BY rowid");
    add(aUser + "ob_acnoinfo",
        "SELECT corp_code AS vela_corp_no, bank_code, cur_code, acno, acname, acno_stat, acno_kind, "
        "kindsflag AS vela_kindsflag FROM ob_accounts WHERE corp_code = ?1 ORDER BY rowid");
    add(aUser + "ob_useracnolimit",
        "SELECT corp_code AS vela_corp_no, user_code AS user_no, bank_code, acno, cur_code, limit_type "
        "FROM ob_acc_rights WHERE corp_code = ?1 AND user_code = ?2 ORDER BY rowid");
  }
  WriteTarGz((fs::path(CorpDir(aCorp)) / (aUser + ".tar.gz")).string(), members);
}

void Bank::WriteInstallation(const InstallOptions& aOptions) const {
  if (ky::Trim(aOptions.Home).empty()) throw std::runtime_error("no installation directory given");
  const std::string corp = aOptions.CorpCode.empty() ? std::string(seed::kCorpA) : aOptions.CorpCode;
  {
    std::lock_guard lock(FMutex);
    Stmt known = FDb->Prepare("SELECT 1 FROM corps WHERE corp_code = ?");
    known.Bind(1, corp);
    if (!known.Step()) throw std::runtime_error("no corporation " + corp + " at this bank");
  }
  const fs::path home = fs::absolute(aOptions.Home);
  fs::create_directories(home / "Config");
  fs::create_directories(home / "Plugin");

  // The configuration object finds its file below the program directory.
  struct AppPathGuard {
    std::string Saved = gAppPath;
    ~AppPathGuard() { gAppPath = Saved; }
  } guard;
  gAppPath = home.string() + "/";

  TKySysConfig config;
  std::string error;
  if (config.LoadFromFile(error) != 0) throw std::runtime_error(error);
  config.SetServerHost(aOptions.ServerHost);
  config.SetTradePort(aOptions.TradePort);
  config.SetFilePort(aOptions.FilePort);
  config.SetBankCorpCode(seed::kBankCorpCode);
  config.SetCorpCode(corp);
  // The servers the login's checks choose from: this bank alone.
  const std::string& host = aOptions.ServerHost;
  config.SetServerList({{"KyBankSim", host, aOptions.TradePort, aOptions.FilePort}});
  if (aOptions.UpgradePort != 0) {
    config.SetUpgradeServerList({{"KyBankSim升级服务", host, aOptions.UpgradePort, false, kUpgradePath}});
    config.SetUpgradeHost(host);
    config.SetUpgradePort(aOptions.UpgradePort);
    config.SetUpgradeSecuEnabled(false);
    config.SetUpgradePath(kUpgradePath);
  }
  if (aOptions.CertPort != 0) {
    config.SetSecuCertServerList({{"KyBankSim证书服务", host, aOptions.CertPort}});
    config.SetSecuCertUpdateHost(host);
    config.SetSecuCertUpdatePort(aOptions.CertPort);
  }
  config.SetPublicAddressUrl(aOptions.HttpPort != 0 ? ky::Format("http://%s:%d/", host.c_str(), aOptions.HttpPort)
                                                    : std::string());
  if (config.SaveToFile(error) != 0) throw std::runtime_error(error);
  // The installation runs the release the upgrade service offers.
  if (const std::optional<Release> release = PublishedRelease())
    WriteLocalManifest((home / "Config" / kManifestName).string(), *release);

  // Form settings start empty; an existing file holds the user's settings.
  const fs::path formSet = home / "Config" / "KyFormSet.xml";
  if (!fs::exists(formSet)) {
    TKyXMLDoc doc("", "KyFormSet");
    ky::EncryptBytesToFile(doc.SaveToBytes(), formSet.string());
  }
  FKeys->WritePublicKeyFile((home / "PUBLICKEY.txt").string());
  // The logo every report prints at the top of its pages.
  fs::create_directories(home / "Resources");
  ky::WriteWholeFile((home / "Resources" / "ReportLogo.png").string(), ReportLogoPng(), ky::NonRegularTarget::Refuse);
  // The vouchers of the fund trades; a template the bank's administrator
  // changed in the designer is kept.
  fs::create_directories(home / "Report");
  for (const auto& [name, text] : VoucherTemplates())
    if (!fs::exists(home / "Report" / name))
      ky::WriteWholeFile((home / "Report" / name).string(), text, ky::NonRegularTarget::Refuse);
  if (!aOptions.PluginFile.empty() && fs::exists(aOptions.PluginFile))
    fs::copy_file(aOptions.PluginFile, home / "Plugin" / "KyUserEncrypt.so", fs::copy_options::overwrite_existing);
  if (aOptions.SecureTradePort != 0 || aOptions.ProviderKind == 1 || aOptions.ProviderKind == 2)
    WriteSecureInstallation(aOptions, corp, home.string());
}

void Bank::WriteSecureInstallation(const InstallOptions& aOptions, const std::string& aCorp,
                                   const std::string& aHome) const {
  if (aOptions.CertType != 0 && aOptions.CertType != 1) throw std::runtime_error("certificate type must be 0 or 1");
  if (aOptions.CertPassword.empty()) throw std::runtime_error("the certificate password must not be empty");
  if (aOptions.CAFile.empty() || aOptions.CAKeyFile.empty()) throw std::runtime_error("no CA for the certificates");
  std::vector<std::pair<std::string, std::string>> users; // code, name
  {
    std::lock_guard lock(FMutex);
    Stmt list = FDb->Prepare("SELECT user_code, user_name FROM users WHERE corp_code = ? ORDER BY user_code");
    list.Bind(1, aCorp);
    while (list.Step()) users.emplace_back(list.Text(0), list.Text(1));
  }
  if (aOptions.CertType == 0) {
    bool known = false;
    for (const auto& u : users) known = known || u.first == aOptions.CertUser;
    if (!known || !IsSafeCode(aOptions.CertUser))
      throw std::runtime_error("no user " + aOptions.CertUser + " in corporation " + aCorp);
  }

  const fs::path home(aHome);
  const fs::path certDir = home / "Config" / "Cert";
  const fs::path bisafe = home / "Security" / "BiSafe";
  fs::create_directories(certDir / "RootCert");
  fs::create_directories(certDir / "UserCert");
  fs::create_directories(bisafe);
  fs::copy_file(aOptions.CAFile, certDir / "RootCert" / "root.pem", fs::copy_options::overwrite_existing);
  if (!aOptions.BiSafeDir.empty() && fs::is_directory(aOptions.BiSafeDir))
    for (const auto& e : fs::directory_iterator(aOptions.BiSafeDir))
      if (e.is_regular_file() && e.path().extension() == ".so")
        fs::copy_file(e.path(), bisafe / e.path().filename(), fs::copy_options::overwrite_existing);
  if (!aOptions.SecuCertFile.empty() && fs::exists(aOptions.SecuCertFile))
    fs::copy_file(aOptions.SecuCertFile, home / "Plugin" / "KySecuCert.so", fs::copy_options::overwrite_existing);
  // The Koal channels: their libraries, and the plain ports.
  if (aOptions.ProviderKind < 0 || aOptions.ProviderKind > 3) throw std::runtime_error("provider kind must be 0 to 3");
  const bool koal = aOptions.ProviderKind == 1 || aOptions.ProviderKind == 2;
  if (koal) fs::create_directories(home / "Security" / "Koal");
  if (koal && !aOptions.KoalDir.empty() && fs::is_directory(aOptions.KoalDir))
    for (const auto& e : fs::directory_iterator(aOptions.KoalDir))
      // The signing library belongs to the second Koal channel only.
      if (e.is_regular_file() && e.path().extension() == ".so" &&
          (aOptions.ProviderKind == 2 || e.path().filename() != "kii_czb_sign.so"))
        fs::copy_file(e.path(), home / "Security" / "Koal" / e.path().filename(), fs::copy_options::overwrite_existing);

  const CAFiles ca{aOptions.CAFile, aOptions.CAKeyFile};
  const auto [from, to] = CertWindow(aOptions);
  std::string userCertFile;
  if (aOptions.CertType == 0) {
    std::string name;
    for (const auto& u : users)
      if (u.first == aOptions.CertUser) name = u.second;
    userCertFile = aOptions.CertUser + ".p12";
    const fs::path tmp = certDir / "UserCert" / (userCertFile + ".tmp");
    UserCertOptions user{seed::kBankCorpCode, aCorp, aOptions.CertUser, name};
    user.NotBeforeTime = from;
    user.NotAfterTime = to;
    IssueUserToken(ca, user, tmp.string(), aOptions.CertPassword);
    fs::rename(tmp, certDir / "UserCert" / userCertFile);
  } else {
    // Keys of an earlier run are replaced, so the list matches the users.
    const fs::path keys = (koal ? home / "Security" / "Koal" : bisafe) / "tokens";
    fs::remove_all(keys);
    int index = 0;
    for (const auto& [code, name] : users) {
      UserCertOptions user{seed::kBankCorpCode, aCorp, code, name};
      user.NotBeforeTime = from;
      user.NotAfterTime = to;
      WriteSoftToken(keys.string(), ++index, name, aCorp.substr(aCorp.size() > 8 ? aCorp.size() - 8 : 0) + code,
                     ca, user, aOptions.CertPassword);
    }
  }

  TKyXMLDoc rules(SigningRulesText());
  if (!ky::SaveEncryptedDocument(rules, (home / "Config" / "KySecurity.xml").string()))
    throw std::runtime_error("cannot write " + (home / "Config" / "KySecurity.xml").string());

  struct AppPathGuard {
    std::string Saved = gAppPath;
    ~AppPathGuard() { gAppPath = Saved; }
  } guard;
  gAppPath = aHome + "/";
  TKySysConfig config;
  std::string error;
  if (config.LoadFromFile(error) != 0) throw std::runtime_error(error);
  config.SetSecuEnabled(true);
  config.SetSecuProviderKind(aOptions.ProviderKind);
  config.SetSecuCertType(aOptions.CertType);
  config.SetSecuRootCertFileName("root.pem");
  config.SetSecuUserCertFileName(userCertFile);
  if (!koal) {
    config.SetTradePort(aOptions.SecureTradePort);
    config.SetFilePort(aOptions.SecureFilePort);
    config.SetServerList({{"KyBankSim", aOptions.ServerHost, aOptions.SecureTradePort, aOptions.SecureFilePort}});
    if (aOptions.SecureUpgradePort != 0) {
      config.SetUpgradeServerList(
          {{"KyBankSim升级服务", aOptions.ServerHost, aOptions.SecureUpgradePort, true, kUpgradePath}});
      config.SetUpgradeHost(aOptions.ServerHost);
      config.SetUpgradePort(aOptions.SecureUpgradePort);
      config.SetUpgradeSecuEnabled(true);
      config.SetUpgradePath(kUpgradePath);
    }
  }
  if (aOptions.ProviderKind == 1) {
    config.SetSecuSignHost(aOptions.SignHost);
    config.SetSecuSignPort(aOptions.SignPort);
  }
  // The certificate service on its TLS port; keys renew their certificates
  // there before they expire.
  if (aOptions.SecureCertPort != 0) {
    config.SetSecuCertUpdateHost(aOptions.ServerHost);
    config.SetSecuCertUpdatePort(aOptions.SecureCertPort);
    config.SetSecuCertUpdateTimeout(180);
    config.SetSecuCertUpdateEnabled(aOptions.CertType == 1);
    config.SetSecuCertServerList({{"KyBankSim证书服务", aOptions.ServerHost, aOptions.SecureCertPort}});
  } else if (koal && aOptions.CertPort != 0) {
    // The Koal channels reach the certificate service on its plain port
    // (written above), as they do the trade port.
    config.SetSecuCertUpdateEnabled(aOptions.CertType == 1);
  }
  if (config.SaveToFile(error) != 0) throw std::runtime_error(error);
}

// --- releases, parameters, renewal, logins -----------------------------------

std::string Bank::WorkDir() const { return (fs::path(FOptions.DataDir) / "Work").string(); }

void Bank::Publish(const Release& aRelease) {
  std::lock_guard lock(FMutex);
  PublishRelease(FOptions.UpgradeDir, WorkDir(), aRelease);
}

void Bank::PublishDirectory(const std::string& aSourceDir, const Release& aRelease, TFileInfoList* aFiles) {
  std::lock_guard lock(FMutex);
  kysim::PublishDirectory(FOptions.UpgradeDir, aSourceDir, aRelease, aFiles);
}

void Bank::PublishManifestFile(const std::string& aXmlFile) {
  std::lock_guard lock(FMutex);
  kysim::PublishManifestFile(FOptions.UpgradeDir, aXmlFile);
}

std::optional<Release> Bank::PublishedRelease() const {
  std::lock_guard lock(FMutex);
  return kysim::PublishedRelease(FOptions.UpgradeDir, WorkDir());
}

std::string Bank::ParameterLocked(int aNumber) const {
  Stmt st = FDb->Prepare("SELECT value FROM pub_codes WHERE dicttype = '0' AND serino = ? ORDER BY seq LIMIT 1");
  st.Bind(1, std::to_string(aNumber));
  return st.Step() ? st.Text(0) : std::string();
}

int Bank::IntParameter(int aNumber) const {
  const std::string text = ky::Trim(ParameterLocked(aNumber));
  int value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() && end == text.data() + text.size() ? value : 0;
}

std::string Bank::Parameter(int aNumber) const {
  std::lock_guard lock(FMutex);
  return ParameterLocked(aNumber);
}

void Bank::SetParameter(int aNumber, const std::string& aValue) {
  if (aNumber < 0) throw std::invalid_argument("a parameter number is not negative");
  if (!ky::IsValidUtf8(aValue))
    throw std::invalid_argument("the value of parameter " + std::to_string(aNumber) + " is not UTF-8 text");
  if (aValue.find_first_of("|\r\n") != std::string::npos)
    throw std::invalid_argument("the value of parameter " + std::to_string(aNumber) +
                                " must not hold \"|\" or a line break (the public code table has no quoting)");
  std::lock_guard lock(FMutex);
  Transaction tx(*FDb);
  FDb->Prepare("UPDATE pub_codes SET value = ? WHERE dicttype = '0' AND serino = ?")
      .BindAll(aValue, std::to_string(aNumber))
      .Run();
  if (FDb->Changes() == 0)
    FDb->Prepare("INSERT INTO pub_codes (dicttype, serino, value) VALUES ('0', ?, ?)")
        .BindAll(std::to_string(aNumber), aValue)
        .Run();
  tx.Commit();
}

std::pair<std::string, std::string> Bank::ResolveUser(const std::string& aWho) const {
  const std::string who = ky::Trim(aWho);
  const std::size_t slash = who.find('/');
  std::lock_guard lock(FMutex);
  if (slash != std::string::npos) {
    UserRow u;
    const std::string corp = ky::Trim(who.substr(0, slash)), code = ky::Trim(who.substr(slash + 1));
    if (!FindUser(*FDb, corp, code, u)) throw std::runtime_error("no user " + code + " in corporation " + corp);
    return {corp, code};
  }
  Stmt st = FDb->Prepare("SELECT corp_code FROM users WHERE user_code = ? ORDER BY corp_code <> ?, corp_code");
  st.BindAll(who, seed::kCorpA);
  std::vector<std::string> corps;
  while (st.Step()) corps.push_back(st.Text(0));
  if (corps.empty()) throw std::runtime_error("no user " + who + " at this bank");
  if (corps.size() > 1 && corps.front() != seed::kCorpA)
    throw std::runtime_error("user " + who + " exists in several corporations: give CORP/" + who);
  return {corps.front(), who};
}

void Bank::SetRenewalAllowed(const std::string& aCorpCode, const std::string& aUserCode, bool aAllowed) {
  std::lock_guard lock(FMutex);
  CertServiceFor(*FDb, FOptions, FCertService).SetRenewOnline(aCorpCode, aUserCode, aAllowed);
}

void Bank::RecordLogin(LoginRecord aRecord) {
  // What a client sends is kept, not its size: a field is cut to 128 bytes
  // (at a character boundary).
  auto cut = [](std::string& aText) {
    if (aText.size() <= 128) return;
    std::size_t n = 128;
    while (n > 0 && (static_cast<unsigned char>(aText[n]) & 0xC0) == 0x80) --n;
    aText.resize(n);
  };
  for (std::string* f : {&aRecord.Corp, &aRecord.User, &aRecord.KeySerial, &aRecord.CpuSerial, &aRecord.AppVersion,
                         &aRecord.LoginFlag, &aRecord.WanIP})
    cut(*f);
  try {
    FDb->Prepare(
           "INSERT INTO logins (login_time, corp_code, user_code, key_serial_no, cpu_serial_no, app_version, "
           "login_flag, wan_ip, ret_code) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)")
        .BindAll(aRecord.Time, aRecord.Corp, aRecord.User, aRecord.KeySerial, aRecord.CpuSerial, aRecord.AppVersion,
                 aRecord.LoginFlag, aRecord.WanIP, aRecord.RetCode)
        .Run();
  } catch (const std::exception& e) {
    // The login's answer stands; only its record is missing.
    std::cerr << "KyBankSim: login of " << aRecord.User << " not recorded: " << e.what() << '\n';
  }
}

std::vector<LoginRecord> Bank::Logins() const {
  std::lock_guard lock(FMutex);
  Stmt st = FDb->Prepare(
      "SELECT login_time, corp_code, user_code, key_serial_no, cpu_serial_no, app_version, login_flag, wan_ip, "
      "ret_code FROM logins ORDER BY seq");
  std::vector<LoginRecord> list;
  while (st.Step())
    list.push_back({st.Text(0), st.Text(1), st.Text(2), st.Text(3), st.Text(4), st.Text(5), st.Text(6), st.Text(7),
                    st.Text(8)});
  return list;
}

} // namespace kysim
