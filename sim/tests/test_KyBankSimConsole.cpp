// What the console's login checks find at the bank, through the client's own
// functions on loopback ports: the installation naming the bank's services,
// the upgrade service with the published manifest (fetched, decompressed and
// decrypted as the version check does), the connectivity probe's file, the
// public-address page, the TLS ports that take clients without a
// certificate, the users' certificates and the certificate service's answer
// about online renewal.
#include "KyBankSim.h"
#include "KyBankSimCA.h"
#include "KyBankSimSeed.h"
#include "KyBankSimServer.h"
#include "KyBankSimSign.h"
#include "KyBankSimTestSupport.h"
#include "KyUserEncryptRule.h"

#include "KyArchive.h"
#include "KyEncryption.h"
#include "KyFileIO.h"
#include "KyFileTransfer.h"
#include "KyGlobalVariable.h"
#include "KyShareUnit.h"
#include "KySysConfig.h"
#include "KySettingsFile.h"
#include "KySysPath.h"
#include "KyXMLDoc.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <sys/socket.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace fs = std::filesystem;
namespace seed = kysim::seed;

namespace {

using namespace kytest;

// The bank starts with this release and the installation reports it. The upgrade test publishes it
// again at its end, so later tests see the starting manifest.
constexpr char kInitialVersion[] = "3.1.0";

// Opens a blocking TCP connection to loopback. It returns -1 and closes the socket when either
// socket creation or connect fails, so callers only test for a negative value.
int Connect(std::uint16_t aPort) {
  const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(aPort);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (s >= 0 && ::connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) return s;
  if (s >= 0) ::close(s);
  return -1;
}

// Everything the peer sends until it closes.
std::string ReadAll(int aFd) {
  std::string text;
  char buf[4096];
  // The loop ends when recv returns 0 (the peer closed) or -1. Bytes received before that stay in
  // text, so an error looks the same as a short answer.
  for (ssize_t n; (n = ::recv(aFd, buf, sizeof buf, 0)) > 0;) text.append(buf, static_cast<std::size_t>(n));
  return text;
}

std::string Frame(const std::string& aText) {
  char length[16];
  // The length prefix is ten zero-padded decimal digits, so "abc" becomes "0000000003abc".
  // TlsExchange reads the answer's length back in the same form.
  std::snprintf(length, sizeof length, "%010zu", aText.size());
  return length + aText;
}

// One frame exchanged over TLS (the server checked against aCAFile), with
// aClient's certificate when it has one; nothing when the server does not
// serve the client.
std::optional<std::string> TlsExchange(std::uint16_t aPort, const std::string& aCAFile, const Signer& aClient,
                                       const std::string& aText) {
  SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
  // Trusts only aCAFile. With SSL_VERIFY_PEER the handshake fails unless the server's certificate
  // chains to that CA.
  SSL_CTX_load_verify_locations(ctx, aCAFile.c_str(), nullptr);
  SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
  // A default Signer has no certificate, so no client certificate is offered. This is how the
  // tests reach ports that must refuse anonymous clients.
  if (aClient.Cert) {
    SSL_CTX_use_certificate(ctx, aClient.Cert);
    SSL_CTX_use_PrivateKey(ctx, aClient.Key);
  }
  const int fd = Connect(aPort);
  // The SSL object is made even when connect failed, so the single cleanup path below frees it in
  // every case. The fd check in the condition keeps the handshake from running on -1.
  SSL* ssl = SSL_new(ctx);
  SSL_set_fd(ssl, fd);
  std::optional<std::string> answer;
  const std::string frame = Frame(aText);
  // Eleven zeroed bytes keep the ten-digit prefix NUL-terminated for atoi.
  char length[11] = {};
  if (fd >= 0 && SSL_connect(ssl) == 1 && SSL_write(ssl, frame.data(), static_cast<int>(frame.size())) > 0 &&
      SSL_read(ssl, length, 10) == 10) {
    std::string body(static_cast<std::size_t>(std::atoi(length)), '\0');
    int got = 0;
    // Reads until the announced size arrives. A zero or negative read stops early and leaves got
    // short.
    while (got < static_cast<int>(body.size())) {
      const int n = SSL_read(ssl, body.data() + got, static_cast<int>(body.size()) - got);
      if (n <= 0) break;
      got += n;
    }
    // Only a complete body counts as served. A refused handshake, a failed write, a short prefix
    // or a truncated body all give nullopt.
    if (got == static_cast<int>(body.size())) answer = body;
  }
  SSL_free(ssl);
  SSL_CTX_free(ctx);
  if (fd >= 0) ::close(fd);
  return answer;
}

class ConsoleChecks : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    root = fs::temp_directory_path() / ("kysim_console_" + std::to_string(::getpid()));
    fs::remove_all(root);
    ca = kysim::CreateTestCA((root / "ca").string());
    // The server certificate comes from the same CA that TlsExchange trusts, so the client's
    // verification of the server succeeds.
    kysim::IssueServerCert(ca, (root / "server.pem").string(), (root / "server.key").string());
    kysim::BankOptions o;
    o.DataDir = (root / "data").string();
    o.PasswordIterations = 1000;
    o.InitialVersion = kInitialVersion;
    o.SignatureCAFile = ca.CertFile;
    o.CAKeyFile = ca.KeyFile;
    // Answers unsigned: the status is read from the answer as it comes.
    o.AnswerSigning = kysim::AnswerSignMode::Off;
    bank = std::make_unique<kysim::Bank>(o);

    kysim::ServerOptions options;
    options.FileRoot = bank->FileRoot();
    options.UpgradeRoot = bank->UpgradeRoot();
    options.ServeHttp = true;
    // Certificate-port frames go to the bank's certificate service handler. Frames on the other
    // frame ports go to bank->Handler() below.
    options.CertHandler = bank->CertServiceHandler();
    options.TlsCertFile = (root / "server.pem").string();
    options.TlsKeyFile = (root / "server.key").string();
    options.TlsCAFile = ca.CertFile;
    options.TimeoutSeconds = 10;
    server = std::make_unique<kysim::FrameServer>(options, bank->Handler());
    // The listening ports are known only once Start has run, so the installation is filled from
    // the server afterwards.
    server->Start();

    install.Home = (root / "home").string();
    install.TradePort = server->TradePort();
    install.FilePort = server->FilePort();
    install.CertPort = server->CertPort();
    install.UpgradePort = server->UpgradePort();
    install.HttpPort = server->HttpPort();
    // Writes the client configuration under install.Home. KY_HOME then names that home before
    // KySysInit runs, and every test below reads the result through gKySysConfig.
    bank->WriteInstallation(install);
    ::setenv("KY_HOME", install.Home.c_str(), 1);
    KyShareUnitLoad();
    std::string error;
    ASSERT_EQ(0, KySysInit(error)) << error;
    // Matches the server's ten-second timeout for the client calls made by the tests.
    gKySysConfig->SetTimeout(10);
  }

  static void TearDownTestSuite() {
    // The server is stopped and released before the bank, because the server was given the bank's
    // handlers.
    server->Stop();
    server.reset();
    bank.reset();
    KyShareUnitUnload();
    ::unsetenv("KY_HOME");
    std::error_code ec;
    fs::remove_all(root, ec);
  }

  // The server manifest as the version check reads it: fetched from the
  // upgrade server, decompressed, decrypted.
  static bool FetchManifest(TKyXMLDoc& aDoc, std::string& aError) {
    // The archive and its decompressed manifest are both removed after each read. This keeps a
    // later fetch from reading a stale KyVersion.xml.
    const std::string gz = KyGetTempPath() + "KyVersion.xml.gz";
    if (KyRecvUpgradeFile(KyGetRemoteUpgradePath() + "KyVersion.xml.gz", gz, aError) != 0) return false;
    // The decompression result is not checked here. A missing manifest shows up as
    // LoadEncryptedDocument returning false.
    KyDeCompressFile(gz, KyGetTempPath());
    fs::remove(gz);
    const bool read = ky::LoadEncryptedDocument(aDoc, KyGetTempPath() + "KyVersion.xml");
    fs::remove(KyGetTempPath() + "KyVersion.xml");
    return read;
  }

  // A status query of the certificate service signed by aSigner for user
  // aUser of corporation A (its one signed element: body "user_no").
  static std::string StatusQuery(const Signer& aSigner, const std::string& aUser) {
    // Body user_no stays empty, so the bank learns the user only from the SignNode inside the
    // attached signature.
    return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?><ap><head><tr_code>586015</tr_code><vela_corp_no>") +
           seed::kCorpA + "</vela_corp_no><user_no>" + aUser + "</user_no><sign>1</sign></head><body><vela_corp_no>" +
           seed::kCorpA + "</vela_corp_no><user_no></user_no><signdata>" +
           CmsSign(aSigner, "<SignNode>" + aUser + "</SignNode>", false) + "</signdata></body></ap>";
  }

  static inline fs::path root;
  static inline kysim::CAFiles ca;
  static inline std::unique_ptr<kysim::Bank> bank;
  static inline std::unique_ptr<kysim::FrameServer> server;
  static inline kysim::InstallOptions install;
};

TEST_F(ConsoleChecks, TheInstallationNamesEachServiceOfTheBank) {
  const TKySysConfig& c = *gKySysConfig;
  // A single trade server entry carries both the trade port and the file port of the plain
  // installation.
  EXPECT_EQ(c.GetServerList(), (TServerList{{"KyBankSim", "127.0.0.1", install.TradePort, install.FilePort}}));
  EXPECT_EQ(c.GetUpgradeServerList(),
            (TUpgradeServerList{{"KyBankSim升级服务", "127.0.0.1", install.UpgradePort, false, "/Upgrade"}}));
  EXPECT_EQ(c.GetUpgradeHost(), "127.0.0.1");
  EXPECT_EQ(c.GetUpgradePort(), install.UpgradePort);
  EXPECT_EQ(c.GetUpgradePath(), "/Upgrade");
  // The plain installation uses the non-TLS upgrade port.
  EXPECT_FALSE(c.GetUpgradeSecuEnabled());
  EXPECT_EQ(c.GetSecuCertServerList(), (TCertServerList{{"KyBankSim证书服务", "127.0.0.1", install.CertPort}}));
  EXPECT_EQ(c.GetSecuCertUpdatePort(), install.CertPort);
  EXPECT_EQ(c.GetPublicAddressUrl(), "http://127.0.0.1:" + std::to_string(install.HttpPort) + "/");
  // The installation runs the release the bank offers.
  EXPECT_EQ(c.GetVersion(), kInitialVersion);
  // Nineteen characters is the "YYYY-MM-DD HH:MM:SS" form that the manifest's ReleaseDate uses.
  EXPECT_EQ(c.GetReleaseDate().size(), 19u);
}

// A secure (BiSafe) installation checks and trades on the TLS ports: its
// server list and upgrade server are the secure ones.
TEST_F(ConsoleChecks, ASecureInstallationNamesTheTlsPorts) {
  // Starts from the plain installation and adds fixed TLS port numbers. The test only loads this
  // configuration and opens none of these ports.
  kysim::InstallOptions secure = install;
  secure.Home = (root / "secure_ports").string();
  secure.SecureTradePort = 41110;
  secure.SecureFilePort = 41120;
  secure.SecureCertPort = 41130;
  secure.SecureUpgradePort = 41150;
  secure.CAFile = ca.CertFile;
  secure.CAKeyFile = ca.KeyFile;
  bank->WriteInstallation(secure);
  const std::string saved = gAppPath;
  // LoadFromFile reads below gAppPath, so gAppPath points at the secure home only for the load and
  // is then restored for the other tests.
  gAppPath = secure.Home + "/";
  TKySysConfig c;
  std::string error;
  ASSERT_EQ(0, c.LoadFromFile(error)) << error;
  gAppPath = saved;
  EXPECT_EQ(c.GetServerList(), (TServerList{{"KyBankSim", "127.0.0.1", 41110, 41120}}));
  // The upgrade entry is switched to the secure port, with its secure flag set.
  EXPECT_EQ(c.GetUpgradeServerList(), (TUpgradeServerList{{"KyBankSim升级服务", "127.0.0.1", 41150, true, "/Upgrade"}}));
  EXPECT_TRUE(c.GetUpgradeSecuEnabled());
  EXPECT_EQ(c.GetUpgradePort(), 41150);
  EXPECT_EQ(c.GetSecuCertServerList(), (TCertServerList{{"KyBankSim证书服务", "127.0.0.1", 41130}}));
}

TEST_F(ConsoleChecks, TheUpgradeServiceOffersWhatWasPublished) {
  std::string error;
  TKyXMLDoc doc;
  ASSERT_TRUE(FetchManifest(doc, error)) << error;
  EXPECT_EQ(doc.GetChildNodeText("", "MainVersion"), kInitialVersion);
  EXPECT_EQ(doc.GetChildNodeText("", "MustUpdate"), "FALSE");

  // Publishing replaces the manifest on the upgrade port. The next fetch shows the new version,
  // the date extended with 00:00:00, MustUpdate TRUE and the note with its CRLF kept.
  bank->Publish(kysim::MakeRelease("3.2.0", "2026-03-01", true, "修复若干问题\r\n新增功能"));
  ASSERT_TRUE(FetchManifest(doc, error)) << error;
  EXPECT_EQ(doc.GetChildNodeText("", "MainVersion"), "3.2.0");
  EXPECT_EQ(doc.GetChildNodeText("", "ReleaseDate"), "2026-03-01 00:00:00");
  EXPECT_EQ(doc.GetChildNodeText("", "MustUpdate"), "TRUE");
  EXPECT_EQ(doc.GetChildNodeText("", "UpdateNote"), "修复若干问题\r\n新增功能");
  EXPECT_EQ(bank->PublishedRelease()->Version, "3.2.0");

  // The connectivity probe's file on the file service.
  const std::string probe = KyGetTempPath() + "TestFileSvr.txt";
  // The connectivity probe file must exist on the trade server's file service and must not be
  // empty.
  ASSERT_EQ(0, KyRecvFile("TestFileSvr.txt", probe, error)) << error;
  EXPECT_GT(fs::file_size(probe), 0u);
  fs::remove(probe);
  // Restores the starting release so that later tests fetch the fixture's manifest.
  bank->Publish(kysim::MakeRelease(kInitialVersion, "", false, ""));

  // MakeRelease refuses blank versions, versions with control characters, dates that do not exist
  // and dates without dashes.
  EXPECT_THROW(kysim::MakeRelease(" ", "", false, ""), std::invalid_argument);
  EXPECT_THROW(kysim::MakeRelease("1\x01.0", "", false, ""), std::invalid_argument);
  EXPECT_THROW(kysim::MakeRelease("1.0", "2026-02-30", false, ""), std::invalid_argument);
  EXPECT_THROW(kysim::MakeRelease("1.0", "20260301", false, ""), std::invalid_argument);
}

TEST_F(ConsoleChecks, TheUpgradeServiceServesItsDirectoryOnlyAndTakesNoUploads) {
  const struct {
    const char* Remote;
    bool Served;
  } names[] = {
      {"/Upgrade/KyVersion.xml.gz", true}, {"Upgrade/KyVersion.xml.gz", true},
      {"KyVersion.xml.gz", false},         {"/Upgrade/../KyBankSim.db", false},
      {"/Files/TestFileSvr.txt", false},   {"/Upgrade", false},
      {"//Upgrade/KyVersion.xml.gz", false},
  };
  const std::string local = KyGetTempPath() + "fetched";
  // Only names inside /Upgrade with at most one leading slash are served. A parent reference,
  // another directory, the bare directory name or a doubled slash gives -1.
  for (const auto& n : names) {
    SCOPED_TRACE(n.Remote);
    std::string error;
    EXPECT_EQ(n.Served ? 0 : -1, KyRecvUpgradeFile(n.Remote, local, error)) << error;
  }
  // The trade server's file service does not reach the upgrade directory.
  std::string error;
  // The file service keeps its own root, so the upgrade directory cannot be reached through it.
  EXPECT_EQ(-1, KyRecvFile("Upgrade/KyVersion.xml.gz", local, error));
  fs::remove(local);

  // An upload to the upgrade port is refused, and leaves nothing.
  const std::string upload = KyGetTempPath() + "upload.txt";
  ky::WriteWholeFile(upload, "not a release", ky::NonRegularTarget::Refuse);
  const int filePort = gKySysConfig->GetFilePort();
  // KySendFile uses the configured file port. The port is pointed at the upgrade service only for
  // this call and restored before the expectations are checked.
  gKySysConfig->SetFilePort(install.UpgradePort);
  EXPECT_EQ(-1, KySendFile("/Upgrade/upload.txt", upload, error));
  gKySysConfig->SetFilePort(filePort);
  EXPECT_NE(error.find("升级服务器不接受上传文件"), std::string::npos) << error;
  // The refused upload must not leave a partial file in the upgrade root.
  EXPECT_FALSE(fs::exists(fs::path(bank->UpgradeRoot()) / "upload.txt"));
  fs::remove(upload);
}

TEST_F(ConsoleChecks, AFaultOnTheUpgradePortFailsTheFetchItHits) {
  kysim::ServerOptions options;
  options.UpgradeRoot = bank->UpgradeRoot();
  // A separate server has only the upgrade root and a plan of one garbage answer. The first fetch
  // hits the fault and fails, and the second is served normally, which shows the fault is used up
  // after one answer.
  options.UpgradeFault = kysim::ParseFaultPlan("garbage,times=1");
  options.TimeoutSeconds = 10;
  kysim::FrameServer faulty(options, bank->Handler());
  faulty.Start();
  const int port = gKySysConfig->GetUpgradePort();
  // The client is sent to the faulty server's port for the two fetches and then put back, so other
  // tests reach the suite's server.
  gKySysConfig->SetUpgradePort(faulty.UpgradePort());
  std::string error;
  const std::string local = KyGetTempPath() + "KyVersion.xml.gz";
  EXPECT_EQ(-1, KyRecvUpgradeFile("/Upgrade/KyVersion.xml.gz", local, error));
  EXPECT_EQ(0, KyRecvUpgradeFile("/Upgrade/KyVersion.xml.gz", local, error)) << error;
  gKySysConfig->SetUpgradePort(port);
  fs::remove(local);
}

TEST_F(ConsoleChecks, ThePublicAddressPageNamesTheCaller) {
  const int s = Connect(server->HttpPort());
  ASSERT_GE(s, 0);
  const std::string request = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nAccept: */*\r\n\r\n";
  ASSERT_EQ(::send(s, request.data(), request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));
  // ReadAll returns only when the peer closes. The test therefore relies on the server closing the
  // connection after one answer.
  const std::string answer = ReadAll(s);
  ::close(s);
  EXPECT_EQ(answer.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << answer;
  // The page body after the blank line names the caller's address as seen by the server.
  EXPECT_EQ(answer.substr(answer.find("\r\n\r\n") + 4), "<html><body><h2>127.0.0.1</h2></body></html>");

  const struct {
    const char* Request;
    const char* Status;
    bool Page;
  } cases[] = {
      {"GET /ip?x=1 HTTP/1.0\r\n\r\n", "200 OK", true},
      {"GET / HTTP/1.1\n\n", "200 OK", true},
      {"HEAD / HTTP/1.1\r\n\r\n", "200 OK", false},
      {"POST / HTTP/1.1\r\nContent-Length: 0\r\n\r\n", "405 Method Not Allowed", false},
      {"GET / HTTP/1.1\r\n", "400 Bad Request", false}, // no end of the head
      {"GET HTTP/1.1\r\n\r\n", "400 Bad Request", false},
      {"get / HTTP/1.1\r\n\r\n", "400 Bad Request", false},
      {"GET / SPDY/3\r\n\r\n", "400 Bad Request", false},
      {"GET  / HTTP/1.1\r\n\r\n", "400 Bad Request", false},
      {"\r\n\r\n", "400 Bad Request", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Request);
    // HttpPageAnswer is called directly with a chosen caller address. The method must be GET or
    // HEAD in upper case, with single spaces, an HTTP version and a head ending in a blank line;
    // bare LF line ends are accepted. HEAD gets 200 without the page, and POST gets 405.
    const std::string a = kysim::HttpPageAnswer(c.Request, "10.1.2.3");
    EXPECT_EQ(a.rfind(std::string("HTTP/1.1 ") + c.Status + "\r\n", 0), 0u) << a;
    EXPECT_EQ(a.find("<h2>10.1.2.3</h2>") != std::string::npos, c.Page) << a;
  }
}

// The upgrade and certificate services' TLS ports serve a client without a
// certificate, or with one outside its validity (the version check comes
// before the certificate; an expired certificate comes to be renewed); the
// trade and file ports do not.
TEST_F(ConsoleChecks, TlsPortsThatNeedNoValidCertificate) {
  // The two offsets place validity from 400 days ago to one day ago, so the certificate has
  // already expired.
  kysim::IssueUserToken(ca, {seed::kBankCorpCode, seed::kCorpA, "0001", "", -400 * 86400, -86400},
                        (root / "expired.p12").string(), "pw");
  Signer expired = LoadSigner((root / "expired.p12").string(), "pw");
  // A default Signer has no certificate, so the client presents none.
  const Signer none;
  // The same probe frame is used for the certificate and trade ports. Only whether an answer
  // arrives is checked there.
  const std::string probe = "<ap><head><tr_code>888888</tr_code></head><body/></ap>";
  const struct {
    const char* What;
    std::uint16_t Port;
    const Signer& Client;
    std::string Request;
    bool Served;
  } cases[] = {
      {"upgrade, no certificate", server->SecureUpgradePort(), none, "00SIZE /Upgrade/KyVersion.xml.gz", true},
      {"upgrade, expired certificate", server->SecureUpgradePort(), expired, "00SIZE /Upgrade/KyVersion.xml.gz", true},
      {"certificate service, expired certificate", server->SecureCertPort(), expired, "00" + probe, true},
      {"file port, no certificate", server->SecureFilePort(), none, "00SIZE TestFileSvr.txt", false},
      {"trade port, expired certificate", server->SecureTradePort(), expired, "00" + probe, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    // A zero port would mean the server opened no TLS listener for that service.
    ASSERT_NE(c.Port, 0);
    const std::optional<std::string> answer = TlsExchange(c.Port, ca.CertFile, c.Client, c.Request);
    EXPECT_EQ(answer.has_value(), c.Served);
    // A served SIZE request must answer with "00OK " followed by the size.
    if (answer && c.Request.find("SIZE") != std::string::npos) {
      EXPECT_EQ(answer->rfind("00OK ", 0), 0u) << *answer;
    }
  }
  FreeSigner(expired);
}

TEST_F(ConsoleChecks, TheCertificateServiceAnswersRenewalByTheRefusalList) {
  kysim::IssueUserToken(ca, {seed::kBankCorpCode, seed::kCorpA, "0002", ""}, (root / "0002.p12").string(), "pw");
  kysim::IssueUserToken(ca, {seed::kBankCorpCode, seed::kCorpA, "0003", "", -400 * 86400, -86400},
                        (root / "0003.p12").string(), "pw");
  Signer valid = LoadSigner((root / "0002.p12").string(), "pw");
  Signer expired = LoadSigner((root / "0003.p12").string(), "pw");
  // Joins ret_code and stat into one string, so "0000/1" means a successful answer that refuses
  // renewal.
  auto stat = [&](const Signer& aSigner, const std::string& aUser) {
    TKyXMLDoc answer(bank->HandleCertService(StatusQuery(aSigner, aUser)));
    return answer.GetChildNodeText("head", "ret_code") + "/" + answer.GetChildNodeText("body", "stat");
  };
  EXPECT_EQ(stat(valid, "0002"), "0000/0");
  const auto user = bank->ResolveUser("0002");
  EXPECT_EQ(user, std::make_pair(std::string(seed::kCorpA), std::string("0002")));
  // Taking user 0002 off the renewal list turns stat from 0 to 1, and allowing renewal again turns
  // it back to 0.
  bank->SetRenewalAllowed(user.first, user.second, false);
  EXPECT_EQ(stat(valid, "0002"), "0000/1");
  bank->SetRenewalAllowed(user.first, user.second, true);
  EXPECT_EQ(stat(valid, "0002"), "0000/0");

  // An expired certificate still asks the certificate service; the trade
  // port refuses its signature.
  EXPECT_EQ(stat(expired, "0003"), "0000/0");
  TKyXMLDoc trade(bank->Handle(StatusQuery(expired, "0003")));
  // The trade handler checks the certificate's validity that the certificate service ignored, and
  // refuses with 9997.
  EXPECT_EQ(trade.GetChildNodeText("head", "ret_code"), "9997");

  // ResolveUser takes either a bare user number of corporation A or "corporation/user". An unknown
  // user, or a user missing from the named corporation, throws runtime_error.
  EXPECT_EQ(bank->ResolveUser(std::string(seed::kCorpB) + "/0001").first, seed::kCorpB);
  EXPECT_EQ(bank->ResolveUser(seed::kBankUser).first, seed::kBankCorpCode);
  EXPECT_THROW(bank->ResolveUser("7777"), std::runtime_error);
  EXPECT_THROW(bank->ResolveUser(std::string(seed::kCorpB) + "/0002"), std::runtime_error);
  FreeSigner(valid);
  FreeSigner(expired);
}

TEST_F(ConsoleChecks, UsersCertificatesEndWhenTheInstallationAsks) {
  using V = kysim::InstallOptions::CertValidity;
  const struct {
    const char* What;
    V Validity;
    int Days;
    int CertType; // 0: the certificate file of user 0001, 1: a key per user
    std::string From, To; // local dates; "" not checked
    bool ValidNow;
  } cases[] = {
      {"a year", V::Normal, 0, 0, "", "", true},
      {"ending today", V::EndsInDays, 0, 0, "", kysim::DateAfterDays(0), true},
      {"expired", V::Expired, 0, 0, "", kysim::DateAfterDays(-1), false},
      {"not yet valid", V::NotYetValid, 0, 0, kysim::DateAfterDays(1), "", false},
      {"keys ending in 3 days", V::EndsInDays, 3, 1, "", kysim::DateAfterDays(3), true},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    kysim::InstallOptions secure;
    secure.Home = (root / ("secure" + std::to_string(++n))).string();
    // Nonzero secure ports are written to the configuration. No connection is made to them in this
    // test.
    secure.SecureTradePort = 1;
    secure.SecureFilePort = 2;
    secure.CertType = c.CertType;
    secure.CertPassword = "pw";
    secure.CAFile = ca.CertFile;
    secure.CAKeyFile = ca.KeyFile;
    secure.Certificates = c.Validity;
    secure.CertDays = c.Days;
    bank->WriteInstallation(secure);
    std::vector<X509*> certs;
    if (c.CertType == 0) {
      // CertType 0 writes one PKCS#12 file for user 0001 under Config/Cert/UserCert.
      Signer file = LoadSigner((fs::path(secure.Home) / "Config" / "Cert" / "UserCert" / "0001.p12").string(), "pw");
      ASSERT_NE(file.Cert, nullptr);
      // The certificate is duplicated because FreeSigner releases the signer's own certificate.
      // The copy is freed in the check loop below.
      certs.push_back(X509_dup(file.Cert));
      FreeSigner(file);
    } else {
      // One key per user of corporation A.
      for (const auto& entry : fs::directory_iterator(fs::path(secure.Home) / "Security" / "BiSafe" / "tokens")) {
        BIO* in = BIO_new_file((entry.path() / "cert.pem").c_str(), "rb");
        // An unreadable file pushes nullptr, which the ASSERT in the check loop reports.
        certs.push_back(in ? PEM_read_bio_X509(in, nullptr, nullptr, nullptr) : nullptr);
        BIO_free(in);
      }
      EXPECT_EQ(certs.size(), 6u);
    }
    for (X509* cert : certs) {
      ASSERT_NE(cert, nullptr);
      if (!c.From.empty()) {
        EXPECT_EQ(kysim::CertLocalDate(X509_get0_notBefore(cert)), c.From);
      }
      if (!c.To.empty()) {
        EXPECT_EQ(kysim::CertLocalDate(X509_get0_notAfter(cert)), c.To);
      }
      // A certificate is valid now when notBefore lies in the past and notAfter in the future.
      EXPECT_EQ(X509_cmp_current_time(X509_get0_notBefore(cert)) < 0 &&
                    X509_cmp_current_time(X509_get0_notAfter(cert)) > 0,
                c.ValidNow);
      X509_free(cert);
    }
  }
}

// The start page shows the dates of the certificate the certificate
// service issued the user last.
TEST_F(ConsoleChecks, TheStartPageShowsTheDatesOfTheIssuedCertificate) {
  const std::string user = seed::kNoCheckUser;
  kysim::IssueUserToken(ca, {seed::kBankCorpCode, seed::kCorpA, user, ""}, (root / "renew.p12").string(), "pw");
  Signer old = LoadSigner((root / "renew.p12").string(), "pw");
  ASSERT_NE(old.Cert, nullptr);
  // The subject is kept so the download request below can name the same DN as the old certificate.
  const std::string subject = kysim::SubjectText(X509_get_subject_name(old.Cert));

  // A key pair renewed the way the console does it: the status query signed
  // by the old certificate, then the request for the new key's certificate.
  EVP_PKEY* key = EVP_RSA_gen(2048);
  X509_REQ* req = X509_REQ_new();
  X509_REQ_set_subject_name(req, X509_get_subject_name(old.Cert));
  X509_REQ_set_pubkey(req, key);
  X509_REQ_sign(req, key, EVP_sha256());
  BIO* pem = BIO_new(BIO_s_mem());
  PEM_write_bio_X509_REQ(pem, req);
  char* data = nullptr;
  // BIO_get_mem_data returns the length and points data at the BIO's buffer. The text is copied
  // into certReq before BIO_free releases that buffer.
  const std::string certReq(data, static_cast<std::size_t>(BIO_get_mem_data(pem, &data)));
  BIO_free(pem);
  X509_REQ_free(req);
  EVP_PKEY_free(key);
  TKyXMLDoc status(bank->HandleCertService(StatusQuery(old, user)));
  FreeSigner(old);
  // The status query, signed by the old certificate, must report renewal allowed before the
  // certificate is requested.
  ASSERT_EQ(status.GetChildNodeText("body", "stat"), "0") << status.GetChildNodeText("head", "ret_info");
  TKyXMLDoc download("", "ap");
  download.AppendChildNode("", "head", "");
  for (const auto& [n, v] : {std::pair<std::string, std::string>{"tr_code", "586014"},
                             {"vela_corp_no", seed::kCorpA}, {"user_no", user}, {"sign", "0"}})
    download.AppendChildNode("head", n, v);
  download.AppendChildNode("", "body", "");
  download.AppendChildNode("body", "cert_dn", subject);
  download.AppendChildNode("body", "cert_req", certReq);
  // The unsigned 586014 request carries cert_dn and cert_req. The answer's body cert_data holds
  // the issued certificate in PEM form.
  TKyXMLDoc issued(bank->HandleCertService(download.GetXMLText()));
  const std::string certPem = issued.GetChildNodeText("body", "cert_data");
  BIO* in = BIO_new_mem_buf(certPem.data(), static_cast<int>(certPem.size()));
  X509* cert = PEM_read_bio_X509(in, nullptr, nullptr, nullptr);
  BIO_free(in);
  ASSERT_NE(cert, nullptr) << issued.GetChildNodeText("head", "ret_info");
  const std::string from = kysim::CertLocalDate(X509_get0_notBefore(cert));
  const std::string to = kysim::CertLocalDate(X509_get0_notAfter(cert));
  X509_free(cert);

  // The user logs in on the trade port and asks for the start page.
  auto request = [&](const std::string& aTrCode, const std::vector<std::pair<std::string, std::string>>& aBody) {
    TKyXMLDoc doc("", "ap");
    doc.AppendChildNode("", "head", "");
    for (const auto& [n, v] : {std::pair<std::string, std::string>{"tr_code", aTrCode},
                               {"vela_corp_no", seed::kCorpA}, {"user_no", user}, {"sign", "0"}})
      doc.AppendChildNode("head", n, v);
    doc.AppendChildNode("", "body", "");
    for (const auto& [n, v] : aBody) doc.AppendChildNode("body", n, v);
    return std::make_unique<TKyXMLDoc>(bank->Handle(doc.GetXMLText()));
  };
  std::string transformed, reason, block;
  // The password is transformed for this user and then RSA-encrypted into the passwd field. The
  // 190001 login must succeed before the start page is requested.
  ASSERT_TRUE(ky::UserPassTransform(user, "Ky123456", transformed, reason)) << reason;
  ASSERT_TRUE(KyRSAEncryptString(transformed, block, &reason)) << reason;
  ASSERT_EQ(request("190001", {{"passwd", block}})->GetChildNodeText("head", "succ_flag"), "0");
  const auto page = request("586091", {{"vela_corp_no", seed::kCorpA}, {"user_no", user}});
  ASSERT_EQ(page->GetChildNodeText("head", "succ_flag"), "0") << page->GetChildNodeText("head", "ret_info");
  EXPECT_EQ(page->GetChildNodeText("body", "cert_begin_time"), from);
  EXPECT_EQ(page->GetChildNodeText("body", "cert_end_time"), to);
  // The issued certificate ends 365 days from today, and the start page reports exactly its dates.
  EXPECT_EQ(to, kysim::DateAfterDays(365));
}

} // namespace
