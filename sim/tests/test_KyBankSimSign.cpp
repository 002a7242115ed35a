// The bank's check of signed requests: signatures made here with
// certificates of the bank's CA and of a stranger's CA, attached and
// detached, over the elements the signing rules name.
#include "KyBankSimCA.h"
#include "KyBankSimSign.h"
#include "KyBankSimTestSupport.h"
#include "KyEncoding.h"
#include "KyXMLDoc.h"

#include <gtest/gtest.h>

#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/evp.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>

#include <unistd.h>

#include <filesystem>
#include <stdexcept>
#include <string>

namespace fs = std::filesystem;

namespace {

using namespace kytest;

// Builds the request the way a client sends it, with sign set to 1 in the head. Empty aAcno and
// aCur stand for elements the client emptied because their values travel inside an attached
// signature. aSignData is the signature text carried in signdata.
std::string Request(const std::string& aTrCode, const std::string& aAcno, const std::string& aCur,
                    const std::string& aSignData) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><ap><head><tr_code>" + aTrCode +
         "</tr_code><sign>1</sign></head><body><acno>" + aAcno + "</acno><cur_code>" + aCur +
         "</cur_code><signdata>" + aSignData + "</signdata></body></ap>";
}

class BankSign : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    // The directory is keyed by process id, and anything left there by an earlier run with the
    // same id is removed first, so CreateTestCA starts from an empty directory.
    dir = fs::temp_directory_path() / ("kysim_sign_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    bank = kysim::CreateTestCA((dir / "bank").string());
    const kysim::CAFiles stranger = kysim::CreateTestCA((dir / "stranger").string(), "Stranger CA");
    // Both tokens get the same user fields but come from different CAs. The stranger's token has
    // an empty name. Only the bank's CA is later passed to VerifySignedRequest through
    // bank.CertFile.
    kysim::IssueUserToken(bank, {"B", "10000000000000000001", "0001", "张三"}, (dir / "user.p12").string(), "pw");
    kysim::IssueUserToken(stranger, {"B", "10000000000000000001", "0001", ""}, (dir / "other.p12").string(), "pw");
    user = LoadSigner((dir / "user.p12").string(), "pw");
    other = LoadSigner((dir / "other.p12").string(), "pw");
  }
  static void TearDownTestSuite() {
    for (Signer* s : {&user, &other}) FreeSigner(*s);
    fs::remove_all(dir);
  }
  static inline fs::path dir;
  static inline kysim::CAFiles bank;
  static inline Signer user, other;
};

// For an attached signature, the values are written back into acno and cur_code in SignNode order.
// The &lt; entity comes back as '<', and the GB18030 text compares equal to the UTF-8 literal.
// sign drops to 0 and signdata is removed.
TEST_F(BankSign, AttachedValuesAreRestored) {
  // The client empties the signed elements and sends their values inside
  // the signature, as GB18030.
  const std::string source = ky::ToGB18030("<SignNode>310001&lt;甲</SignNode><SignNode>01</SignNode>");
  const std::string out =
      kysim::VerifySignedRequest(Request("200014", "", "", CmsSign(user, source, false)), bank.CertFile);
  TKyXMLDoc doc(out);
  EXPECT_EQ("310001<甲", doc.GetChildNodeText("body", "acno"));
  EXPECT_EQ("01", doc.GetChildNodeText("body", "cur_code"));
  EXPECT_EQ("0", doc.GetChildNodeText("head", "sign"));
  EXPECT_FALSE(doc.GetChildNode("body", "signdata"));
}

TEST_F(BankSign, DetachedCoversTheNamedElements) {
  // The detached content "31000101" is acno "310001" followed by cur_code "01". Verification
  // passes only while the request holds exactly those values, so acno 310002 makes it throw.
  const std::string signature = CmsSign(user, "31000101", true);
  TKyXMLDoc doc(kysim::VerifySignedRequest(Request("200014", "310001", "01", signature), bank.CertFile));
  EXPECT_EQ("310001", doc.GetChildNodeText("body", "acno"));
  // A value changed after signing.
  EXPECT_THROW(kysim::VerifySignedRequest(Request("200014", "310002", "01", signature), bank.CertFile),
               std::runtime_error);
}

TEST_F(BankSign, Refusals) {
  const std::string good = ky::ToGB18030("<SignNode>310001</SignNode><SignNode>01</SignNode>");
  // Every case must throw std::runtime_error. The cases are: a signer from the stranger's CA, one
  // SignNode where trade 200014 needs two, a trade code with no signing rule, an empty signature,
  // text that is not Base64, and valid Base64 that is not CMS.
  const struct {
    const char* Name;
    std::string Request;
  } cases[] = {
      {"stranger's CA", Request("200014", "", "", CmsSign(other, good, false))},
      {"fewer values than rules", Request("200014", "", "", CmsSign(user, "<SignNode>310001</SignNode>", false))},
      {"trade without rule", Request("200002", "", "", CmsSign(user, good, false))},
      {"empty signature", Request("200014", "", "", "")},
      {"not Base64", Request("200014", "", "", "%%%%")},
      {"not CMS", Request("200014", "", "", "QUJDRA==")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_THROW(kysim::VerifySignedRequest(c.Request, bank.CertFile), std::runtime_error);
  }
}

} // namespace
