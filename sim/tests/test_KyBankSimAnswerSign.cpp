// The bank's signature on its answers, by mode, checked with OpenSSL
// against the bank's CA; and the trade-port fault that claims a signature.
#include "KyBankSim.h"
#include "KyBankSimCA.h"
#include "KyBankSimServer.h"
#include "KyBankSimTestSupport.h"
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

using namespace kytest;

constexpr char kCorpA[] = "10000000000000000001";

class AnswerSign : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    // The process id in the directory name keeps concurrent runs of this suite on one host apart,
    // and remove_all clears anything left by an earlier run that had the same id.
    dir = fs::temp_directory_path() / ("kysim_answersign_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    ca = kysim::CreateTestCA((dir / "ca").string());
    // Issues user 0001 of kCorpA a PKCS#12 token under the password "pw". Every test in the suite
    // shares the signer loaded from it, and only TearDownTestSuite frees it.
    kysim::IssueUserToken(ca, {"B", kCorpA, "0001", ""}, (dir / "user.p12").string(), "pw");
    user = LoadSigner((dir / "user.p12").string(), "pw");
  }
  static void TearDownTestSuite() {
    // Releases the shared signer before the directory holding the CA and the banks' data is
    // deleted.
    FreeSigner(user);
    fs::remove_all(dir);
  }

  // A status query of the certificate service signed by user 0001 (its one
  // signed element: body "user_no").
  static std::string StatusQuery(bool aDetached) {
    // A detached request signs the bare text "0001" and also carries it in body user_no, so the
    // bank can rebuild the signed content. An attached request wraps it as a SignNode inside the
    // signature and leaves body user_no empty, so the value reaches the bank only through the
    // signature.
    const std::string signature =
        aDetached ? CmsSign(user, "0001", true) : CmsSign(user, "<SignNode>0001</SignNode>", false);
    return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?><ap><head><tr_code>586015</tr_code><vela_corp_no>") +
           kCorpA + "</vela_corp_no><user_no>0001</user_no><sign>1</sign></head><body><vela_corp_no>" + kCorpA +
           "</vela_corp_no><user_no>" + (aDetached ? "0001" : "") + "</user_no><signdata>" + signature +
           "</signdata></body></ap>";
  }

  static std::string Ask(kysim::AnswerSignMode aMode, bool aDetachedRequest) {
    // The counter is static, so each call gets a new data directory (bank1, bank2, ...) and a bank
    // with no state left from earlier cases.
    static int n = 0;
    kysim::BankOptions options;
    options.DataDir = (dir / ("bank" + std::to_string(++n))).string();
    options.PasswordIterations = 1000;
    options.SignatureCAFile = ca.CertFile;
    options.CAKeyFile = ca.KeyFile;
    // Only this option differs between cases, so it alone decides whether the answer is signed and
    // whether the signature is attached.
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
    // An unsigned answer still carries stat in plain text, with head sign "0" and no signdata
    // element.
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
      // The detached content is the texts of the SignVerify elements joined in order: succ_flag
      // "0" then stat "0" gives "00". Verifying against "01" must fail, which shows that the
      // signature covers those values.
      const std::string source = "00";
      ASSERT_TRUE(CmsVerify(signature, ca.CertFile, &source, content, &detached));
      EXPECT_TRUE(detached);
      const std::string changed = "01";
      EXPECT_FALSE(CmsVerify(signature, ca.CertFile, &changed, content, &detached));
    } else {
      // The values travel inside the signature only.
      EXPECT_EQ("", answer.GetChildNodeText("head", "succ_flag"));
      EXPECT_EQ("", answer.GetChildNodeText("body", "stat"));
      ASSERT_TRUE(CmsVerify(signature, ca.CertFile, nullptr, content, &detached));
      EXPECT_FALSE(detached);
      // Both values appear as SignNode elements in the same order as the SignVerify elements,
      // while the plain elements stay empty.
      EXPECT_EQ("<SignNode>0</SignNode><SignNode>0</SignNode>", content);
    }
  }
}

TEST(FaultPlanTest, EmptySignData) {
  // A plan is a fault kind, optionally followed by ",times=N". A value joined to the kind with "="
  // is refused with invalid_argument.
  EXPECT_EQ(kysim::FaultKind::EmptySignData, kysim::ParseFaultPlan("empty-signdata").Kind);
  const kysim::FaultPlan twice = kysim::ParseFaultPlan("empty-signdata,times=2");
  EXPECT_EQ(kysim::FaultKind::EmptySignData, twice.Kind);
  EXPECT_EQ(2, twice.Times);
  EXPECT_THROW(kysim::ParseFaultPlan("empty-signdata=1"), std::invalid_argument);
}

} // namespace
