// The bank's signature on its answers, by mode, checked with OpenSSL
// against the bank's CA; and the trade-port fault that claims a signature.
#include "KyBankSim.h"
#include "KyBankSimCA.h"
#include "KyBankSimServer.h"
#include "KyEncoding.h"
#include "KyXMLDoc.h"

#include <gtest/gtest.h>

#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>

#include <unistd.h>

#include <filesystem>
#include <string>

namespace fs = std::filesystem;

namespace {

constexpr char kCorpA[] = "10000000000000000001";

struct Signer {
  EVP_PKEY* Key = nullptr;
  X509* Cert = nullptr;
};

std::string Base64(const unsigned char* aData, int aLength) {
  std::string out(4 * ((static_cast<std::size_t>(aLength) + 2) / 3) + 1, '\0');
  out.resize(static_cast<std::size_t>(EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), aData, aLength)));
  return out;
}

std::string CmsSign(const Signer& aSigner, const std::string& aSource, bool aDetached) {
  BIO* in = BIO_new_mem_buf(aSource.data(), static_cast<int>(aSource.size()));
  CMS_ContentInfo* cms = CMS_sign(aSigner.Cert, aSigner.Key, nullptr, in, CMS_BINARY | (aDetached ? CMS_DETACHED : 0u));
  BIO_free(in);
  unsigned char* der = nullptr;
  const int len = cms ? i2d_CMS_ContentInfo(cms, &der) : 0;
  CMS_ContentInfo_free(cms);
  const std::string out = Base64(der, len);
  OPENSSL_free(der);
  return out;
}

// Verifies aSignature against aCAFile; the signed content (attached) or
// aDetachedSource is checked. False when the signature does not hold.
bool CmsVerify(const std::string& aSignature, const std::string& aCAFile, const std::string* aDetachedSource,
               std::string& aContent, bool& aDetached) {
  std::string der(aSignature.size(), '\0');
  const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(der.data()),
                                reinterpret_cast<const unsigned char*>(aSignature.data()),
                                static_cast<int>(aSignature.size()));
  if (n < 0) return false;
  der.resize(static_cast<std::size_t>(n));
  const unsigned char* p = reinterpret_cast<const unsigned char*>(der.data());
  CMS_ContentInfo* cms = d2i_CMS_ContentInfo(nullptr, &p, static_cast<long>(der.size()));
  if (!cms) return false;
  aDetached = CMS_is_detached(cms) == 1;
  X509_STORE* store = X509_STORE_new();
  X509_STORE_load_file(store, aCAFile.c_str());
  BIO* in = aDetachedSource ? BIO_new_mem_buf(aDetachedSource->data(), static_cast<int>(aDetachedSource->size())) : nullptr;
  BIO* out = BIO_new(BIO_s_mem());
  const bool ok = CMS_verify(cms, nullptr, store, in, out, CMS_BINARY) == 1;
  char* data = nullptr;
  const long len = BIO_get_mem_data(out, &data);
  aContent.assign(data, static_cast<std::size_t>(len));
  BIO_free(out);
  BIO_free(in);
  X509_STORE_free(store);
  CMS_ContentInfo_free(cms);
  return ok;
}

class AnswerSign : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    dir = fs::temp_directory_path() / ("kysim_answersign_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    ca = kysim::CreateTestCA((dir / "ca").string());
    kysim::IssueUserToken(ca, {"B", kCorpA, "0001", ""}, (dir / "user.p12").string(), "pw");
    BIO* in = BIO_new_file((dir / "user.p12").c_str(), "rb");
    PKCS12* p12 = d2i_PKCS12_bio(in, nullptr);
    BIO_free(in);
    PKCS12_parse(p12, "pw", &user.Key, &user.Cert, nullptr);
    PKCS12_free(p12);
  }
  static void TearDownTestSuite() {
    EVP_PKEY_free(user.Key);
    X509_free(user.Cert);
    fs::remove_all(dir);
  }

  // A status query of the certificate service signed by user 0001 (its one
  // signed element: body "user_no").
  static std::string StatusQuery(bool aDetached) {
    const std::string signature =
        aDetached ? CmsSign(user, "0001", true) : CmsSign(user, "<SignNode>0001</SignNode>", false);
    return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?><ap><head><tr_code>586015</tr_code><vela_corp_no>") +
           kCorpA + "</vela_corp_no><user_no>0001</user_no><sign>1</sign></head><body><vela_corp_no>" + kCorpA +
           "</vela_corp_no><user_no>" + (aDetached ? "0001" : "") + "</user_no><signdata>" + signature +
           "</signdata></body></ap>";
  }

  static std::string Ask(kysim::AnswerSignMode aMode, bool aDetachedRequest) {
    static int n = 0;
    kysim::BankOptions options;
    options.DataDir = (dir / ("bank" + std::to_string(++n))).string();
    options.PasswordIterations = 1000;
    options.SignatureCAFile = ca.CertFile;
    options.CAKeyFile = ca.KeyFile;
    options.AnswerSigning = aMode;
    kysim::Bank bank(options);
    return bank.HandleCertService(StatusQuery(aDetachedRequest));
  }

  static inline fs::path dir;
  static inline kysim::CAFiles ca;
  static inline Signer user;
};

// The answer's "SignVerify" elements of 586015: head "succ_flag", body "stat".
TEST_F(AnswerSign, ModesAndTheSignatureTheyGive) {
  using Mode = kysim::AnswerSignMode;
  const struct {
    const char* Name;
    Mode SignMode;
    bool DetachedRequest;
    bool Signed, Detached;
  } cases[] = {
      {"auto, attached request", Mode::Auto, false, true, false},
      {"auto, detached request", Mode::Auto, true, true, true},
      {"detached only, attached request", Mode::DetachedOnly, false, true, true},
      {"off", Mode::Off, false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TKyXMLDoc answer(Ask(c.SignMode, c.DetachedRequest));
    EXPECT_EQ("0000", answer.GetChildNodeText("head", "ret_code")) << answer.GetXMLText();
    const std::string signature = answer.GetChildNodeText("body", "signdata");
    if (!c.Signed) {
      EXPECT_EQ("0", answer.GetChildNodeText("head", "sign"));
      EXPECT_FALSE(answer.ChildNodeIsExists("body", "signdata"));
      EXPECT_EQ("0", answer.GetChildNodeText("body", "stat"));
      continue;
    }
    EXPECT_EQ("1", answer.GetChildNodeText("head", "sign"));
    std::string content;
    bool detached = false;
    if (c.Detached) {
      // Covers the texts as they travel.
      EXPECT_EQ("0", answer.GetChildNodeText("head", "succ_flag"));
      const std::string source = "00";
      ASSERT_TRUE(CmsVerify(signature, ca.CertFile, &source, content, detached));
      EXPECT_TRUE(detached);
      const std::string changed = "01";
      EXPECT_FALSE(CmsVerify(signature, ca.CertFile, &changed, content, detached));
    } else {
      // The values travel inside the signature only.
      EXPECT_EQ("", answer.GetChildNodeText("head", "succ_flag"));
      EXPECT_EQ("", answer.GetChildNodeText("body", "stat"));
      ASSERT_TRUE(CmsVerify(signature, ca.CertFile, nullptr, content, detached));
      EXPECT_FALSE(detached);
      EXPECT_EQ("<SignNode>0</SignNode><SignNode>0</SignNode>", content);
    }
  }
}

TEST(FaultPlanTest, EmptySignData) {
  EXPECT_EQ(kysim::FaultKind::EmptySignData, kysim::ParseFaultPlan("empty-signdata").Kind);
  const kysim::FaultPlan twice = kysim::ParseFaultPlan("empty-signdata,times=2");
  EXPECT_EQ(kysim::FaultKind::EmptySignData, twice.Kind);
  EXPECT_EQ(2, twice.Times);
  EXPECT_THROW(kysim::ParseFaultPlan("empty-signdata=1"), std::invalid_argument);
}

} // namespace
