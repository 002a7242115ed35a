// KyBankSim: the bank's server for the demo and the end-to-end tests. It
// serves the trade, file, certificate, upgrade and page ports over the state
// in --data, or, with --init, prepares a client installation that points at
// it and exits; --logins prints the logins it received.
#include "KyBankSim.h"
#include "KyBankSimCA.h"
#include "KyBankSimServer.h"
#include "KyBankSimSignServer.h"

#include <signal.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <iostream>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

// Printed to stdout by --help and to stderr by Usage after each command-line error. It lists three
// modes: serving (the default), --init (writes an installation and exits) and --logins (prints and
// exits).
const char kUsage[] =
    "usage: KyBankSim [--data DIR] [--port-base N] [--bind ADDR] [--fault-trade FAULT] [--fault-file FAULT]\n"
    "                 [--file-threshold BYTES] [--acdt yyyyMMdd] [--seed-password TEXT] [--verbose]\n"
    "                 [--secure-port-base N] [--seed-trades] [--answer-sign MODE] [--cert-port N]\n"
    "                 [--secure-cert-port N] [--sign-port N] [--require-signed] [--upgrade-port N]\n"
    "                 [--secure-upgrade-port N] [--fault-upgrade FAULT] [--http-port N]\n"
    "                 [--publish VERSION [--release DIR] [--must-update] [--note TEXT] [--date yyyy-MM-dd]]\n"
    "                 [--release-manifest FILE]\n"
    "                 [--param NO=VALUE]... [--refuse-renewal USER]... [--allow-renewal USER]...\n"
    "       KyBankSim [--data DIR] --home DIR --init [--corp CODE] [--port-base N] [--bind ADDR]\n"
    "                 [--secure-port-base N [--cert-type 0|1] [--cert-user CODE] [--cert-password TEXT]\n"
    "                 [--cert-days N | --cert-expired | --cert-not-yet-valid]]\n"
    "                 [--provider-kind K] [--secure-cert-port N] [--upgrade-port N] [--secure-upgrade-port N]\n"
    "                 [--http-port N] [--publish VERSION ...] [--param NO=VALUE]...\n"
    "       KyBankSim [--data DIR] --logins\n"
    "  --data DIR            state directory (default ./KyBankSimData)\n"
    "  --port-base N         trade port N, file port N+10 (default 30010; 0: ephemeral)\n"
    "  --bind ADDR           listening address (default 127.0.0.1)\n"
    "  --fault-trade FAULT    fault on the trade port: stall, close-after=N, malformed-length, garbage,\n"
    "                        huge-length, empty-signdata (head sign 1, empty signdata), each optionally\n"
    "                        followed by ,times=N\n"
    "  --fault-file FAULT     fault on the file port (also refuse-packet=K)\n"
    "  --upgrade-port N      the upgrade service's port (default port base + 40): the file commands,\n"
    "                        downloads only, over DATA/Upgrade, which clients name /Upgrade\n"
    "  --secure-upgrade-port N  its TLS port (default secure port base + 40; no client certificate\n"
    "                        needed); with --init, a secure (BiSafe) installation's upgrade server\n"
    "  --fault-upgrade FAULT fault on the upgrade ports, as --fault-file, or corrupt=NAME[,times=N]: the\n"
    "                        file NAME (as clients name it, /Upgrade/Plugin/a.so.gz, or its place in\n"
    "                        DATA/Upgrade, Plugin/a.so.gz) is served with its last byte flipped (its\n"
    "                        first N fetches)\n"
    "  --http-port N         the public-address page (default port base + 50): HTTP GET answers\n"
    "                        <html><body><h2>CALLER-IP</h2></body></html>\n"
    "  --publish VERSION     offer release VERSION on the upgrade service (the manifest\n"
    "                        DATA/Upgrade/KyVersion.xml.gz); a new bank offers this build's version\n"
    "  --release DIR         the published release carries the files below DIR: each is served\n"
    "                        gzip-compressed as /Upgrade/PATH.gz and listed in the manifest (size,\n"
    "                        SHA-1 check code, .BAT files run); the previous release's files go\n"
    "  --release-manifest FILE  serve the plain XML manifest FILE, as it is, as the upgrade service's\n"
    "                        KyVersion.xml.gz (the released files stay)\n"
    "  --must-update         the published release may not be postponed\n"
    "  --note TEXT           the published release's update note\n"
    "  --date yyyy-MM-dd     the published release's date (default now)\n"
    "  --param NO=VALUE      set system parameter NO (kept in the state; the next login downloads it),\n"
    "                        e.g. 190=8 (minimum password length), 147=1 (strength check)\n"
    "  --refuse-renewal USER the certificate service refuses USER online renewal (586015 stat 1);\n"
    "                        USER is CORP/CODE, or CODE (corporation A's, else the only one); kept\n"
    "  --allow-renewal USER  allows it again\n"
    "  --logins              print the logins the bank received (tab-separated), then exit\n"
    "  --answer-sign MODE    auto (default): sign the answer of a signed request in its mode;\n"
    "                        detached-only: always detached; off: never\n"
    "  --cert-port N         the certificate service's port (default port base + 20)\n"
    "  --secure-cert-port N  its TLS port (default secure port base + 20); with --init, the port the\n"
    "                        installation's certificate update uses\n"
    "  --file-threshold N    tables larger than N bytes are answered as files (default 65536)\n"
    "  --acdt yyyyMMdd       the bank's accounting date (default today)\n"
    "  --seed-password TEXT  password of the seeded users when the state is first created\n"
    "  --home DIR --init     write a client installation pointing at this bank into DIR, then exit\n"
    "  --corp CODE           corporate code of that installation (default the first seeded corporation)\n"
    "  --verbose             one line per request on stderr\n"
    "  --seed-trades         enter trades of the first seeded corporation in every work-flow status\n"
    "                        (only while the bank holds no trade)\n"
    "  --secure-port-base N  also serve TLS: secure trade port N, secure file port N+10 (0: ephemeral);\n"
    "                        the test CA and the server certificate live in DATA/ca (made on first use);\n"
    "                        signed requests (head sign 1) are checked against that CA\n"
    "  with --init, --secure-port-base N writes a secure (BiSafe) installation using the secure ports:\n"
    "  --cert-type 0|1       0: a certificate file for --cert-user (default 0001), 1: a soft USB key per\n"
    "                        user of the corporation (default 0)\n"
    "  --cert-password TEXT  password of the certificate file / PIN of the keys (default 123456);\n"
    "                        never the user's login password\n"
    "  --cert-days N         the users' certificates end at the end of the day N days from today\n"
    "  --cert-expired        the users' certificates ended yesterday\n"
    "  --cert-not-yet-valid  the users' certificates are valid from tomorrow on\n"
    "  --provider-kind K     with --init: the secure channel of the installation: 0 BiSafe (default),\n"
    "                        3 BiSafeII (both on the secure ports), 1 Koal (signing server), 2 KoalII\n"
    "                        (signing library); 1 and 2 carry signed requests over the plain ports\n"
    "  --sign-port N         the Koal signing server's port (default port base + 30); it signs with\n"
    "                        DATA/ca/sign-user.pem, the certificate --init --provider-kind 1 issued for\n"
    "                        the installation's --cert-user (corporation A's 0001 until then)\n"
    "  --require-signed      refuse unsigned requests of the trades the signing rules name\n"
    "  signed requests (head sign 1) are checked against the test CA in DATA/ca on every port\n";

// Every command-line error ends here with exit status 2, so a caller never goes on with a bad
// value. std::exit does not unwind the stack, so the catch blocks in main never see this path.
[[noreturn]] void Usage(const std::string& aError) {
  std::cerr << "KyBankSim: " << aError << "\n" << kUsage;
  std::exit(2);
}

// Accepts aText only if all of it is a base-10 number within [aMin, aMax]. For example, "30010"
// gives 30010, but "300x" stops after 3 of 4 characters and is refused. An empty text or one that
// overflows long long makes stoll throw, which is also refused.
std::int64_t ParseNumber(const std::string& aOption, const std::string& aText, std::int64_t aMin, std::int64_t aMax) {
  std::size_t used = 0;
  long long v = 0;
  try {
    v = std::stoll(aText, &used, 10);
  } catch (const std::exception&) {
    // Covers both invalid_argument and out_of_range from stoll. A zero count is treated as a parse
    // failure by the test below.
    used = 0;
  }
  // The used != size test refuses trailing characters. Leading blanks and a leading '+' pass,
  // because stoll consumes them.
  if (used == 0 || used != aText.size() || v < aMin || v > aMax)
    Usage(aOption + " expects a number from " + std::to_string(aMin) + " to " + std::to_string(aMax));
  return v;
}

// "NO=VALUE" of --param; the value as the public code table can carry it.
std::pair<int, std::string> ParseParam(const std::string& aText) {
  // Splits at the first '=' only. "190=8" gives {190, "8"}, and "190=a=b" gives {190, "a=b"}. "=8"
  // fails because its number is empty. An empty value is accepted.
  const std::size_t eq = aText.find('=');
  if (eq == std::string::npos) Usage("--param expects NO=VALUE, e.g. 190=8");
  const int number = static_cast<int>(ParseNumber("--param", aText.substr(0, eq), 0, 99999));
  std::string value = aText.substr(eq + 1);
  // '|', CR and LF are refused here, so a value that could not be stored as one field ends with
  // usage instead of reaching the state.
  if (value.find_first_of("|\r\n") != std::string::npos)
    Usage("--param " + std::to_string(number) + ": the value must not hold \"|\" or a line break");
  return {number, std::move(value)};
}

// A field of the --logins listing on one line.
std::string OneLine(std::string aText) {
  // Every byte below 0x20, tab and newline included, becomes a space. The tab-separated columns
  // and the one-record-per-line layout of --logins therefore stay intact. Bytes from 0x80 up are
  // kept, so multi-byte UTF-8 text survives.
  for (char& c : aText)
    if (static_cast<unsigned char>(c) < 0x20) c = ' ';
  return aText;
}

// Reads the Linux /proc/self/exe link to find the binary's directory, where the Plugin and
// Security trees are looked up. If the link cannot be read, "." is returned and those paths become
// relative to the working directory.
std::string ExecutableDir() {
  std::error_code ec;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string(".") : exe.parent_path().string();
}

} // namespace

// Parses all options, then checks how they combine, then runs one of three modes. Exit codes are 0
// on success, 1 for a runtime failure or missing state, and 2 for any usage error.
int main(int argc, char** argv) {
  kysim::BankOptions bank;
  kysim::ServerOptions server;
  std::string home;
  std::string corp;
  bool init = false;
  bool seedTrades = false;
  // The defaults put the trade port at 30010, which makes the derived defaults file 30020, cert
  // 30030, sign 30040, upgrade 30050 and http 30060.
  std::int64_t portBase = 30010;
  // Here -1 means no TLS listeners at all, while 0 asks for ephemeral secure ports when serving.
  // --init refuses 0.
  std::int64_t securePortBase = -1; // no secure ports
  // Each -1 port below means "derive from the base". An explicit value, 0 included, is used as
  // given.
  std::int64_t certPort = -1;       // -1: port base + 20
  std::int64_t signPort = -1;       // -1: port base + 30
  bool providerKindGiven = false;
  std::int64_t secureCertPort = -1; // -1: secure port base + 20
  std::int64_t upgradePort = -1;    // -1: port base + 40
  std::int64_t secureUpgradePort = -1; // -1: secure port base + 40
  std::int64_t httpPort = -1;       // -1: port base + 50
  kysim::InstallOptions install;
  // Counts --cert-days, --cert-expired and --cert-not-yet-valid, so that giving more than one can
  // be refused after the loop.
  int certValidityOptions = 0;
  std::string publish, note, date, releaseDir, releaseManifest;
  // releaseDetails records that --must-update, --note or --date was seen. Those options are only
  // valid together with --publish.
  bool publishGiven = false, mustUpdate = false, releaseDetails = false;
  std::vector<std::pair<int, std::string>> params;
  // The bool is true for --allow-renewal and false for --refuse-renewal. Entries keep command-line
  // order, so for the same user the later option is applied last.
  std::vector<std::pair<std::string, bool>> renewals; // user, allowed
  bool logins = false;

  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Consumes the next argument as this option's value by advancing i. If the option is last on
    // the line, it ends with usage.
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) Usage(arg + " needs a value");
      return argv[++i];
    };
    // A std::invalid_argument thrown while handling one option is reported with that option's
    // name. ParseNumber already catches its own parse errors.
    try {
      if (arg == "--data") bank.DataDir = value();
      else if (arg == "--home") home = value();
      else if (arg == "--init") init = true;
      else if (arg == "--corp") corp = value();
      else if (arg == "--port-base") portBase = ParseNumber(arg, value(), 0, 65535 - 10);
      else if (arg == "--bind") server.BindAddress = value();
      else if (arg == "--secure-port-base") securePortBase = ParseNumber(arg, value(), 0, 65535 - 10);
      else if (arg == "--fault-trade") server.TradeFault = kysim::ParseFaultPlan(value());
      else if (arg == "--fault-file") server.FileFault = kysim::ParseFaultPlan(value());
      else if (arg == "--file-threshold") bank.FileThreshold = ParseNumber(arg, value(), 0, INT64_MAX);
      else if (arg == "--acdt") bank.AccountingDate = value();
      else if (arg == "--seed-password") bank.SeedPassword = value();
      else if (arg == "--verbose") bank.Verbose = true;
      else if (arg == "--answer-sign") {
        const std::string mode = value();
        if (mode == "auto") bank.AnswerSigning = kysim::AnswerSignMode::Auto;
        else if (mode == "detached-only") bank.AnswerSigning = kysim::AnswerSignMode::DetachedOnly;
        else if (mode == "off") bank.AnswerSigning = kysim::AnswerSignMode::Off;
        else Usage("--answer-sign expects auto, detached-only or off");
      }
      else if (arg == "--cert-port") certPort = ParseNumber(arg, value(), 0, 65535);
      else if (arg == "--secure-cert-port") secureCertPort = ParseNumber(arg, value(), 0, 65535);
      else if (arg == "--seed-trades") seedTrades = true;
      else if (arg == "--sign-port") signPort = ParseNumber(arg, value(), 0, 65535);
      else if (arg == "--require-signed") bank.RequireSigned = true;
      else if (arg == "--provider-kind") {
        // providerKindGiven is kept separately, because the checks below react only to an
        // explicitly given kind.
        install.ProviderKind = static_cast<int>(ParseNumber(arg, value(), 0, 3));
        providerKindGiven = true;
      }
      else if (arg == "--cert-type") install.CertType = static_cast<int>(ParseNumber(arg, value(), 0, 1));
      else if (arg == "--cert-user") install.CertUser = value();
      else if (arg == "--cert-password") install.CertPassword = value();
      else if (arg == "--cert-days") {
        // Each validity option also sets install.Certificates, so the last one given would win.
        // The counter makes any combination an error instead.
        install.CertDays = static_cast<int>(ParseNumber(arg, value(), 0, 3650));
        install.Certificates = kysim::InstallOptions::CertValidity::EndsInDays;
        ++certValidityOptions;
      } else if (arg == "--cert-expired") {
        install.Certificates = kysim::InstallOptions::CertValidity::Expired;
        ++certValidityOptions;
      } else if (arg == "--cert-not-yet-valid") {
        install.Certificates = kysim::InstallOptions::CertValidity::NotYetValid;
        ++certValidityOptions;
      }
      else if (arg == "--upgrade-port") upgradePort = ParseNumber(arg, value(), 0, 65535);
      else if (arg == "--secure-upgrade-port") secureUpgradePort = ParseNumber(arg, value(), 0, 65535);
      else if (arg == "--fault-upgrade") server.UpgradeFault = kysim::ParseFaultPlan(value());
      else if (arg == "--http-port") httpPort = ParseNumber(arg, value(), 0, 65535);
      else if (arg == "--publish") {
        publish = value();
        publishGiven = true;
      }
      else if (arg == "--release") releaseDir = value();
      else if (arg == "--release-manifest") releaseManifest = value();
      else if (arg == "--must-update") mustUpdate = releaseDetails = true;
      else if (arg == "--note") {
        note = value();
        releaseDetails = true;
      } else if (arg == "--date") {
        date = value();
        releaseDetails = true;
      }
      else if (arg == "--param") params.push_back(ParseParam(value()));
      else if (arg == "--refuse-renewal") renewals.emplace_back(value(), false);
      else if (arg == "--allow-renewal") renewals.emplace_back(value(), true);
      else if (arg == "--logins") logins = true;
      else if (arg == "--help" || arg == "-h") {
        std::cout << kUsage;
        return 0;
      } else Usage("unknown option " + arg);
    } catch (const std::invalid_argument& e) {
      Usage(arg + ": " + e.what());
    }
  }
  // --home and --init must be given together, and --corp only makes sense with --init.
  if (init && home.empty()) Usage("--init needs --home DIR");
  if (!init && !home.empty()) Usage("--home is only used with --init");
  if (!init && !corp.empty()) Usage("--corp is only used with --init");
  // The installation records fixed port numbers, so the ephemeral ports that 0 would give cannot
  // be written into it.
  if (init && portBase == 0) Usage("--init needs the bank's real ports: give a non-zero --port-base");
  if (init && securePortBase == 0) Usage("--init needs the bank's real secure ports: give a non-zero --secure-port-base");
  if (install.CertPassword.empty()) Usage("--cert-password must not be empty");
  if (bank.SeedPassword.empty()) Usage("--seed-password must not be empty: nobody could log in");
  // Serving always starts the signing server at port base + 30 unless --sign-port is given. For
  // example, --port-base 65510 would give 65540, so it is refused. This check runs in every mode.
  if (signPort < 0 && portBase > 65535 - 30) Usage("--port-base leaves no room for the signing server: give --sign-port");
  if (providerKindGiven && !init) Usage("--provider-kind is only used with --init");
  const bool koalKind = install.ProviderKind == 1 || install.ProviderKind == 2;
  // Kinds 0 and 3 run over the TLS ports, so they need a positive --secure-port-base. Kinds 1 and
  // 2 use the plain ports.
  if (providerKindGiven && !koalKind && securePortBase <= 0)
    Usage("--provider-kind 0 and 3 use the secure ports: give a non-zero --secure-port-base");
  // Each derived port must stay at or below 65535. For example, --port-base 65500 puts the upgrade
  // port at 65540, so --upgrade-port must be given. With no secure base (-1), the secure checks
  // always pass.
  if (certPort < 0 && portBase > 65535 - 20) Usage("--port-base leaves no room for the certificate port: give --cert-port");
  if (secureCertPort < 0 && securePortBase > 65535 - 20)
    Usage("--secure-port-base leaves no room for the certificate port: give --secure-cert-port");
  if (upgradePort < 0 && portBase > 65535 - 40) Usage("--port-base leaves no room for the upgrade port: give --upgrade-port");
  if (httpPort < 0 && portBase > 65535 - 50) Usage("--port-base leaves no room for the page's port: give --http-port");
  if (secureUpgradePort < 0 && securePortBase > 65535 - 40)
    Usage("--secure-port-base leaves no room for the upgrade port: give --secure-upgrade-port");
  if (releaseDetails && !publishGiven) Usage("--must-update, --note and --date describe a release: give --publish VERSION");
  if (!releaseDir.empty() && !publishGiven) Usage("--release DIR is published as a release: give --publish VERSION");
  // The release directory and manifest file are checked before any state is opened or changed.
  if (!releaseDir.empty() && !std::filesystem::is_directory(releaseDir))
    Usage("--release: not a directory: " + releaseDir);
  if (!releaseManifest.empty() && !std::filesystem::is_regular_file(releaseManifest))
    Usage("--release-manifest: not a file: " + releaseManifest);
  if (certValidityOptions > 1) Usage("--cert-days, --cert-expired and --cert-not-yet-valid exclude each other");
  if (certValidityOptions > 0 && !init) Usage("--cert-days, --cert-expired and --cert-not-yet-valid are only used with --init");
  // Certificate validity only matters when certificates are issued: for a secure (BiSafe)
  // installation, or for a Koal kind.
  if (certValidityOptions > 0 && securePortBase <= 0 && !koalKind)
    Usage("--cert-days, --cert-expired and --cert-not-yet-valid issue the certificates of a secure installation: "
          "give --secure-port-base or --provider-kind 1|2");
  // --logins only reads the state, so any option that would change it is refused alongside it.
  if (logins && (init || publishGiven || !releaseManifest.empty() || !params.empty() || !renewals.empty()))
    Usage("--logins only prints: give it alone with --data");
  // The release is built before the bank state is opened, so a bad version or date ends with usage
  // before anything changes.
  std::optional<kysim::Release> release;
  if (publishGiven) {
    try {
      release = kysim::MakeRelease(publish, date, mustUpdate, note);
    } catch (const std::invalid_argument& e) {
      Usage(std::string("--publish: ") + e.what());
    }
  }
  if (logins) {
    // The state file must already exist; otherwise the command reports that there is no state and
    // exits 1 without opening a Bank.
    if (!std::filesystem::exists(std::filesystem::path(bank.DataDir) / "KyBankSim.db")) {
      std::cerr << "KyBankSim: no bank state in " << bank.DataDir << std::endl;
      return 1;
    }
    try {
      kysim::Bank state(bank);
      // The header's nine columns match the nine fields written for each record below, in the same
      // order.
      std::cout << "time\tcorp\tuser\tkey_serial_no\tcpu_serial_no\tapp_version\tlogin_flag\tWAN_IP\tret_code\n";
      for (const kysim::LoginRecord& r : state.Logins())
        std::cout << OneLine(r.Time) << '\t' << OneLine(r.Corp) << '\t' << OneLine(r.User) << '\t'
                  << OneLine(r.KeySerial) << '\t' << OneLine(r.CpuSerial) << '\t' << OneLine(r.AppVersion) << '\t'
                  << OneLine(r.LoginFlag) << '\t' << OneLine(r.WanIP) << '\t' << OneLine(r.RetCode) << '\n';
      std::cout.flush();
      return 0;
    } catch (const std::exception& e) {
      std::cerr << "KyBankSim: " << e.what() << std::endl;
      return 1;
    }
  }

  // Clients' certificates are issued by this CA; the server keeps its key
  // pair between runs so that installations keep trusting it.
  const std::filesystem::path caDir = std::filesystem::path(bank.DataDir) / "ca";
  // The CA lives in DATA/ca. The server certificate and the sign-user identity are kept next to
  // it.
  kysim::CAFiles ca{(caDir / "ca.pem").string(), (caDir / "ca.key").string()};

  try {
    // Signed requests may come on any port (the Koal channels sign over the
    // plain ones): the CA is always at hand to check them.
    if (!std::filesystem::exists(ca.CertFile) || !std::filesystem::exists(ca.KeyFile)) ca = kysim::CreateTestCA(caDir.string());
    // These options are filled in before the Bank is constructed from them, so the state receives
    // the CA used to check signatures and the key used to issue certificates.
    bank.SignatureCAFile = ca.CertFile;
    bank.CAKeyFile = ca.KeyFile;
    const std::string signCert = (caDir / "sign-user.pem").string(), signKey = (caDir / "sign-user.key").string();
    kysim::Bank state(bank);
    // Every user named is found before anything changes.
    std::vector<std::pair<std::pair<std::string, std::string>, bool>> renewalUsers;
    // Every renewal user is resolved before any change is made. If any name cannot be resolved and
    // throws, the parameters, renewals and releases have not been touched yet.
    for (const auto& [user, allowed] : renewals) renewalUsers.emplace_back(state.ResolveUser(user), allowed);
    for (const auto& [number, text] : params) state.SetParameter(number, text);
    for (const auto& [user, allowed] : renewalUsers) state.SetRenewalAllowed(user.first, user.second, allowed);
    // With --release, the directory's files are published under the release. Without it, only the
    // release entry itself is published.
    if (release && !releaseDir.empty()) state.PublishDirectory(releaseDir, *release);
    else if (release) state.Publish(*release);
    // Runs after the publish steps, so when both are given, the manifest file is applied last.
    if (!releaseManifest.empty()) state.PublishManifestFile(releaseManifest);
    // Seeding happens only in serving mode. An --init run never enters trades.
    if (seedTrades && !init) state.SeedTrades();
    if (init) {
      // Only a positive secure base makes a secure installation. --init refuses 0, and -1 means
      // none.
      if (securePortBase > 0) {
        install.SecureTradePort = static_cast<int>(securePortBase);
        install.SecureFilePort = static_cast<int>(securePortBase + 10);
        install.SecureCertPort = static_cast<int>(secureCertPort >= 0 ? secureCertPort : securePortBase + 20);
        install.SecureUpgradePort =
            static_cast<int>(secureUpgradePort >= 0 ? secureUpgradePort : securePortBase + 40);
        install.CAFile = ca.CertFile;
        install.CAKeyFile = ca.KeyFile;
        // The BiSafe tree and the certificate plug-in are expected next to the KyBankSim binary.
        install.BiSafeDir = ExecutableDir() + "/Security/BiSafe";
        install.SecuCertFile = ExecutableDir() + "/Plugin/KySecuCert.so";
      }
      install.Home = home;
      install.ServerHost = server.BindAddress == "0.0.0.0" ? "127.0.0.1" : server.BindAddress;
      install.TradePort = static_cast<int>(portBase);
      install.FilePort = static_cast<int>(portBase + 10);
      install.CertPort = static_cast<int>(certPort >= 0 ? certPort : portBase + 20);
      install.UpgradePort = static_cast<int>(upgradePort >= 0 ? upgradePort : portBase + 40);
      install.HttpPort = static_cast<int>(httpPort >= 0 ? httpPort : portBase + 50);
      install.CorpCode = corp;
      install.PluginFile = ExecutableDir() + "/Plugin/KyUserEncrypt.so";
      // Koal kinds sign over the plain ports but still need the CA and the BiSafe tree. The
      // signing server is reached on the same host as the bank.
      if (koalKind) {
        install.CAFile = ca.CertFile;
        install.CAKeyFile = ca.KeyFile;
        install.BiSafeDir = ExecutableDir() + "/Security/BiSafe";
        install.KoalDir = ExecutableDir() + "/Security/Koal";
        install.SecuCertFile = ExecutableDir() + "/Plugin/KySecuCert.so";
        install.SignHost = install.ServerHost;
        install.SignPort = static_cast<int>(signPort >= 0 ? signPort : portBase + 30);
      }
      // Writes the installation first. For kind 1, the sign-user certificate and key are then
      // issued for the installation's corporation (corporation A when --corp is absent) and
      // --cert-user, replacing any earlier pair.
      state.WriteInstallation(install);
      // The signing server holds the customer's certificate: the one of the
      // installation's certificate user.
      if (install.ProviderKind == 1)
        kysim::IssueSignIdentity(ca, {kysim::seed::kBankCorpCode, corp.empty() ? kysim::seed::kCorpA : corp, install.CertUser, ""},
                                 signCert, signKey);
      // --init stops here, after the state has been updated, without starting any listener.
      std::cout << "KyBankSim installation written to " << home << std::endl;
      return 0;
    }

    // The signals are taken by sigwait below; blocked before any thread
    // starts, so no serving thread is interrupted by them.
    sigset_t stopSignals;
    // SIGINT and SIGTERM are blocked in this thread before frames.Start and signer.Start. New
    // threads inherit that mask, so both signals stay pending until sigwait picks them up here.
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    // Ignoring SIGPIPE makes a write to a socket the peer has closed fail with an error instead of
    // ending the process.
    signal(SIGPIPE, SIG_IGN);

    server.TradePort = static_cast<std::uint16_t>(portBase);
    // A port base of 0 makes every derived plain port 0 too, so all plain listeners become
    // ephemeral. Explicit --cert-port, --upgrade-port and --http-port values still win.
    server.FilePort = static_cast<std::uint16_t>(portBase == 0 ? 0 : portBase + 10);
    server.FileRoot = state.FileRoot();
    server.CertHandler = state.CertServiceHandler();
    server.CertPort = static_cast<std::uint16_t>(certPort >= 0 ? certPort : portBase == 0 ? 0 : portBase + 20);
    server.UpgradeRoot = state.UpgradeRoot();
    server.UpgradeRemoteDir = kysim::kUpgradeDirName;
    server.UpgradePort =
        static_cast<std::uint16_t>(upgradePort >= 0 ? upgradePort : portBase == 0 ? 0 : portBase + 40);
    server.ServeHttp = true;
    server.HttpPort = static_cast<std::uint16_t>(httpPort >= 0 ? httpPort : portBase == 0 ? 0 : portBase + 50);
    // Unlike --init, serving accepts a secure base of 0, which makes the secure listeners
    // ephemeral.
    if (securePortBase >= 0) {
      server.TlsCertFile = (caDir / "server.pem").string();
      server.TlsKeyFile = (caDir / "server.key").string();
      server.TlsCAFile = ca.CertFile;
      // The server certificate is issued once and reused on later runs, as long as both PEM files
      // exist.
      if (!std::filesystem::exists(server.TlsCertFile) || !std::filesystem::exists(server.TlsKeyFile))
        kysim::IssueServerCert(ca, server.TlsCertFile, server.TlsKeyFile);
      server.SecureTradePort = static_cast<std::uint16_t>(securePortBase);
      server.SecureFilePort = static_cast<std::uint16_t>(securePortBase == 0 ? 0 : securePortBase + 10);
      server.SecureCertPort = static_cast<std::uint16_t>(secureCertPort >= 0 ? secureCertPort
                                                         : securePortBase == 0 ? 0 : securePortBase + 20);
      server.SecureUpgradePort = static_cast<std::uint16_t>(
          secureUpgradePort >= 0 ? secureUpgradePort : securePortBase == 0 ? 0 : securePortBase + 40);
    }
    // The frame listeners start before the signing identity is checked. A failure after this point
    // still leaves main through the catch below.
    kysim::FrameServer frames(server, state.Handler());
    frames.Start();
    // Without an identity written by --init --provider-kind 1, the signing server signs as
    // corporation A's user 0001.
    if (!std::filesystem::exists(signCert) || !std::filesystem::exists(signKey))
      kysim::IssueSignIdentity(ca, {kysim::seed::kBankCorpCode, kysim::seed::kCorpA, "0001", ""}, signCert, signKey);
    kysim::SignServerOptions signOptions;
    signOptions.BindAddress = server.BindAddress;
    signOptions.Port = static_cast<std::uint16_t>(signPort >= 0 ? signPort : portBase == 0 ? 0 : portBase + 30);
    signOptions.CertFile = signCert;
    signOptions.KeyFile = signKey;
    kysim::SignServer signer(signOptions);
    signer.Start();
    // All ports are printed on one line after both servers have started, so ephemeral ports appear
    // as their bound numbers. Secure ports are printed only when they are non-zero.
    std::cout << "KyBankSim trade=" << frames.TradePort() << " file=" << frames.FilePort();
    if (frames.SecureTradePort() != 0)
      std::cout << " secure-trade=" << frames.SecureTradePort() << " secure-file=" << frames.SecureFilePort();
    std::cout << " cert=" << frames.CertPort();
    if (frames.SecureCertPort() != 0) std::cout << " secure-cert=" << frames.SecureCertPort();
    std::cout << " upgrade=" << frames.UpgradePort();
    if (frames.SecureUpgradePort() != 0) std::cout << " secure-upgrade=" << frames.SecureUpgradePort();
    std::cout << " http=" << frames.HttpPort();
    std::cout << " sign=" << signer.Port();
    std::cout << std::endl;

    int signalNo = 0;
    // sigwait returns 0 once SIGINT or SIGTERM arrives. Any other return is an error number, and
    // the loop waits again.
    while (sigwait(&stopSignals, &signalNo) != 0) {
    }
    // Only the frame server is stopped explicitly here.
    frames.Stop();
    return 0;
  } catch (const std::exception& e) {
    std::cerr << "KyBankSim: " << e.what() << std::endl;
    return 1;
  }
}
