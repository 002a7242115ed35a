// The second BiSafe channel over the vendor library stand-ins: the key list
// with serial numbers and display names, the PIN change and the
// certificate update on a soft USB key, with certificates of a test CA.
#include "KyBankSimCA.h"
#include "KyBiSafeIIInterface.h"
#include "KyCommTestSupport.h"
#include "KySecurityInterface.h"
#include "KyUserConfig.h"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <fstream>
#include <string>

// The stand-in keeps its state in a heap object per load of the library
// (see test_KyBiSafe).
extern "C" const char* __lsan_default_suppressions() { return "leak:TKyBiSafe::BiSafe_Initialize\n"; }

namespace {

using namespace kytest;

constexpr const char* kPin = "8888";

const kysim::CAFiles& CA() {
  static const kysim::CAFiles ca = [] {
    const fs::path d = fs::temp_directory_path() / ("kybisafe2_ca_" + std::to_string(::getpid()));
    fs::remove_all(d);
    fs::create_directories(d);
    return kysim::CreateTestCA(d.string());
  }();
  return ca;
}

std::string ReadAll(const fs::path& aFile) {
  std::ifstream in(aFile, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The bank's CA answering a certificate request: a certificate for the
// request's subject and key, valid for a year, and its serial number.
std::string IssueFromRequest(const std::string& aRequestPem, std::string& aSerialHex) {
  BIO* in = BIO_new_mem_buf(aRequestPem.data(), static_cast<int>(aRequestPem.size()));
  X509_REQ* req = PEM_read_bio_X509_REQ(in, nullptr, nullptr, nullptr);
  BIO_free(in);
  if (!req) return "";
  BIO* kb = BIO_new_file(CA().KeyFile.c_str(), "rb");
  EVP_PKEY* caKey = PEM_read_bio_PrivateKey(kb, nullptr, nullptr, nullptr);
  BIO_free(kb);
  BIO* cb = BIO_new_file(CA().CertFile.c_str(), "rb");
  X509* caCert = PEM_read_bio_X509(cb, nullptr, nullptr, nullptr);
  BIO_free(cb);
  EVP_PKEY* pub = X509_REQ_get_pubkey(req);
  X509* cert = X509_new();
  BIGNUM* bn = BN_new();
  BN_rand(bn, 64, 0, 0);
  BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert));
  char* hex = BN_bn2hex(bn);
  aSerialHex = hex;
  OPENSSL_free(hex);
  BN_free(bn);
  X509_set_version(cert, 2);
  X509_set_issuer_name(cert, X509_get_subject_name(caCert));
  X509_set_subject_name(cert, X509_REQ_get_subject_name(req));
  X509_set_pubkey(cert, pub);
  X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert), 365L * 86400);
  std::string pem;
  if (X509_REQ_verify(req, pub) == 1 && X509_sign(cert, caKey, EVP_sha256()) > 0) {
    BIO* out = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(out, cert);
    char* data = nullptr;
    const long n = BIO_get_mem_data(out, &data);
    pem.assign(data, static_cast<std::size_t>(n));
    BIO_free(out);
  }
  X509_free(cert);
  EVP_PKEY_free(pub);
  X509_free(caCert);
  EVP_PKEY_free(caKey);
  X509_REQ_free(req);
  return pem;
}

class BiSafeIITest : public CommDirTest {
protected:
  void SetUp() override {
    CommDirTest::SetUp();
    tokens = dir / "tokens";
    ::setenv("KY_BISAFE_TOKENS", tokens.c_str(), 1);
    const fs::path bisafe = dir / "Security/BiSafe";
    fs::create_directories(bisafe);
    fs::copy_file(KY_SSLCLIENT_SO, bisafe / "sslclient.so");
    fs::copy_file(KY_KEYCHECK_SO, bisafe / "keycheck.so");
    InstallSecureChannel(3, 1, KY_SECUCERT_SO, CA().CertFile);
  }

  void TearDown() override {
    try {
      std::string msg, detail;
      KySecurity()->Finalize(msg, detail);
    } catch (...) {
    }
    KySecurityFree();
    ::unsetenv("KY_BISAFE_TOKENS");
    CommDirTest::TearDown();
  }

  // A soft key as the vendor's keys are: the key and certificate under the
  // PIN, and the public copy of the certificate readable without it.
  void MakeKey(int aIndex, const std::string& aName, const std::string& aSerial, const kysim::UserCertOptions& aUser) {
    const fs::path d = tokens / std::to_string(aIndex);
    fs::create_directories(d);
    WriteFile(d / "name", aName);
    WriteFile(d / "serial", aSerial);
    kysim::IssueUserToken(CA(), aUser, (d / "token.p12").string(), kPin,
                          aUser.KeyOnly ? std::string() : (d / "cert.pem").string());
  }

  TTokenInfoList List() {
    std::string msg, detail;
    TTokenInfoList list;
    EXPECT_EQ(0, KySecurity()->GetTokenInfo(list, msg, detail)) << msg << " " << detail;
    return list;
  }

  void Login(const TTokenInfo& aToken, const std::string& aPin = kPin) {
    TKySecurity* s = KySecurity();
    std::string msg, detail;
    s->SetCertPassword(aPin);
    ASSERT_EQ(0, s->ImportCertInfo(aToken, msg, detail)) << msg << " " << detail;
    ASSERT_EQ(0, s->GetUserCertInfo(msg, detail)) << msg << " " << detail;
  }

  fs::path tokens;
};

TEST_F(BiSafeIITest, TokenListShowsSerialNumbersAndWhoseKeyItIs) {
  TKyUserConfig settings;
  settings.SetUserName("张三");
  std::string err;
  ASSERT_EQ(0, settings.SaveToFile("", "C001", "U01", err)) << err;

  MakeKey(1, "张三的Key", "SN001", {"B001", "C001", "U01", "张三"});
  MakeKey(2, "李四的Key", "SN002", {"B001", "C002", "U02", ""});
  MakeKey(3, "他行Key", "SN003", {"B999", "C003", "U03", ""});
  MakeKey(4, "空Key", "SN004", {"B001", "C004", "U04", "", -3600, 86400, true});

  TKySecurity* s = KySecurity();
  ASSERT_NE(nullptr, dynamic_cast<TKyBiSafeII*>(s));
  std::string msg, detail;
  ASSERT_EQ(0, s->Initialize(msg, detail)) << msg << " " << detail;

  struct Expect {
    int Index;
    const char *Name, *Label, *Serial;
  };
  auto check = [](const TTokenInfoList& aList, std::initializer_list<Expect> aWant) {
    ASSERT_EQ(aWant.size(), aList.size());
    std::size_t i = 0;
    for (const Expect& e : aWant) {
      SCOPED_TRACE(e.Name);
      EXPECT_EQ(e.Index, aList[i].TokenIndex);
      EXPECT_EQ(e.Name, aList[i].TokenName);
      EXPECT_EQ(e.Label, aList[i].TokenLabel);
      EXPECT_EQ(e.Serial, aList[i].KeySerialNo);
      ++i;
    }
  };
  // A key without a certificate (half-way through an update) keeps its name.
  check(List(), {{1, "张三的Key", "C001-U01(张三)", "SN001"},
                 {2, "李四的Key", "C002-U02", "SN002"},
                 {3, "他行Key", "C003-U03", "SN003"},
                 {4, "空Key", "空Key", "SN004"}});

  // Only the configured bank's keys.
  config->SetSecuCertIssueOrgan("B001");
  const TTokenInfoList list = List();
  check(list, {{1, "张三的Key", "C001-U01(张三)", "SN001"}, {2, "李四的Key", "C002-U02", "SN002"}});

  // The listing lets its modules go; the chosen key is opened as usual, and
  // listing again while it is in use leaves it usable.
  Login(list[1]);
  EXPECT_EQ("C002", s->UserCertInfo().CorpCode);
  EXPECT_EQ(2u, List().size());
  ASSERT_EQ(0, s->GetUserCertInfo(msg, detail)) << msg << " " << detail;

  // A key whose certificate the plug-in cannot read stops the list.
  fs::remove(dir / "Plugin/KySecuCert.so");
  TTokenInfoList none;
  EXPECT_EQ(-1, s->GetTokenInfo(none, msg, detail));
  EXPECT_EQ("加载用户证书插件出错！", msg);
  EXPECT_TRUE(none.empty());
}

TEST_F(BiSafeIITest, PinChangeThenLoginWithTheNewPin) {
  MakeKey(1, "张三的Key", "SN001", {"B001", "C001", "U01", "张三"});
  MakeKey(2, "李四的Key", "SN002", {"B001", "C002", "U02", ""});
  TKySecurity* s = KySecurity();
  std::string msg, detail;
  ASSERT_EQ(0, s->Initialize(msg, detail)) << msg;
  const TTokenInfoList list = List();
  ASSERT_EQ(2u, list.size());
  const std::string before = ReadAll(tokens / "1/token.p12");

  EXPECT_EQ(-1, s->ChangeTokenPIN(list[0], "0000", "1357", msg, detail));
  EXPECT_EQ("修改USBKey令牌密码出错！", msg);
  EXPECT_EQ(0u, detail.rfind("修改USBKey令牌密码出错, 返回值: ", 0)) << detail;
  EXPECT_EQ(-1, s->ChangeTokenPIN(list[0], kPin, "", msg, detail));
  EXPECT_EQ("修改USBKey令牌密码出错！", msg);
  EXPECT_EQ(before, ReadAll(tokens / "1/token.p12"));

  ASSERT_EQ(0, s->ChangeTokenPIN(list[0], kPin, "1357", msg, detail)) << msg << " " << detail;
  EXPECT_FALSE(fs::exists(tokens / "1/token.p12.tmp"));
  ASSERT_EQ(0, s->Finalize(msg, detail)) << msg;
  ASSERT_EQ(0, s->Initialize(msg, detail)) << msg;
  s->SetCertPassword(kPin);
  EXPECT_EQ(-1, s->ImportCertInfo(list[0], msg, detail));
  EXPECT_EQ("校验USBKey令牌模块出错，请检查USBKey密码是否输入正确！", msg);
  Login(list[0], "1357");
  EXPECT_EQ("U01", s->UserCertInfo().UserCode);

  // The key in use: the channel's own key operations follow the new PIN.
  ASSERT_EQ(0, s->ChangeTokenPIN(list[0], "1357", "2468", msg, detail)) << msg << " " << detail;
  EXPECT_EQ("2468", s->GetCertPassword());
  EXPECT_EQ(0, s->ClearTokenData(msg, detail)) << msg << " " << detail;
  // The other key is untouched.
  Login(list[1]);
}

TEST_F(BiSafeIITest, CertificateUpdateOnTheKey) {
  MakeKey(1, "张三的Key", "SN001", {"B001", "C001", "U01", "张三"});
  MakeKey(2, "李四的Key", "SN002", {"B001", "C002", "U02", ""});
  TKySecurity* s = KySecurity();
  std::string msg, detail;
  ASSERT_EQ(0, s->Initialize(msg, detail)) << msg;
  const TTokenInfoList list = List();
  ASSERT_EQ(2u, list.size());
  Login(list[0]);
  const std::string oldSerial = s->UserCertInfo().SerialNo;
  const std::string subject = s->UserCertInfo().Subject;

  std::string request;
  ASSERT_EQ(0, s->GetCertReqData(request, msg, detail)) << msg << " " << detail;
  EXPECT_EQ(0u, request.rfind("-----BEGIN CERTIFICATE REQUEST-----", 0)) << request;
  EXPECT_FALSE(fs::exists(tokens / "1/cert.pem")); // the old certificate left the key

  std::string newSerial;
  const std::string cert = IssueFromRequest(request, newSerial);
  ASSERT_FALSE(cert.empty());

  // Another key's certificate does not belong to this key's new key pair.
  EXPECT_EQ(-1, s->WriteUserCert(ReadAll(tokens / "2/cert.pem"), msg, detail));
  EXPECT_EQ("写用户证书数据出错！", msg);
  EXPECT_EQ(0u, detail.rfind("写用户证书出错, 返回值: ", 0)) << detail;
  EXPECT_EQ(-1, s->WriteUserCert("not a certificate", msg, detail));
  EXPECT_EQ("写用户证书数据出错！", msg);

  ASSERT_EQ(0, s->WriteUserCert(cert, msg, detail)) << msg << " " << detail;
  ASSERT_EQ(0, s->GetUserCertInfo(msg, detail)) << msg << " " << detail;
  EXPECT_EQ(newSerial, s->UserCertInfo().SerialNo);
  EXPECT_NE(oldSerial, newSerial);
  EXPECT_EQ(subject, s->UserCertInfo().Subject);
  EXPECT_EQ("C001", s->UserCertInfo().CorpCode);

  // It stays on the key: the next login reads it, and the list shows it.
  ASSERT_EQ(0, s->Finalize(msg, detail)) << msg;
  ASSERT_EQ(0, s->Initialize(msg, detail)) << msg;
  EXPECT_EQ("C001-U01", List()[0].TokenLabel);
  Login(list[0]);
  EXPECT_EQ(newSerial, s->UserCertInfo().SerialNo);
}

TEST_F(BiSafeIITest, KeyOperationsFailWithTheirMessages) {
  MakeKey(1, "张三的Key", "SN001", {"B001", "C001", "U01", "张三"});
  TKySecurity* s = KySecurity();
  std::string msg, detail, request;
  ASSERT_EQ(0, s->Initialize(msg, detail)) << msg;
  const TTokenInfoList list = List();
  ASSERT_EQ(1u, list.size());
  // No key in use yet: no module to work on.
  EXPECT_EQ(-1, s->ClearTokenData(msg, detail));
  EXPECT_EQ("清除USBKey令牌证书数据出错！", msg);
  EXPECT_EQ(-1, s->GetCertReqData(request, msg, detail));
  EXPECT_EQ("生成证书更新请求出错！", msg);
  EXPECT_TRUE(request.empty());
  EXPECT_EQ(-1, s->WriteUserCert("x", msg, detail));
  EXPECT_EQ("写用户证书数据出错！", msg);

  // The key pulled out while in use.
  Login(list[0]);
  fs::remove_all(tokens / "1");
  EXPECT_EQ(-1, s->GetCertReqData(request, msg, detail));
  EXPECT_EQ("清除USBKey令牌证书数据出错！", msg);
  EXPECT_EQ(-1, s->ChangeTokenPIN(list[0], kPin, "1357", msg, detail));
  EXPECT_EQ("修改USBKey令牌密码出错！", msg);
}

} // namespace
