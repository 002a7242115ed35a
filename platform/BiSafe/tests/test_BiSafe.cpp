// The BiSafe libraries as the secure channel uses them: loaded with dlopen,
// every entry point resolved by name, talking TLS to the simulator's secure
// ports with certificates of the test CA.
#include "KyBankSimCA.h"
#include "KyBankSimServer.h"
#include "KyEncoding.h"
#include "sslclient.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <dlfcn.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

namespace fs = std::filesystem;

// Declared here so that posix_spawn in the KyBankSim test can hand the child this process's
// environment.
extern char** environ;

namespace {

// Holds both dlopen handles and one function pointer per entry point. Each member carries exactly
// the exported symbol's name, so KY_RESOLVE can turn the member name into the string given to
// dlsym. Every name that fails to resolve is recorded in Missing.
struct Api {
  void* Ssl = nullptr;
  void* Key = nullptr;
// Pasting "_t" onto the name picks the header's typedef, so one token fixes both the member's type
// and its name. A name with no matching typedef fails to compile instead of being cast to a wrong
// shape.
#define KY_ENTRY(name) name##_t name = nullptr;
  KY_ENTRY(sslclient_initialize)
  KY_ENTRY(sslclient_importClientCert)
  KY_ENTRY(sslclient_importCACert)
  KY_ENTRY(sslclient_addmodule)
  KY_ENTRY(sslclient_setPinCallback)
  KY_ENTRY(sslclient_authmodule)
  KY_ENTRY(sslclient_delmodule)
  KY_ENTRY(sslclient_setproxy)
  KY_ENTRY(sslclient_connect)
  KY_ENTRY(sslclient_handshake)
  KY_ENTRY(sslclient_send)
  KY_ENTRY(sslclient_recv)
  KY_ENTRY(sslclient_disconn)
  KY_ENTRY(sslclient_attachsign)
  KY_ENTRY(sslclient_attachverify)
  KY_ENTRY(sslclient_detachsign)
  KY_ENTRY(sslclient_detachverify)
  KY_ENTRY(sslclient_getusercertinfo)
  KY_ENTRY(sslclient_lasterror)
  KY_ENTRY(sslclient_finalize)
  KY_ENTRY(gettokennum)
  KY_ENTRY(showtoken)
#undef KY_ENTRY
  std::vector<std::string> Missing;

  // F is deduced from the member passed in, so the dlsym result is cast to exactly that entry
  // point's typedef.
  template <typename F>
  void Resolve(void* aLib, const char* aName, F& aOut) {
    // When a library failed to open, aLib is null, and each of its entries counts as missing
    // instead of dlsym being called on a null handle.
    aOut = aLib ? reinterpret_cast<F>(::dlsym(aLib, aName)) : nullptr;
    // Missing keeps the resolution order, so SetUp's failure message names the first entry that
    // could not be found.
    if (!aOut) Missing.push_back(aName);
  }

  // RTLD_NOW makes unresolved dependencies fail at dlopen rather than on a first call. RTLD_LOCAL
  // keeps each library's symbols out of the global scope, so every entry must be looked up through
  // its own handle. The paths come from KY_SSLCLIENT_SO and KY_KEYCHECK_SO.
  Api() {
    Ssl = ::dlopen(KY_SSLCLIENT_SO, RTLD_NOW | RTLD_LOCAL);
    Key = ::dlopen(KY_KEYCHECK_SO, RTLD_NOW | RTLD_LOCAL);
    // The order in which the secure channel resolves them.
#define KY_RESOLVE(lib, name) Resolve(lib, #name, name);
    // sslclient entries are taken from Ssl and the two keycheck entries from Key; swapping a
    // handle would record the entry as missing.
    KY_RESOLVE(Ssl, sslclient_initialize)
    KY_RESOLVE(Ssl, sslclient_importClientCert)
    KY_RESOLVE(Ssl, sslclient_importCACert)
    KY_RESOLVE(Ssl, sslclient_addmodule)
    KY_RESOLVE(Ssl, sslclient_setPinCallback)
    KY_RESOLVE(Ssl, sslclient_authmodule)
    KY_RESOLVE(Ssl, sslclient_delmodule)
    KY_RESOLVE(Ssl, sslclient_setproxy)
    KY_RESOLVE(Ssl, sslclient_connect)
    KY_RESOLVE(Ssl, sslclient_handshake)
    KY_RESOLVE(Ssl, sslclient_send)
    KY_RESOLVE(Ssl, sslclient_recv)
    KY_RESOLVE(Ssl, sslclient_disconn)
    KY_RESOLVE(Ssl, sslclient_attachsign)
    KY_RESOLVE(Ssl, sslclient_attachverify)
    KY_RESOLVE(Ssl, sslclient_detachsign)
    KY_RESOLVE(Ssl, sslclient_detachverify)
    KY_RESOLVE(Ssl, sslclient_getusercertinfo)
    KY_RESOLVE(Ssl, sslclient_lasterror)
    KY_RESOLVE(Ssl, sslclient_finalize)
    KY_RESOLVE(Key, gettokennum)
    KY_RESOLVE(Key, showtoken)
#undef KY_RESOLVE
  }
};

// A function-local static, so the libraries are opened once, on first use, and shared by every
// test; nothing here closes them.
Api& Lib() {
  static Api api;
  return api;
}

// The PIN that PinCallback hands out. Tests assign it before sslclient_authmodule. The returned
// pointer is only valid until gPin is next assigned.
std::string gPin;
const char* PinCallback(void*, void*, void*, void*) { return gPin.c_str(); }

// The buffer has SSLCLIENT_ERROR_SIZE bytes, the 1024 that sslclient_lasterror copies into.
std::string LastError() {
  char buf[SSLCLIENT_ERROR_SIZE];
  Lib().sslclient_lasterror(buf);
  return buf;
}

// Prefixes the body's byte count as ten zero-padded decimal digits. For example, a 6-byte body
// gives "00000000006", whose last ten characters are "0000000006". The count is in bytes, so
// GB18030 text counts its encoded length.
std::string Frame(const std::string& aBody) {
  const std::string n = "0000000000" + std::to_string(aBody.size());
  return n.substr(n.size() - 10) + aBody;
}

// Builds an HTTP/1.0 POST head. Content-Length counts only aPayload, while aMarker sits between
// the blank line and the payload. For example, marker "KYLIANVELA" with payload "SIZE 1001/a.txt"
// gives Content-Length: 15 and the body "KYLIANVELASIZE 1001/a.txt".
std::string HttpWrap(const std::string& aPath, const std::string& aMarker, const std::string& aPayload) {
  return "POST " + aPath +
         " HTTP/1.0\r\nAccept: */*\r\nContent-Type: INFOSEC_SIGN/1.0\r\nUser-Agent: Mozilla/4.0 (compatible; MSIE "
         "6.0; Windows NT 5.0)\r\nContent-Length: " +
         std::to_string(aPayload.size()) + "\r\nPragma: no-cache\r\n\r\n" + aMarker + aPayload;
}

// Shared fixtures: two CAs, the server's certificate, users' tokens.
struct Pki {
  // A fresh mkdtemp directory that holds every file issued here; the destructor removes it.
  fs::path Dir;
  kysim::CAFiles CA, OtherCA;
  std::string ServerCert, ServerKey;
  std::string UserP12, UserPem, ExpiredP12, ForeignP12;
  // The one password of every PKCS#12 file issued by this fixture; ImportUser always passes it.
  const std::string Password = "p@ss 1234";
  // The time taken just before the expired token is issued. The date test expects valid-from and
  // valid-to at this time minus two days and minus one day, within 5 s.
  std::time_t ExpiredIssuedAt = 0;

  Pki() {
    char tmpl[] = "/tmp/test_BiSafe.XXXXXX";
    Dir = ::mkdtemp(tmpl);
    CA = kysim::CreateTestCA((Dir / "ca").string());
    OtherCA = kysim::CreateTestCA((Dir / "other").string(), "Another CA");
    ServerCert = (Dir / "server.pem").string();
    ServerKey = (Dir / "server.key").string();
    kysim::IssueServerCert(CA, ServerCert, ServerKey);
    // The four values come back in the subject as O, OU, CN and name, as the subject checks below
    // expect.
    kysim::UserCertOptions user{"102", "1001", "U001", "张三"};
    UserP12 = (Dir / "user.p12").string();
    UserPem = (Dir / "user.pem").string();
    kysim::IssueUserToken(CA, user, UserP12, Password, UserPem);
    kysim::UserCertOptions expired{"102", "1001", "U002", ""};
    // Offsets that put both ends of the validity period in the past, so this certificate is
    // already expired when it is issued.
    expired.NotBeforeSeconds = -2 * 86400;
    expired.NotAfterSeconds = -86400;
    ExpiredIssuedAt = std::time(nullptr);
    ExpiredP12 = (Dir / "expired.p12").string();
    kysim::IssueUserToken(CA, expired, ExpiredP12, Password);
    // The same user details, but issued by OtherCA, so only the chain of trust differs from
    // UserP12.
    ForeignP12 = (Dir / "foreign.p12").string();
    kysim::IssueUserToken(OtherCA, user, ForeignP12, Password);
  }
  ~Pki() {
    std::error_code ec;
    fs::remove_all(Dir, ec);
  }
};

// Built lazily on first call; as a static, its destructor runs at program exit and removes Dir.
Pki& P() {
  static Pki pki;
  return pki;
}

class BiSafe : public ::testing::Test {
protected:
  // The streamed Missing.front() is only evaluated when the assertion fails, so it never reads an
  // empty vector. P() builds the certificates before the library is initialised, and each test
  // starts from a fresh sslclient_initialize.
  void SetUp() override {
    ASSERT_TRUE(Lib().Missing.empty()) << Lib().Missing.front() << ": " << ::dlerror();
    P();
    ASSERT_EQ(0, Lib().sslclient_initialize(0));
  }
  // Skipped when entries are missing, because sslclient_finalize may then be a null pointer.
  void TearDown() override {
    if (Lib().Missing.empty()) Lib().sslclient_finalize();
  }
  // An ASSERT inside a helper only returns from the helper; the calling test goes on after a
  // failed import, so callers check nothing further here.
  void ImportUser(const std::string& aP12, const std::string& aRoot) {
    ASSERT_EQ(0, Lib().sslclient_importClientCert(aP12.c_str(), P().Password.c_str())) << LastError();
    ASSERT_EQ(0, Lib().sslclient_importCACert(aRoot.c_str())) << LastError();
  }
};

// Repeats SetUp's check as a test of its own, so a resolution failure shows under this name and
// not only as a SetUp failure.
TEST_F(BiSafe, EveryEntryPointResolvesByName) {
  EXPECT_TRUE(Lib().Missing.empty());
  EXPECT_NE(nullptr, Lib().Ssl);
  EXPECT_NE(nullptr, Lib().Key);
}

// Finalising first brings the library back to its uninitialised state; TearDown then calls
// sslclient_finalize a second time.
TEST_F(BiSafe, CallsBeforeInitializeFail) {
  Lib().sslclient_finalize();
  char sig[8192];
  EXPECT_EQ(SSLCLIENT_ERR_NOT_INITIALIZED, Lib().sslclient_importCACert(P().CA.CertFile.c_str()));
  EXPECT_EQ(SSLCLIENT_ERR_NOT_INITIALIZED, Lib().sslclient_detachsign("abc", 3, 3, sig));
  EXPECT_FALSE(LastError().empty());
}

// A missing file and a PEM file given as PKCS#12 both give SSLCLIENT_ERR_FILE, and so does a
// PKCS#12 file given as a CA file; only an empty path is SSLCLIENT_ERR_PARAM. Nothing is imported
// after SetUp's initialise, so certificate info fails with SSLCLIENT_ERR_CERT.
TEST_F(BiSafe, ImportRejectsWrongPasswordAndBadFiles) {
  EXPECT_EQ(SSLCLIENT_ERR_PASSWORD, Lib().sslclient_importClientCert(P().UserP12.c_str(), "wrong"));
  EXPECT_EQ(SSLCLIENT_ERR_FILE, Lib().sslclient_importClientCert((P().Dir / "none.p12").c_str(), "x"));
  EXPECT_EQ(SSLCLIENT_ERR_FILE, Lib().sslclient_importClientCert(P().UserPem.c_str(), "x"));
  EXPECT_EQ(SSLCLIENT_ERR_FILE, Lib().sslclient_importCACert(P().UserP12.c_str()));
  EXPECT_EQ(SSLCLIENT_ERR_PARAM, Lib().sslclient_importCACert(""));
  char s[SSLCLIENT_SUBJECT_SIZE], n[SSLCLIENT_SERIAL_SIZE], i[SSLCLIENT_ISSUER_SIZE], f[SSLCLIENT_DATE_SIZE],
      t[SSLCLIENT_DATE_SIZE];
  EXPECT_EQ(SSLCLIENT_ERR_CERT, Lib().sslclient_getusercertinfo(s, n, i, f, t)) << "nothing was imported";
}

// --- soft tokens ---------------------------------------------------------

class BiSafeTokens : public BiSafe {
protected:
  // The directory is named after the running test, so no test sees keys that another test changed
  // or removed.
  fs::path Tokens;
  void SetUp() override {
    BiSafe::SetUp();
    Tokens = P().Dir / ("tokens-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    // Clears what an earlier run of the same test left behind before the keys are written again.
    fs::remove_all(Tokens);
    kysim::UserCertOptions a{"102", "1001", "U001", "张三"};
    kysim::UserCertOptions b{"102", "1002", "U009", ""};
    kysim::UserCertOptions keyOnly{"102", "1003", "U010", ""};
    // Key 10 is written without a certificate; authmodule on it is expected to give
    // SSLCLIENT_ERR_NO_CERT.
    keyOnly.KeyOnly = true;
    // Created out of order: keys are listed by number, not by age.
    kysim::WriteSoftToken(Tokens.string(), 10, "第三把Key", "SN10", P().CA, keyOnly, "1111");
    kysim::WriteSoftToken(Tokens.string(), 2, "KeyB", "SN2", P().CA, b, "2222");
    kysim::WriteSoftToken(Tokens.string(), 1, "张三的Key", "SN1", P().CA, a, "1111");
    fs::create_directories(Tokens / "3"); // a directory without a key file is no key
    ::setenv("KY_BISAFE_TOKENS", Tokens.c_str(), 1);
    // From here on, sslclient_authmodule takes gPin as the PIN.
    ASSERT_EQ(0, Lib().sslclient_setPinCallback(&PinCallback));
  }
  // The variable is unset so that tests of other fixtures do not read this test's token directory.
  void TearDown() override {
    ::unsetenv("KY_BISAFE_TOKENS");
    BiSafe::TearDown();
  }
  struct Token {
    std::string LibraryFile, Name, Prefix;
  };
  // The three strings are copied even when showtoken fails; the out-of-range case relies on a
  // failed call leaving an empty name.
  int Show(int aIndex, Token& aOut) {
    char lib[KEYCHECK_TEXT_SIZE], name[KEYCHECK_TEXT_SIZE], prefix[KEYCHECK_TEXT_SIZE];
    const int rc = Lib().showtoken(aIndex, lib, name, prefix);
    aOut = {lib, name, prefix};
    return rc;
  }
};

// Keys 1, 2 and 10 become indices 1, 2 and 3 in numeric order, and directory 3 without a key file
// is not counted. Indices 0 and 4 are out of range. After key 2 is removed, key 10 moves up to
// index 2. A directory that does not exist counts as no keys (0).
TEST_F(BiSafeTokens, ListsKeysInNumberOrderAndSeesOneRemoved) {
  const char* pattern = "Security/BiSafe/p11lib/*.so";
  ASSERT_EQ(3, Lib().gettokennum(pattern));
  Token t;
  ASSERT_EQ(0, Show(1, t));
  EXPECT_EQ((Tokens / "1").string(), t.LibraryFile);
  // The name file holds UTF-8; showtoken hands it out as GB18030.
  EXPECT_EQ(ky::ToGB18030("张三的Key"), t.Name);
  EXPECT_FALSE(t.Prefix.empty());
  ASSERT_EQ(0, Show(2, t));
  EXPECT_EQ("KeyB", t.Name);
  ASSERT_EQ(0, Show(3, t));
  EXPECT_EQ(ky::ToGB18030("第三把Key"), t.Name);
  EXPECT_NE(0, Show(0, t));
  EXPECT_NE(0, Show(4, t));
  EXPECT_EQ("", t.Name);

  fs::remove_all(Tokens / "2");
  EXPECT_EQ(2, Lib().gettokennum(pattern));
  ASSERT_EQ(0, Show(2, t));
  EXPECT_EQ(ky::ToGB18030("第三把Key"), t.Name);

  ::setenv("KY_BISAFE_TOKENS", (P().Dir / "no-such-dir").c_str(), 1);
  EXPECT_EQ(0, Lib().gettokennum(pattern));
}

TEST_F(BiSafeTokens, AuthModuleOpensTheKeyWithTheCallbacksPin) {
  Token t;
  ASSERT_EQ(0, Show(1, t));
  // The module name is the prefix plus a number; any name given to sslclient_addmodule works, and
  // the next test uses plain "m1".
  const std::string module = t.Prefix + "1";
  ASSERT_EQ(0, Lib().sslclient_addmodule(module.c_str(), t.LibraryFile.c_str()));

  // A wrong PIN must fail with an error that is neither "no key" nor "no certificate"; the exact
  // code is not asserted.
  gPin = "wrong";
  const int wrong = Lib().sslclient_authmodule(module.c_str());
  EXPECT_NE(0, wrong);
  EXPECT_NE(0x7020000A, wrong);
  EXPECT_NE(0x7020000C, wrong);
  EXPECT_FALSE(LastError().empty());

  gPin = "1111";
  // "1111" is the PIN key 1 was written with.
  ASSERT_EQ(0, Lib().sslclient_authmodule(module.c_str())) << LastError();
  char s[SSLCLIENT_SUBJECT_SIZE], n[SSLCLIENT_SERIAL_SIZE], i[SSLCLIENT_ISSUER_SIZE], f[SSLCLIENT_DATE_SIZE],
      e[SSLCLIENT_DATE_SIZE];
  ASSERT_EQ(0, Lib().sslclient_getusercertinfo(s, n, i, f, e));
  EXPECT_EQ(ky::ToGB18030("C=CN, O=102, OU=1001, CN=U001, name=张三"), s);
  EXPECT_EQ("C=CN, O=KyBankSim, CN=KyBankSim Test CA", std::string(i));

  // The key's certificate signs.
  ASSERT_EQ(0, Lib().sslclient_importCACert(P().CA.CertFile.c_str()));
  char sig[SSLCLIENT_DETACH_SIG_SIZE], cert[SSLCLIENT_CERT_SIZE], field[SSLCLIENT_FIELD_SIZE];
  ASSERT_EQ(0, Lib().sslclient_detachsign("abc", 3, 3, sig)) << LastError();
  ASSERT_EQ(0, Lib().sslclient_detachverify("abc", 3, sig, static_cast<int>(std::strlen(sig)), cert, field));
  // The verifier reports the signer with exactly the subject text that sslclient_getusercertinfo
  // gave for the key.
  EXPECT_STREQ(s, cert);

  EXPECT_EQ(0, Lib().sslclient_delmodule(module.c_str()));
  // After sslclient_delmodule the name is unknown, which gives SSLCLIENT_ERR_MODULE.
  EXPECT_EQ(SSLCLIENT_ERR_MODULE, Lib().sslclient_authmodule(module.c_str()));
}

// m3 holds only a key, so it gives SSLCLIENT_ERR_NO_CERT even with the right PIN. m1 is removed
// after registration and gives SSLCLIENT_ERR_NO_TOKEN. m2 is registered by its directory path
// directly, and with the callback cleared it gives SSLCLIENT_ERR_PIN.
TEST_F(BiSafeTokens, AuthModuleTellsAMissingKeyFromAKeyWithoutCertificate) {
  Token t1, t3;
  ASSERT_EQ(0, Show(1, t1));
  ASSERT_EQ(0, Show(3, t3));
  ASSERT_EQ(0, Lib().sslclient_addmodule("m1", t1.LibraryFile.c_str()));
  ASSERT_EQ(0, Lib().sslclient_addmodule("m3", t3.LibraryFile.c_str()));
  gPin = "1111";
  EXPECT_EQ(0x7020000C, Lib().sslclient_authmodule("m3"));
  fs::remove_all(Tokens / "1"); // pulled out between listing and opening
  EXPECT_EQ(0x7020000A, Lib().sslclient_authmodule("m1"));

  ASSERT_EQ(0, Lib().sslclient_addmodule("m2", (Tokens / "2").c_str()));
  ASSERT_EQ(0, Lib().sslclient_setPinCallback(nullptr));
  EXPECT_EQ(SSLCLIENT_ERR_PIN, Lib().sslclient_authmodule("m2")) << "no callback, no PIN";
}

// --- the TLS channel against the simulator's secure ports ------------------

class BiSafeChannel : public BiSafe {
protected:
  std::unique_ptr<kysim::FrameServer> Server;
  // The server's callbacks may run away from the test thread, so Requests and Commands are only
  // touched while holding Lock.
  std::mutex Lock;
  std::vector<std::string> Requests;
  std::vector<std::string> Commands;
  std::string Failure; // the library's text for the last failed exchange

  void SetUp() override {
    BiSafe::SetUp();
    // The file root holds 1001/a.txt with five bytes, which the SIZE command later reports as
    // "00OK 5".
    fs::create_directories(P().Dir / "files" / "1001");
    std::ofstream(P().Dir / "files" / "1001" / "a.txt") << "hello";
    kysim::ServerOptions o;
    o.TimeoutSeconds = 10;
    o.FileRoot = (P().Dir / "files").string();
    o.TlsCertFile = P().ServerCert;
    o.TlsKeyFile = P().ServerKey;
    o.TlsCAFile = P().CA.CertFile;
    o.OnFileCommand = [this](const std::string& c) {
      std::lock_guard l(Lock);
      Commands.push_back(c);
    };
    // Echoes each bank request wrapped in <answer>, so a test can check both what the bank
    // received and what came back.
    Server = std::make_unique<kysim::FrameServer>(o, [this](const std::string& aRequest) {
      std::lock_guard l(Lock);
      Requests.push_back(aRequest);
      return "<answer>" + aRequest + "</answer>";
    });
    Server->Start();
  }
  void TearDown() override {
    // The server is stopped before the library is finalised.
    Server.reset();
    BiSafe::TearDown();
  }

  // Reads exactly aCount bytes the way the secure channel does; false when
  // a receive fails.
  bool RecvExact(void* aHandle, std::string& aOut, int aCount) {
    // The read is done in pieces of at most SSLCLIENT_RECV_MAX bytes. For example, 250000 bytes
    // are asked for as 102400, 102400 and 45200.
    aOut.clear();
    std::vector<char> buf(SSLCLIENT_RECV_MAX);
    while (static_cast<int>(aOut.size()) < aCount) {
      const int want = std::min<int>(SSLCLIENT_RECV_MAX, aCount - static_cast<int>(aOut.size()));
      const int n = Lib().sslclient_recv(aHandle, buf.data(), want);
      // Zero (peer closed), a negative result, or a count larger than requested all end the read
      // as a failure.
      if (n <= 0 || n > want) return false;
      aOut.append(buf.data(), static_cast<std::size_t>(n));
    }
    return true;
  }

  // One exchange: 0 answered, 1 connect failed, 2 handshake failed, 3 the
  // exchange failed after the handshake.
  int Exchange(std::uint16_t aPort, const char* aHost, const std::string& aPayload, std::string& aAnswer) {
    void* h = nullptr;
    // When the connection fails there is no handle, so the function returns without calling
    // sslclient_disconn.
    if (Lib().sslclient_connect("127.0.0.1", aPort, &h) != 0) return 1;
    int rc = 0;
    const std::string frame = Frame(aPayload);
    std::string length;
    // Failure keeps the library's error text so that assertions can print it, or search it for the
    // host name.
    if (Lib().sslclient_handshake(h, aHost) != 0) {
      rc = 2;
      Failure = LastError();
    } else if (Lib().sslclient_send(h, frame.data(), static_cast<int>(frame.size())) != static_cast<int>(frame.size()) ||
               !RecvExact(h, length, 10) || !RecvExact(h, aAnswer, std::stoi(length))) {
      rc = 3;
      Failure = LastError();
    }
    // Every connected handle is closed, whether or not the exchange failed.
    EXPECT_EQ(0, Lib().sslclient_disconn(h));
    return rc;
  }
};

// The "00" in front of each payload is passed through the frame. The bank sees only the XML, with
// both the "00" and the HTTP head removed. The second exchange checks the name "localhost" against
// the server certificate. The file port gets the KYLIANVELA marker before its command.
TEST_F(BiSafeChannel, FramedTradeAndFileCommandsOverTls) {
  ImportUser(P().UserP12, P().CA.CertFile);
  const std::uint16_t trade = Server->SecureTradePort();
  ASSERT_NE(0, trade);
  std::string answer;
  ASSERT_EQ(0, Exchange(trade, "127.0.0.1", "00" + ky::ToGB18030("<req>甲</req>"), answer)) << Failure;
  EXPECT_EQ(ky::ToGB18030("<answer><req>甲</req></answer>"), answer);

  // The HTTP head of the secure channel is taken off before the bank sees
  // the request.
  const std::string body = ky::ToGB18030("<req>乙</req>");
  ASSERT_EQ(0, Exchange(trade, "localhost", "00" + HttpWrap("/KYVELA_TRADE", "", body), answer)) << Failure;
  EXPECT_EQ(ky::ToGB18030("<answer><req>乙</req></answer>"), answer);

  ASSERT_EQ(0, Exchange(Server->SecureFilePort(), "127.0.0.1", "00" + HttpWrap("/KYVELA_FILE", "KYLIANVELA", "SIZE 1001/a.txt"),
                        answer))
      << Failure;
  EXPECT_EQ("00OK 5", answer);
  std::lock_guard l(Lock);
  EXPECT_EQ((std::vector<std::string>{"<req>甲</req>", "<req>乙</req>"}), Requests);
  EXPECT_EQ(std::vector<std::string>{"SIZE 1001/a.txt"}, Commands);
}

// Uses a raw TCP socket instead of the library. The loop stops once the ten-digit length and that
// many bytes have arrived. For example, "<answer><r/></answer>" is 21 bytes, so it stops at 31, or
// earlier if the peer closes.
TEST_F(BiSafeChannel, PlainTradePortAlsoTakesOffTheHttpHead) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(Server->TradePort());
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(0, ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr));
  const std::string frame = Frame("00" + HttpWrap("/KYVELA_TRADE", "", "<r/>"));
  ASSERT_EQ(static_cast<ssize_t>(frame.size()), ::send(fd, frame.data(), frame.size(), 0));
  std::string answer;
  char buf[256];
  ssize_t n;
  while ((n = ::recv(fd, buf, sizeof buf, 0)) > 0) {
    answer.append(buf, static_cast<std::size_t>(n));
    if (answer.size() >= 10 && answer.size() >= 10 + std::stoul(answer.substr(0, 10))) break;
  }
  ::close(fd);
  EXPECT_EQ(Frame("<answer><r/></answer>"), answer);
}

// Each finalize and initialize pair forgets the certificates and roots before the next case. A
// foreign client certificate only has to fail somewhere, because under TLS 1.3 it may surface at
// the handshake or at the first read. An untrusted server and a wrong host, whether a DNS name or
// another IP literal, must fail in the handshake (2).
TEST_F(BiSafeChannel, PeersThatDoNotCheckOutAreRefused) {
  std::string answer;
  const std::uint16_t trade = Server->SecureTradePort();
  // A client certificate of another CA: the server refuses it (under TLS
  // 1.3 the client learns it on its first read).
  ImportUser(P().ForeignP12, P().CA.CertFile);
  EXPECT_NE(0, Exchange(trade, "127.0.0.1", "00<a/>", answer));
  Lib().sslclient_finalize();

  // No client certificate at all.
  ASSERT_EQ(0, Lib().sslclient_initialize(0));
  ASSERT_EQ(0, Lib().sslclient_importCACert(P().CA.CertFile.c_str()));
  EXPECT_NE(0, Exchange(trade, "127.0.0.1", "00<a/>", answer));
  Lib().sslclient_finalize();

  // A server the imported root does not vouch for.
  ASSERT_EQ(0, Lib().sslclient_initialize(0));
  ImportUser(P().UserP12, P().OtherCA.CertFile);
  EXPECT_EQ(2, Exchange(trade, "127.0.0.1", "00<a/>", answer));
  Lib().sslclient_finalize();

  // A server whose certificate does not name the host asked for.
  ASSERT_EQ(0, Lib().sslclient_initialize(0));
  ImportUser(P().UserP12, P().CA.CertFile);
  EXPECT_EQ(2, Exchange(trade, "bank.example", "00<a/>", answer));
  EXPECT_NE(std::string::npos, Failure.find("bank.example")) << Failure;
  EXPECT_EQ(2, Exchange(trade, "127.0.0.2", "00<a/>", answer));
  EXPECT_EQ(0, Exchange(trade, "127.0.0.1", "00<a/>", answer));

  std::lock_guard l(Lock);
  // Only the last exchange passed every check, so the bank must have seen exactly one request.
  EXPECT_EQ(1u, Requests.size()) << "only the checked exchange reached the bank";
}

// Port 0 is rejected with SSLCLIENT_ERR_PARAM and clears the handle that was set beforehand. A
// proxy of type 1 makes connect fail until type 0 is set again. The plain trade port fails in the
// handshake.
TEST_F(BiSafeChannel, ConnectFailuresAndProxies) {
  ImportUser(P().UserP12, P().CA.CertFile);
  void* h = reinterpret_cast<void*>(1);
  EXPECT_EQ(SSLCLIENT_ERR_PARAM, Lib().sslclient_connect("127.0.0.1", 0, &h));
  EXPECT_EQ(nullptr, h);
  ASSERT_EQ(0, Lib().sslclient_setproxy(1, "proxy", 8080, "0", "0"));
  EXPECT_EQ(SSLCLIENT_ERR_PROXY, Lib().sslclient_connect("127.0.0.1", Server->SecureTradePort(), &h));
  ASSERT_EQ(0, Lib().sslclient_setproxy(0, "", 0, "0", "0"));
  std::string answer;
  EXPECT_EQ(0, Exchange(Server->SecureTradePort(), "127.0.0.1", "00<a/>", answer));
  // The plain port does not speak TLS.
  EXPECT_EQ(2, Exchange(Server->TradePort(), "127.0.0.1", "00<a/>", answer));
}

TEST_F(BiSafeChannel, ServerGoneMidExchangeIsAFailureNotASignal) {
  ImportUser(P().UserP12, P().CA.CertFile);
  kysim::ServerOptions o;
  o.TlsCertFile = P().ServerCert;
  o.TlsKeyFile = P().ServerKey;
  o.TlsCAFile = P().CA.CertFile;
  // With this fault plan the trade port closes the connection; the receive after the handshake and
  // send must then return 0 or less.
  o.TradeFault = kysim::ParseFaultPlan("close-after=0");
  kysim::FrameServer closing(o, [](const std::string&) { return std::string("<a/>"); });
  closing.Start();
  void* h = nullptr;
  ASSERT_EQ(0, Lib().sslclient_connect("127.0.0.1", closing.SecureTradePort(), &h));
  ASSERT_EQ(0, Lib().sslclient_handshake(h, "127.0.0.1")) << LastError();
  const std::string frame = Frame("00<r/>");
  ASSERT_EQ(static_cast<int>(frame.size()), Lib().sslclient_send(h, frame.data(), static_cast<int>(frame.size())));
  char buf[16];
  EXPECT_LE(Lib().sslclient_recv(h, buf, sizeof buf), 0);
  // Writing into the closed connection fails (EPIPE) instead of killing us.
  const std::string block(64 * 1024, 'x');
  bool failed = false;
  for (int i = 0; i < 50 && !failed; ++i)
    failed = Lib().sslclient_send(h, block.data(), static_cast<int>(block.size())) != static_cast<int>(block.size());
  EXPECT_TRUE(failed);
  EXPECT_EQ(0, Lib().sslclient_disconn(h));
}

// A server with a certificate but no TlsCAFile must refuse to start, and so must a key that does
// not belong to its certificate. Without any TLS options it starts with no secure port, which it
// reports as SecureTradePort 0.
TEST(BiSafeServer, SecurePortsNeedTheClientsCA) {
  kysim::ServerOptions o;
  o.TlsCertFile = P().ServerCert;
  o.TlsKeyFile = P().ServerKey;
  kysim::FrameServer s(o, nullptr);
  EXPECT_THROW(s.Start(), std::runtime_error);
  kysim::ServerOptions bad = o;
  bad.TlsCAFile = P().CA.CertFile;
  bad.TlsKeyFile = P().CA.KeyFile; // not the certificate's key
  kysim::FrameServer s2(bad, nullptr);
  EXPECT_THROW(s2.Start(), std::runtime_error);
  kysim::ServerOptions plain;
  kysim::FrameServer s3(plain, nullptr);
  s3.Start();
  EXPECT_EQ(0, s3.SecureTradePort());
}

#ifdef KY_BANKSIM
// The KyBankSim program serves its secure ports with the CA it keeps in its
// data directory.
TEST_F(BiSafe, BankSimProgramServesTheSecureTradePort) {
  const fs::path data = P().Dir / "banksim-data";
  int out[2];
  // KyBankSim's stdout goes into the pipe; its first line announces the four ports.
  ASSERT_EQ(0, ::pipe(out));
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  const char* argv[] = {KY_BANKSIM, "--data", data.c_str(), "--port-base", "0", "--secure-port-base", "0", nullptr};
  pid_t pid = 0;
  ASSERT_EQ(0, ::posix_spawn(&pid, KY_BANKSIM, &actions, nullptr, const_cast<char* const*>(argv), environ));
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  std::string line;
  char c = 0;
  while (::read(out[0], &c, 1) == 1 && c != '\n') line += c;
  ::close(out[0]);
  unsigned trade = 0, file = 0, secureTrade = 0, secureFile = 0;
  const int fields = std::sscanf(line.c_str(), "KyBankSim trade=%u file=%u secure-trade=%u secure-file=%u", &trade, &file,
                                 &secureTrade, &secureFile);

  std::string answer;
  // The client certificate is issued from the CA that KyBankSim keeps in its data directory, so
  // the server accepts it.
  if (fields == 4) {
    const kysim::CAFiles ca{(data / "ca" / "ca.pem").string(), (data / "ca" / "ca.key").string()};
    const std::string p12 = (P().Dir / "banksim-user.p12").string();
    kysim::IssueUserToken(ca, {"102", "10000000000000000001", "0001", ""}, p12, P().Password);
    ImportUser(p12, ca.CertFile);
    void* h = nullptr;
    if (Lib().sslclient_connect("127.0.0.1", static_cast<int>(secureTrade), &h) == 0) {
      const std::string frame = Frame("00<?xml version=\"1.0\" encoding=\"gb2312\"?><root><head/><body/></root>");
      char buf[4096];
      int n = 0;
      if (Lib().sslclient_handshake(h, "127.0.0.1") == 0 &&
          Lib().sslclient_send(h, frame.data(), static_cast<int>(frame.size())) == static_cast<int>(frame.size())) {
        while ((n = Lib().sslclient_recv(h, buf, sizeof buf)) > 0) {
          answer.append(buf, static_cast<std::size_t>(n));
          if (answer.size() >= 10 && answer.size() >= 10 + std::stoul(answer.substr(0, 10))) break;
        }
      }
      Lib().sslclient_disconn(h);
    }
  }
  ::kill(pid, SIGTERM);
  int status = 0;
  ::waitpid(pid, &status, 0);
  ASSERT_EQ(4, fields) << line;
  EXPECT_NE(0u, secureTrade);
  EXPECT_NE(0u, secureFile);
  EXPECT_GT(answer.size(), 10u) << LastError();
  EXPECT_NE(std::string::npos, answer.find("<head>")) << answer;
}
#endif

// --- signatures ---------------------------------------------------------

TEST_F(BiSafe, AttachedSignatureCarriesTheSource) {
  ImportUser(P().UserP12, P().CA.CertFile);
  const std::string source = ky::ToGB18030("<SignNode>6222 0001</SignNode><SignNode>金额100.00</SignNode>");
  const int len = static_cast<int>(source.size());
  // The buffer exactly as large as the channel makes it, with a guard after.
  std::vector<char> sig(static_cast<std::size_t>(SSLCLIENT_ATTACH_SIG_SIZE(len)) + 16, '\x5a');
  ASSERT_EQ(0, Lib().sslclient_attachsign(source.data(), len, 3, sig.data())) << LastError();
  EXPECT_EQ(std::string(16, '\x5a'), std::string(sig.end() - 16, sig.end()));
  const int sigLen = static_cast<int>(std::strlen(sig.data()));
  EXPECT_EQ(std::string::npos, std::string(sig.data()).find('\n'));

  // Exactly SSLCLIENT_ATTACH_SRC_SIZE(sigLen) bytes, the size the channel gives the attached
  // verification.
  std::vector<char> back(static_cast<std::size_t>(SSLCLIENT_ATTACH_SRC_SIZE(sigLen)));
  char cert[SSLCLIENT_CERT_SIZE], field[SSLCLIENT_FIELD_SIZE];
  ASSERT_EQ(0, Lib().sslclient_attachverify(sig.data(), sigLen, back.data(), cert, field)) << LastError();
  EXPECT_EQ(source, back.data());
  EXPECT_EQ(ky::ToGB18030("C=CN, O=102, OU=1001, CN=U001, name=张三"), cert);
  char s[SSLCLIENT_SUBJECT_SIZE], n[SSLCLIENT_SERIAL_SIZE], i[SSLCLIENT_ISSUER_SIZE], f[SSLCLIENT_DATE_SIZE],
      e[SSLCLIENT_DATE_SIZE];
  ASSERT_EQ(0, Lib().sslclient_getusercertinfo(s, n, i, f, e));
  // The 50-byte field must equal the serial number that sslclient_getusercertinfo reports in its
  // 200-byte buffer.
  EXPECT_STREQ(n, field) << "the field carries the signer's serial number";

  // One changed character in the signature's body breaks it.
  std::string bad(sig.data());
  // Whatever character sits in the middle becomes a different one: 'A' turns into 'B', and
  // anything else into 'A'.
  bad[bad.size() / 2] = bad[bad.size() / 2] == 'A' ? 'B' : 'A';
  EXPECT_NE(0, Lib().sslclient_attachverify(bad.data(), sigLen, back.data(), cert, field));
  // A failed verification leaves the source buffer holding an empty string.
  EXPECT_STREQ("", back.data());
  EXPECT_NE(0, Lib().sslclient_attachverify("not base64!", 11, back.data(), cert, field));

  // Verification trusts only the imported roots.
  Lib().sslclient_finalize();
  ASSERT_EQ(0, Lib().sslclient_initialize(0));
  ASSERT_EQ(0, Lib().sslclient_importCACert(P().OtherCA.CertFile.c_str()));
  // With only OtherCA as root, the otherwise valid signature gives SSLCLIENT_ERR_VERIFY.
  EXPECT_EQ(SSLCLIENT_ERR_VERIFY, Lib().sslclient_attachverify(sig.data(), sigLen, back.data(), cert, field));
}

TEST_F(BiSafe, DetachedSignatureVerifiesAgainstItsSourceOnly) {
  ImportUser(P().UserP12, P().CA.CertFile);
  const std::string source = "20260101acno=6222000100020003amt=100.00";
  const int len = static_cast<int>(source.size());
  char sig[SSLCLIENT_DETACH_SIG_SIZE];
  ASSERT_EQ(0, Lib().sslclient_detachsign(source.data(), len, 3, sig)) << LastError();
  const int sigLen = static_cast<int>(std::strlen(sig));
  char cert[SSLCLIENT_CERT_SIZE], field[SSLCLIENT_FIELD_SIZE];
  ASSERT_EQ(0, Lib().sslclient_detachverify(source.data(), len, sig, sigLen, cert, field)) << LastError();
  EXPECT_EQ(ky::ToGB18030("C=CN, O=102, OU=1001, CN=U001, name=张三"), cert);
  std::string changed = source;
  // The source ends in '0', so setting its last character to '1' changes one byte while keeping
  // the length.
  changed.back() = '1';
  EXPECT_EQ(SSLCLIENT_ERR_VERIFY, Lib().sslclient_detachverify(changed.data(), len, sig, sigLen, cert, field));
  // A failed verification leaves the signer subject empty.
  EXPECT_STREQ("", cert);
  // The content is not inside: an attached verification has nothing to return.
  std::vector<char> back(static_cast<std::size_t>(SSLCLIENT_ATTACH_SRC_SIZE(sigLen)));
  EXPECT_NE(0, Lib().sslclient_attachverify(sig, sigLen, back.data(), cert, field));
}

TEST_F(BiSafe, HashFlagsAndSourcesTooLargeForTheBuffer) {
  ImportUser(P().UserP12, P().CA.CertFile);
  char sig[SSLCLIENT_DETACH_SIG_SIZE], cert[SSLCLIENT_CERT_SIZE], field[SSLCLIENT_FIELD_SIZE];
  struct Case {
    int Flag;
    int Result;
  } cases[] = {{1, 0}, {3, 0}, {4, 0}, {5, 0}, {0, SSLCLIENT_ERR_HASH}, {2, SSLCLIENT_ERR_HASH}, {99, SSLCLIENT_ERR_HASH}};
  // ASSERT stops at the first flag whose result differs, and SCOPED_TRACE names that flag in the
  // failure.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Flag);
    ASSERT_EQ(c.Result, Lib().sslclient_detachsign("x", 1, c.Flag, sig));
    if (c.Result == 0) {
      EXPECT_EQ(0, Lib().sslclient_detachverify("x", 1, sig, static_cast<int>(std::strlen(sig)), cert, field));
    }
  }
  // An attached signature of a large source still fits its buffer.
  const std::string big(300000, 'a');
  // For example, 300000 source bytes give 300000 * 4 / 3 + 4096 = 404096 bytes. The Base64 of the
  // content alone is 400000 characters, so the CMS structure, the certificate and the terminator
  // must fit in the remaining 4096.
  std::vector<char> out(static_cast<std::size_t>(SSLCLIENT_ATTACH_SIG_SIZE(big.size())));
  EXPECT_EQ(0, Lib().sslclient_attachsign(big.data(), static_cast<int>(big.size()), 3, out.data())) << LastError();
}

TEST_F(BiSafe, DetachedSignatureVerifiesWithTheOpensslCommand) {
  ImportUser(P().UserP12, P().CA.CertFile);
  const std::string source = ky::ToGB18030("账号6222000100020003金额100.00\r\n");
  char sig[SSLCLIENT_DETACH_SIG_SIZE];
  ASSERT_EQ(0, Lib().sslclient_detachsign(source.data(), static_cast<int>(source.size()), 3, sig)) << LastError();
  const fs::path dir = P().Dir / "cli";
  fs::create_directories(dir);
  std::ofstream(dir / "src", std::ios::binary) << source;
  std::ofstream(dir / "bad", std::ios::binary) << source << "x";
  {
    std::ofstream pem(dir / "sig.pem", std::ios::binary);
    pem << "-----BEGIN CMS-----\n";
    const std::string b64 = sig;
    // The library's Base64 has no line breaks; PEM is rewrapped here at 64 columns between CMS
    // armour lines.
    for (std::size_t i = 0; i < b64.size(); i += 64) pem << b64.substr(i, 64) << "\n";
    pem << "-----END CMS-----\n";
  }
  auto run = [&](const char* aContent) {
    // -binary keeps openssl from converting line endings, which matters because the source ends in
    // "\r\n". The file "bad" is the source plus one byte and must fail.
    const std::string cmd = "openssl cms -verify -binary -inform PEM -in '" + (dir / "sig.pem").string() + "' -content '" +
                            (dir / aContent).string() + "' -CAfile '" + P().CA.CertFile + "' -out /dev/null 2>/dev/null";
    const int status = std::system(cmd.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  };
  EXPECT_EQ(0, run("src"));
  EXPECT_NE(0, run("bad"));
}

// --- certificate information ----------------------------------------------

std::time_t ParseLocal(const char* aText) {
  std::tm tm{};
  // Unparseable text gives -1, which is far from any expected time, so the EXPECT_NEAR checks
  // fail.
  if (!::strptime(aText, "%Y-%m-%d %H:%M:%S", &tm)) return -1;
  // -1 lets mktime decide whether daylight saving time applies to that local time.
  tm.tm_isdst = -1;
  return std::mktime(&tm);
}

TEST_F(BiSafe, ExpiredCertificateReportsItsDatesInLocalTime) {
  ImportUser(P().ExpiredP12, P().CA.CertFile);
  char s[SSLCLIENT_SUBJECT_SIZE], n[SSLCLIENT_SERIAL_SIZE], i[SSLCLIENT_ISSUER_SIZE], f[SSLCLIENT_DATE_SIZE],
      e[SSLCLIENT_DATE_SIZE];
  ASSERT_EQ(0, Lib().sslclient_getusercertinfo(s, n, i, f, e)) << LastError();
  EXPECT_EQ("C=CN, O=102, OU=1001, CN=U002", std::string(s));
  // Nineteen characters fill SSLCLIENT_DATE_SIZE once the terminator is counted.
  EXPECT_EQ(19u, std::strlen(f));
  EXPECT_EQ(19u, std::strlen(e));
  EXPECT_NEAR(static_cast<double>(P().ExpiredIssuedAt - 2 * 86400), static_cast<double>(ParseLocal(f)), 5.0) << f;
  EXPECT_NEAR(static_cast<double>(P().ExpiredIssuedAt - 86400), static_cast<double>(ParseLocal(e)), 5.0) << e;
  // The channel compares the texts with the local time as text.
  char now[32];
  const std::time_t t = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&t, &local);
  std::strftime(now, sizeof now, "%Y-%m-%d %H:%M:%S", &local);
  // Comparing the texts orders them like the times, because every field is zero-padded and they
  // run from year down to second.
  EXPECT_LT(std::string(e), std::string(now));
  EXPECT_FALSE(std::string(n).empty());
  EXPECT_EQ(std::string::npos, std::string(n).find_first_not_of("0123456789ABCDEF"));

  // Its signatures are not accepted.
  char sig[SSLCLIENT_DETACH_SIG_SIZE], cert[SSLCLIENT_CERT_SIZE], field[SSLCLIENT_FIELD_SIZE];
  // Signing with the expired certificate still works; only its verification is refused with
  // SSLCLIENT_ERR_VERIFY.
  ASSERT_EQ(0, Lib().sslclient_detachsign("x", 1, 3, sig));
  EXPECT_EQ(SSLCLIENT_ERR_VERIFY, Lib().sslclient_detachverify("x", 1, sig, static_cast<int>(std::strlen(sig)), cert, field));
}

} // namespace
