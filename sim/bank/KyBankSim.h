// The bank behind KyBankSim: its state (bank, organs, corporations,
// accounts, users, public codes, trade codes, rights) in one SQLite file
// under the data directory, seeded on first start, and the trade handlers
// that answer the client's envelopes.
#pragma once

#include "KyBankSimKeys.h"
#include "KyBankSimRelease.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace kysim {

class Db;
class TradeContext;
struct Table;
struct LookupRequest;
class AnswerSigner;
class CertService;

// Which answers the bank signs (by the "SignVerify" rules of the
// installations it writes): Auto the answer of a signed request, in the
// request's mode; DetachedOnly the same, always detached; Off none.
enum class AnswerSignMode { Auto, DetachedOnly, Off };

// What the seed data holds, for tests and the demo.
namespace seed {
inline constexpr char kBankCorpCode[] = "00000000000000000000"; // the configuration's default
inline constexpr char kCorpA[] = "10000000000000000001";
inline constexpr char kCorpB[] = "10000000000000000002";
inline constexpr char kBankUser[] = "9001";
inline constexpr char kFirstLoginUser[] = "0008";   // corporation A
inline constexpr char kExpiringUser[] = "0006";     // corporation A, expires in kExpiringDays
inline constexpr int kExpiringDays = 3;
inline constexpr char kNoCheckUser[] = "0009";      // corporation A, check_mode "1"
// Corporation A: "0001" entry clerk (privileged), "0002" reviewer,
// "0003" approver; corporation B: "0001" entry clerk (privileged).
// Menu groups: privileged corporate users have two ("在线理财", "账户服务"),
// the other corporate users one ("在线理财"), the bank's user one ("客户管理").
} // namespace seed

struct BankOptions {
  std::string DataDir = "KyBankSimData";
  std::string FileRoot;            // the file area; empty: DataDir + "/Files"
  std::string UpgradeDir;          // the upgrade service's directory; empty: DataDir + "/Upgrade"
  // The release a bank without one publishes when it starts; empty: the
  // version of this build.
  std::string InitialVersion;
  std::int64_t FileThreshold = 64 * 1024; // tables above this many bytes go by file
  std::string AccountingDate;      // "yyyyMMdd"; empty: today
  // Password of every seeded user (as typed in the console). A setting, not
  // a constant: a shared demo machine should not keep the well-known one.
  std::string SeedPassword = "Ky123456";
  int PasswordIterations = 100000; // PBKDF2 iterations of newly stored passwords
  int MaxPasswordErrors = 5;       // wrong passwords before the user is locked
  int PasswordValidDays = 90;      // validity of a changed password
  int ExpiryNoticeDays = 7;        // days before expiry from which the login warns
  bool Verbose = false;            // one line per request on stderr
  // Not empty: requests with head "sign" "1" must carry a signature by a
  // certificate of this CA (PEM), and are refused otherwise.
  std::string SignatureCAFile;
  // The key of that CA (PEM): with it the bank signs answers and its
  // certificate service issues certificates. Empty: neither.
  std::string CAKeyFile;
  AnswerSignMode AnswerSigning = AnswerSignMode::Auto;
  // Requests of a trade the signing rules name must come signed (head
  // "sign" "1", checked against SignatureCAFile, which it needs); an
  // unsigned one is refused. For installations whose signed requests travel
  // over the plain ports (the Koal channels).
  bool RequireSigned = false;
};

struct InstallOptions {
  std::string Home;                 // the installation's program directory
  std::string ServerHost = "127.0.0.1";
  int TradePort = 30010;
  int FilePort = 30020;
  std::string CorpCode;             // empty: corporation A (a corporate console)
  std::string PluginFile;           // KyUserEncrypt.so to copy into Plugin/, if it exists
  // The secure channel (BiSafe): written when SecureTradePort is not 0; the
  // trade and file ports are then the secure ones.
  int SecureTradePort = 0;
  int SecureFilePort = 0;
  int CertType = 0;                 // 0: a certificate file for CertUser, 1: a soft key per user of the corporation
  std::string CertUser = "0001";    // the user of the certificate file
  // PIN of the keys / password of the certificate file. Not the user's
  // login password: the two secrets stay apart.
  std::string CertPassword = "123456";
  std::string CAFile, CAKeyFile;    // the bank's test CA (issues the users' certificates)
  std::string BiSafeDir;            // the BiSafe libraries (*.so) to copy into Security/BiSafe/
  std::string SecuCertFile;         // KySecuCert.so to copy into Plugin/
  // SecuOption "ProviderKind": 0 BiSafe, 1 Koal, 2 KoalII, 3 BiSafeII. The
  // Koal kinds carry their signed requests over the plain ports (the trade
  // and file ports stay the plain ones, no secure ports needed) with the
  // Koal libraries; kind 1 signs at the signing server SignHost:SignPort.
  int ProviderKind = 0;
  std::string KoalDir;              // the Koal libraries (*.so) to copy into Security/Koal/
  std::string SignHost = "127.0.0.1";
  int SignPort = 0;
  int SecureCertPort = 0;           // the certificate service's TLS port (0: not written)
  // The certificate service's plain port: the installation's certificate
  // update server when there is no TLS port (0: not written).
  int CertPort = 0;
  // The upgrade service (upgrade path kUpgradePath): a secure (BiSafe)
  // installation uses the TLS port, the others the plain one; 0: no upgrade
  // server is written.
  int UpgradePort = 0;
  int SecureUpgradePort = 0;
  int HttpPort = 0;                 // the public-address page (0: no look-up)
  // The users' certificates (keys and certificate file): valid for a year,
  // or ending at the end of the day CertDays days from today, expired
  // yesterday, or valid from tomorrow on.
  enum class CertValidity { Normal, EndsInDays, Expired, NotYetValid };
  CertValidity Certificates = CertValidity::Normal;
  int CertDays = 0;
};

// What one login request carried (the password excepted), and the verdict.
struct LoginRecord {
  std::string Time; // "yyyyMMddHHmmss", the bank's local time
  std::string Corp, User, KeySerial, CpuSerial, AppVersion, LoginFlag, WanIP;
  std::string RetCode; // "0000", "0009", ... as answered
};

class Bank {
public:
  // Opens or creates the state under aOptions.DataDir (the database, the key
  // pair, the file area). Throws std::runtime_error.
  explicit Bank(BankOptions aOptions);
  ~Bank();
  Bank(const Bank&) = delete;
  Bank& operator=(const Bank&) = delete;

  // Request text (UTF-8 XML) -> answer text (UTF-8 XML). Thread-safe; never
  // throws: every failure becomes an answer with succ_flag "1".
  std::string Handle(const std::string& aRequest);
  std::function<std::string(const std::string&)> Handler();
  // A new trade of aTradeCode entered by entry clerk aUserCode of
  // corporation aCorpCode, waiting for the check (status "0"); returns its
  // serial number (KyBankSimWorkFlow.cpp). Throws std::runtime_error with the
  // bank's refusal.
  std::string EnterTrade(const std::string& aCorpCode, const std::string& aUserCode, const std::string& aTradeCode);
  // Trades in every status for the demo, entered by the seeded users of
  // aCorpCode (empty: corporation A); only while the bank holds none.
  void SeedTrades(const std::string& aCorpCode = "");
  // The certificate service's port: the probe and the certificate trades
  // (KyBankSimCertService.cpp).
  std::string HandleCertService(const std::string& aRequest);
  std::function<std::string(const std::string&)> CertServiceHandler();

  // Writes a client installation below aOptions.Home: Config/KySysConfig.xml
  // pointing at this bank (trade server list; with the ports given, the
  // upgrade server list and current upgrade server, the certificate update
  // server, the public-address page), Config/KyVersion.xml of the published
  // release, Config/KyFormSet.xml, PUBLICKEY.txt and, when present,
  // Plugin/KyUserEncrypt.so. With aOptions.SecureTradePort, also a
  // secure (BiSafe) installation on the secure ports: the root certificate,
  // the user's certificate file or soft keys, the BiSafe libraries,
  // Plugin/KySecuCert.so and the encrypted signing rules
  // Config/KySecurity.xml. Throws std::runtime_error / ky::Error.
  void WriteInstallation(const InstallOptions& aOptions) const;

  // Publishes aRelease on the upgrade service (the server manifest in
  // UpgradeRoot()); the installations written afterwards take it as their
  // own version. Throws std::runtime_error / ky::Error.
  void Publish(const Release& aRelease);
  // Publishes the files below aSourceDir as aRelease, replacing the previous
  // release's files (kysim::PublishDirectory); aFiles receives the entries.
  void PublishDirectory(const std::string& aSourceDir, const Release& aRelease, TFileInfoList* aFiles = nullptr);
  // Serves the plain manifest aXmlFile as it is (kysim::PublishManifestFile).
  void PublishManifestFile(const std::string& aXmlFile);
  // The release the upgrade service offers. Throws when the manifest cannot
  // be read.
  std::optional<Release> PublishedRelease() const;
  const std::string& UpgradeRoot() const { return FOptions.UpgradeDir; }

  // System parameter aNumber (public code category "0") as the logins
  // download it; "" when the bank has none. SetParameter replaces or adds
  // it; a value the table form cannot carry ("|", a line break) throws
  // std::invalid_argument.
  std::string Parameter(int aNumber) const;
  void SetParameter(int aNumber, const std::string& aValue);

  // A user named "CORP/USER", or "USER": corporation A's user of that code,
  // else the one user of that code at the bank. Throws std::runtime_error
  // when there is none or the code is ambiguous.
  std::pair<std::string, std::string> ResolveUser(const std::string& aWho) const;
  // Whether the certificate service lets the user renew online (586015
  // "stat" "0"); kept in the state.
  void SetRenewalAllowed(const std::string& aCorpCode, const std::string& aUserCode, bool aAllowed);

  // Every login request the bank received, oldest first.
  std::vector<LoginRecord> Logins() const;

  const BankKeys& Keys() const { return *FKeys; }
  const std::string& FileRoot() const { return FOptions.FileRoot; }
  const std::string& DatabaseFile() const { return FDatabaseFile; }
  std::string AccountingDate() const;
  bool IsLoggedIn(const std::string& aCorpCode, const std::string& aUserCode);

private:
  friend class TradeContext;
  using Session = std::pair<std::string, std::string>; // corporation, user

  void Dispatch(TradeContext& aCtx);
  void WorkFlow(TradeContext& aCtx);
  std::string HandleOn(const std::string& aRequest, bool aCertService);
  void Probe(TradeContext& aCtx);
  void Login(TradeContext& aCtx);
  void SignOff(TradeContext& aCtx);
  void ChangePassword(TradeContext& aCtx);
  void QueryAccounts(TradeContext& aCtx);
  void RequireOwnData(TradeContext& aCtx);
  void StartPage(TradeContext& aCtx);
  void OtherBankAuthBanks(TradeContext& aCtx);
  void LatestNotices(TradeContext& aCtx);
  void TaskReminder(TradeContext& aCtx);
  void Lookup(TradeContext& aCtx, Table (*aHandler)(Db&, const LookupRequest&));
  void RequireSession(TradeContext& aCtx);
  void PutTable(TradeContext& aCtx, const Table& aTable);
  void WriteSecureInstallation(const InstallOptions& aOptions, const std::string& aCorp, const std::string& aHome) const;
  void RecordLogin(LoginRecord aRecord);
  std::string WorkDir() const;
  // Parameter() and its number, with the lock already held.
  std::string ParameterLocked(int aNumber) const;
  int IntParameter(int aNumber) const;
  void BuildUserArchive(const std::string& aCorpCode, const std::string& aUserCode);
  std::string CorpDir(const std::string& aCorpCode) const;

  BankOptions FOptions;
  std::string FDatabaseFile;
  std::unique_ptr<Db> FDb;
  std::unique_ptr<BankKeys> FKeys;
  mutable std::mutex FMutex; // one request at a time touches the state
  std::set<Session> FSessions;
  std::uint64_t FFileSerial = 0;
  std::unique_ptr<AnswerSigner> FAnswerSigner; // made on the first signed answer
  std::unique_ptr<CertService> FCertService;
};

} // namespace kysim
