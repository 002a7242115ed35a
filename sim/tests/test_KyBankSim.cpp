// The bank's trade handlers, called with request documents as the client
// builds them, over a fresh state directory per test.
#include "KyBankSim.h"
#include "KyUserEncryptRule.h"

#include "KyArchive.h"
#include "KyEncoding.h"
#include "KyEncryption.h"
#include "KyFileIO.h"
#include "KyGlobalVariable.h"
#include "KySecretSettings.h"
#include "KyShareUnit.h"
#include "KyStrQuery.h"
#include "KySysConfig.h"
#include "KyXMLDoc.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using kysim::Bank;
using kysim::BankOptions;
namespace seed = kysim::seed;

namespace {

// The password every seeded user gets when Open keeps its default seed password; a bank seeded
// with another one refuses it with ret_code "0009", as the seed test shows.
constexpr char kPassword[] = "Ky123456";
// The accounting date handed to the bank; login and probe answers echo it as tr_acdt, and Request
// writes the same date literally into tr_acdt and req_no.
constexpr char kAcdt[] = "20260315";

// mkdtemp replaces the trailing XXXXXX inside the string's own buffer, so the returned path is the
// directory it actually created; failure throws rather than handing back a template that names
// nothing.
fs::path NewTempDir(const std::string& aTag) {
  std::string pattern = (fs::temp_directory_path() / ("kybanksim_" + aTag + "_XXXXXX")).string();
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp");
  return pattern;
}

// The head and body of an answer flattened to name/text maps; a repeated element name keeps the
// last text. Ok() uses at(), so an answer without succ_flag throws instead of passing.
struct Answer {
  std::map<std::string, std::string> Head;
  std::map<std::string, std::string> Body;
  bool Ok() const { return Head.at("succ_flag") == "0"; }
  // H and B give "<missing>" for an absent field, so an expectation on it fails and shows that
  // word instead of throwing or matching an empty value.
  std::string H(const std::string& aName) const { return Head.count(aName) ? Head.at(aName) : "<missing>"; }
  std::string B(const std::string& aName) const { return Body.count(aName) ? Body.at(aName) : "<missing>"; }
};

// Only direct element children of head and body are read; text and other node kinds beside them
// are skipped by the type test.
Answer Parse(const std::string& aText) {
  TKyXMLDoc doc(aText);
  Answer a;
  for (const char* part : {"head", "body"}) {
    auto& target = std::string(part) == "head" ? a.Head : a.Body;
    for (TKyXMLNode c = doc.GetPathNode(part).first_child(); c; c = c.next_sibling())
      if (c.type() == pugi::node_element) target[c.name()] = ky::NodeText(c);
  }
  return a;
}

// Each test gets its own temporary root, and SetUp opens the bank over the "data" directory below
// it, so no state passes between tests.
class BankTest : public ::testing::Test {
protected:
  void SetUp() override { Open(); }

  // The bank is destroyed before its directory is removed; the error_code overload keeps a failed
  // removal from throwing inside TearDown.
  void TearDown() override {
    FBank.reset();
    std::error_code ec;
    fs::remove_all(FRoot, ec);
  }

  // The bank of state directory aName (seeded with aSeedPassword when new).
  void Open(std::int64_t aThreshold = 64 * 1024, const std::string& aName = "data",
            const std::string& aSeedPassword = kPassword) {
    // The root is made only on the first call, so a later Open with the same aName reopens the
    // same state directory; this is how tests check that locks, login records and keys survive a
    // restart.
    if (FRoot.empty()) FRoot = NewTempDir("bank");
    // The previous bank is destroyed before the new one is built, so two banks never hold the same
    // directory at once.
    FBank.reset();
    BankOptions o;
    o.DataDir = (FRoot / aName).string();
    o.AccountingDate = kAcdt;
    o.PasswordIterations = 1000;
    // The size above which answers carry their table as a file instead of inline;
    // LargeTablesGoByFile opens with 10 so that every table counts as large.
    o.FileThreshold = aThreshold;
    o.SeedPassword = aSeedPassword;
    FBank = std::make_unique<Bank>(o);
    // A client installation whose public key file is this bank's.
    kysim::InstallOptions install;
    // The installation's home is named after the state directory, so a bank opened over "random"
    // does not share its public key file with the one over "data".
    install.Home = (FRoot / (aName + "_home")).string();
    FBank->WriteInstallation(install);
    // Set after WriteInstallation so that KyRSAEncryptString finds this bank's public key; any
    // block made before an Open would be under the previous bank's key.
    gAppPath = install.Home + "/";
  }

  // The password block as the console builds it: the plug-in's transform,
  // then the RSA block under the installation's public key.
  static std::string Block(const std::string& aUser, const std::string& aPassword) {
    // EXPECT rather than ASSERT, since ASSERT cannot return a value; on failure the test goes on
    // with whatever hex holds, and the bank's refusal shows up in a later expectation.
    std::string transformed, reason, hex;
    EXPECT_TRUE(ky::UserPassTransform(aUser, aPassword, transformed, reason)) << reason;
    EXPECT_TRUE(KyRSAEncryptString(transformed, hex, &reason)) << reason;
    return hex;
  }

  // Builds the ap/head/body document with the head fields in a fixed order; req_no is the user
  // code followed by a fixed time, so for user "0001" it is "000120260315101010123", which the
  // probe test reads back.
  static std::string Request(const std::string& aTrCode, const std::string& aCorp, const std::string& aUser,
                             const std::vector<std::pair<std::string, std::string>>& aBody = {}) {
    TKyXMLDoc doc("", "ap");
    doc.AppendChildNode("", "head", "");
    const std::vector<std::pair<std::string, std::string>> head = {
        {"tr_code", aTrCode}, {"org_code", "0101"}, {"vela_corp_no", aCorp}, {"user_no", aUser},
        {"serial_no", ""}, {"req_no", aUser + "20260315101010123"}, {"tr_acdt", "20260315"},
        {"tr_time", "101010"}, {"channel", "1"}, {"sign", "0"}, {"file_flag", "0"}, {"reserved", ""}};
    for (const auto& [n, v] : head) doc.AppendChildNode("head", n, v);
    doc.AppendChildNode("", "body", "");
    for (const auto& [n, v] : aBody) doc.AppendChildNode("body", n, v);
    return doc.GetXMLText();
  }

  Answer Send(const std::string& aTrCode, const std::string& aCorp, const std::string& aUser,
              const std::vector<std::pair<std::string, std::string>>& aBody = {}) {
    // Goes straight to Handle, with no network, and parses whatever text comes back.
    return Parse(FBank->Handle(Request(aTrCode, aCorp, aUser, aBody)));
  }

  // A login with the full body the console sends; only passwd varies with the arguments, the
  // others are fixed values.
  Answer Login(const std::string& aCorp, const std::string& aUser, const std::string& aPassword = kPassword) {
    return Send("190001", aCorp, aUser,
                {{"passwd", Block(aUser, aPassword)}, {"msg_ip", ""}, {"msg_port", ""}, {"key_serial_no", ""},
                 {"cpu_serial_no", "X"}, {"app_version", "1.0.0"}, {"login_flag", "0"}, {"WAN_IP", ""}});
  }

  // Trade 200014; empty account, currency and corporation filters ask for everything the sender
  // may see, which for corporation A's user 0001 is seven accounts.
  Answer QueryAccounts(const std::string& aCorp, const std::string& aUser, const std::string& aAcno = "",
                       const std::string& aCur = "", const std::string& aCorpList = "") {
    return Send("200014", aCorp, aUser,
                {{"corp_list", aCorpList}, {"acno", aAcno}, {"acname", ""}, {"cur_code", aCur}, {"op_flag", "1"}});
  }

  // The answer's table, inline or from the file area.
  TKyStrQuery TableOf(const Answer& aAnswer, const std::string& aCorp) {
    TKyStrQuery q;
    // stoi throws if field_num or record_num is absent, because B then returns "<missing>"; a
    // refused answer therefore ends the test here.
    const int fields = std::stoi(aAnswer.B("field_num"));
    const int records = std::stoi(aAnswer.B("record_num"));
    // file_flag "1" means the table was written under FileRoot/aCorp/file_name; aCorp must be the
    // corporation the bank wrote it for, which is the sender's.
    if (aAnswer.H("file_flag") == "1") {
      const fs::path file = fs::path(FBank->FileRoot()) / aCorp / aAnswer.B("file_name");
      EXPECT_TRUE(fs::exists(file)) << file;
      // The field and record counts come from the answer here; LargeTablesGoByFile also reads the
      // same file with 0, 0 to take them from its header.
      q.LoadFromFile(file.string(), fields, records);
    } else {
      q.LoadFromString(aAnswer.B("serial_record"), fields, records);
    }
    return q;
  }

  fs::path FRoot;
  std::unique_ptr<Bank> FBank;
};

// --- login ------------------------------------------------------------------

TEST_F(BankTest, LoginAcceptedForEachUserKindWithEveryField) {
  struct Case {
    const char* Corp;
    const char* User;
    const char* Kind;
    const char* Privilege;
    const char* CheckMode;
    const char* OrgCode;
    const char* CorpName;
  };
  // Users 0001, 0002 and 0003 of corporation A are the entry clerk, the reviewer and the approver
  // (user_kind 0, 1, 2); the no-check user differs from 0001 only in check_mode and privilege.
  const Case cases[] = {
      {seed::kCorpA, "0001", "0", "1", "0", "0101", "上海甲实业有限公司"},
      {seed::kCorpA, "0002", "1", "0", "0", "0101", "上海甲实业有限公司"},
      {seed::kCorpA, "0003", "2", "0", "0", "0101", "上海甲实业有限公司"},
      {seed::kCorpA, seed::kNoCheckUser, "0", "0", "1", "0101", "上海甲实业有限公司"},
      {seed::kCorpB, "0001", "0", "1", "0", "0102", "北京乙贸易有限公司"},
      {seed::kBankCorpCode, seed::kBankUser, "2", "1", "0", "0100", "模拟银行"},
  };
  // All cases share one fresh bank, so each login here is that user's first, which is why
  // last_logintime must be empty.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.Corp) + "/" + c.User);
    const Answer a = Login(c.Corp, c.User);
    ASSERT_TRUE(a.Ok()) << a.H("ret_info") << " " << a.H("ext_info");
    EXPECT_EQ(a.H("ret_code"), "0000");
    EXPECT_EQ(a.H("tr_code"), "190001");
    EXPECT_EQ(a.H("user_no"), c.User);
    EXPECT_EQ(a.H("org_code"), c.OrgCode);
    EXPECT_EQ(a.H("file_flag"), "0");
    for (const char* field : {"org_name", "org_grade", "user_name", "ret_msg", "last_logintime"})
      EXPECT_TRUE(a.Body.count(field)) << field;
    EXPECT_FALSE(a.B("org_name").empty());
    EXPECT_EQ(a.B("corp_cn_name"), c.CorpName);
    EXPECT_FALSE(a.B("user_name").empty());
    EXPECT_EQ(a.B("user_kind"), c.Kind);
    EXPECT_EQ(a.B("privilege_flag"), c.Privilege);
    EXPECT_EQ(a.B("check_mode"), c.CheckMode);
    EXPECT_EQ(a.B("tr_acdt"), kAcdt);
    EXPECT_EQ(a.B("last_logintime"), ""); // never logged in before
    EXPECT_TRUE(FBank->IsLoggedIn(c.Corp, c.User));
  }
  // The second login reports when the first one was.
  const Answer again = Login(seed::kCorpA, "0001");
  ASSERT_TRUE(again.Ok());
  EXPECT_EQ(again.B("last_logintime").size(), 14u);
}

// After a correct login the count of remaining attempts starts at five: wrong, wrong, wrong,
// wrong, wrong give "4", "3", "2", "1", "0", and at "0" the user is locked.
TEST_F(BankTest, WrongPasswordCountsDownThenLocks) {
  // A correct password in between starts the count again.
  ASSERT_EQ(Login(seed::kCorpA, "0002", "wrong").B("pwderr_count"), "4");
  // This good login is both the reset of the count and the session that must outlive the later
  // guesses.
  ASSERT_EQ(Login(seed::kCorpA, "0002").H("ret_code"), "0000");
  for (const char* remaining : {"4", "3", "2", "1", "0"}) {
    const Answer a = Login(seed::kCorpA, "0002", "wrong");
    // succ_flag "0": the console reads ret_code "0009" only from an exchange that succeeded.
    EXPECT_EQ(a.H("succ_flag"), "0");
    EXPECT_EQ(a.H("ret_code"), "0009");
    EXPECT_EQ(a.B("pwderr_count"), remaining);
    EXPECT_FALSE(a.Body.count("user_name")) << "a refused user's facts must not be sent";
  }
  // The session of the earlier good login stays: guesses do not sign the user off.
  EXPECT_TRUE(FBank->IsLoggedIn(seed::kCorpA, "0002"));
  // Locked: the right password no longer opens, and the lock survives a restart.
  Open();
  const Answer locked = Login(seed::kCorpA, "0002");
  EXPECT_EQ(locked.H("ret_code"), "0009");
  // Even the right password reports no attempts left, and no session is opened.
  EXPECT_EQ(locked.B("pwderr_count"), "0");
  EXPECT_FALSE(FBank->IsLoggedIn(seed::kCorpA, "0002"));
  // Other users are not affected.
  EXPECT_EQ(Login(seed::kCorpA, "0003").H("ret_code"), "0000");
}

TEST_F(BankTest, FirstLoginAndExpiryAreFlagged) {
  const Answer first = Login(seed::kCorpA, seed::kFirstLoginUser);
  EXPECT_TRUE(first.Ok());
  EXPECT_EQ(first.H("ret_code"), "0008");
  // Although ret_code is not "0000", succ_flag is "0" and a session exists, since trade 190003
  // requires one.
  EXPECT_TRUE(FBank->IsLoggedIn(seed::kCorpA, seed::kFirstLoginUser)); // the password change needs the session

  const Answer expiring = Login(seed::kCorpA, seed::kExpiringUser);
  EXPECT_TRUE(expiring.Ok());
  EXPECT_EQ(expiring.H("ret_code"), "0006");
  // For the expiring user, ext_info carries the number of days left, kExpiringDays from the seed.
  EXPECT_EQ(expiring.H("ext_info"), std::to_string(seed::kExpiringDays));
  EXPECT_EQ(expiring.B("user_kind"), "0");
}

TEST_F(BankTest, LoginsThatCannotBeCheckedAreRefused) {
  const std::string good = Block("0001", kPassword);
  std::string flipped = good;
  // Whatever character sits at index 10, the result differs from it: an 'A' becomes 'B', anything
  // else becomes 'A'.
  flipped[10] = flipped[10] == 'A' ? 'B' : 'A';

  // A block made with another prefix than the agreed one.
  const fs::path secrets = FRoot / "secrets.conf";
  // A secrets file with another prefix, picked up through KY_SECRETS_FILE after a reload; the
  // block made under it is valid RSA but with the wrong prefix inside.
  std::ofstream(secrets) << "PasswordBlockPrefix=9999999999999999999999\n";
  ::setenv("KY_SECRETS_FILE", secrets.c_str(), 1);
  ky::ReloadSecretSettings();
  const std::string otherPrefix = Block("0001", kPassword);
  ::unsetenv("KY_SECRETS_FILE");
  ky::ReloadSecretSettings();

  // Each of these blocks must be refused as undecipherable, with ret_code "0002" and succ_flag
  // "1", unlike a wrong password, which gets "0009" with succ_flag "0".
  const std::vector<std::pair<std::string, std::string>> blocks = {
      {"empty", ""},
      {"short", good.substr(0, 100)},
      {"not hex", std::string(256, 'G')},
      {"flipped", flipped},
      {"zeros", std::string(256, '0')},
      {"other prefix", otherPrefix},
  };
  for (const auto& [what, block] : blocks) {
    SCOPED_TRACE(what);
    // Only passwd is sent; the other login fields are absent, and the refusal must still come from
    // the block.
    const Answer a = Send("190001", seed::kCorpA, "0001", {{"passwd", block}});
    EXPECT_EQ(a.H("succ_flag"), "1");
    EXPECT_EQ(a.H("ret_code"), "0002");
    EXPECT_FALSE(a.H("ret_info").empty());
    EXPECT_FALSE(FBank->IsLoggedIn(seed::kCorpA, "0001"));
  }
  // None of them counted as a wrong password.
  EXPECT_EQ(Login(seed::kCorpA, "0001", "wrong").B("pwderr_count"), "4");

  const Answer unknown = Login(seed::kCorpA, "7777");
  EXPECT_EQ(unknown.H("succ_flag"), "1");
  EXPECT_EQ(unknown.H("ret_info"), "用户【7777】不存在");
  // The same user code under another corporation is another user.
  EXPECT_EQ(Login(seed::kCorpB, seed::kFirstLoginUser).H("succ_flag"), "1");
}

TEST_F(BankTest, TheBlockPasswordIsCarriedTrimmed) {
  // Blanks typed around the password do not survive the block; the length
  // digits still count them.
  std::string hex, reason, password;
  // Encrypted directly, without UserPassTransform, so the bank's OpenPasswordBlock sees the typed
  // text itself and must return it without the surrounding blanks.
  ASSERT_TRUE(KyRSAEncryptString(" ab c ", hex, &reason)) << reason;
  ASSERT_TRUE(FBank->Keys().OpenPasswordBlock(hex, password, reason)) << reason;
  EXPECT_EQ(password, "ab c");
}

// --- sessions, sign-off, envelope ---------------------------------------------

TEST_F(BankTest, TradesNeedALoggedInSender) {
  // "0010" is the answer for a sender without a session; the same code is checked after the
  // sign-off below.
  EXPECT_EQ(QueryAccounts(seed::kCorpA, "0001").H("ret_code"), "0010"); // never logged in
  ASSERT_TRUE(Login(seed::kCorpA, "0001").Ok());
  EXPECT_TRUE(QueryAccounts(seed::kCorpA, "0001").Ok());
  EXPECT_EQ(QueryAccounts(seed::kCorpB, "0001").H("ret_code"), "0010"); // same user code, other corporation

  // Trade 190002 is the sign-off: it ends the session, and a second sign-off without a session is
  // refused with succ_flag "1".
  const Answer off = Send("190002", seed::kCorpA, "0001");
  EXPECT_TRUE(off.Ok());
  EXPECT_FALSE(FBank->IsLoggedIn(seed::kCorpA, "0001"));
  const Answer after = QueryAccounts(seed::kCorpA, "0001");
  EXPECT_EQ(after.H("succ_flag"), "1");
  EXPECT_EQ(after.H("ret_code"), "0010");
  EXPECT_EQ(Send("190002", seed::kCorpA, "0001").H("succ_flag"), "1");
}

TEST_F(BankTest, EnvelopeEdgeCases) {
  // The probe needs no session and echoes the head.
  const Answer probe = Send("888888", seed::kCorpA, "0001");
  EXPECT_TRUE(probe.Ok());
  EXPECT_EQ(probe.H("req_no"), "000120260315101010123");
  EXPECT_EQ(probe.H("channel"), "1");
  EXPECT_EQ(probe.H("tr_acdt"), kAcdt);

  ASSERT_TRUE(Login(seed::kCorpA, "0001").Ok());
  // Sent after a login, so the only thing wrong with this request is its trade code.
  const Answer unknown = Send("123456", seed::kCorpA, "0001");
  EXPECT_EQ(unknown.H("succ_flag"), "1");
  EXPECT_EQ(unknown.H("ret_code"), "9999");
  EXPECT_EQ(unknown.H("ret_info"), "交易码123456不存在");

  // Text that is not XML, an envelope without a head, and empty text all get a well-formed answer
  // with ret_code "9998", which Parse can still read.
  for (const char* bad : {"not xml", "<ap><body/></ap>", ""}) {
    const Answer a = Parse(FBank->Handle(bad));
    EXPECT_EQ(a.H("succ_flag"), "1");
    EXPECT_EQ(a.H("ret_code"), "9998");
  }
}

// --- password change ------------------------------------------------------------

// The dialog sends the passwords as typed, RSA-encrypted directly: no
// pre-encryption step as at the login.
std::string TypedBlock(const std::string& aPassword) {
  std::string hex, reason;
  EXPECT_TRUE(KyRSAEncryptString(aPassword, hex, &reason)) << reason;
  return hex;
}

TEST_F(BankTest, PasswordChangeClearsTheFlagsAndReplacesThePassword) {
  const std::string user = seed::kFirstLoginUser;
  ASSERT_EQ(Login(seed::kCorpA, user).H("ret_code"), "0008");
  auto change = [&](const std::string& aUser, const std::string& aOld, const std::string& aNew) {
    return Send("190003", seed::kCorpA, aUser, {{"old_passwd", aOld}, {"new_passwd", aNew}});
  };
  // The login's form of the old password (pre-encrypted) is not the dialog's.
  const Answer loginForm = change(user, Block(user, kPassword), TypedBlock("New12345"));
  EXPECT_EQ(loginForm.H("succ_flag"), "1");
  EXPECT_EQ(loginForm.H("ret_info"), "原密码不正确");

  const Answer changed = change(user, TypedBlock(kPassword), TypedBlock("New12345"));
  ASSERT_TRUE(changed.Ok()) << changed.H("ret_info");
  // The session is ended so that the following logins go through the login check fresh.
  ASSERT_TRUE(Send("190002", seed::kCorpA, user).Ok());
  // The first-login state is gone and only the new password opens, in the
  // login's own form.
  EXPECT_EQ(Login(seed::kCorpA, user, kPassword).H("ret_code"), "0009");
  EXPECT_EQ(Login(seed::kCorpA, user, "New12345").H("ret_code"), "0000");

  // The expiry warning goes too.
  const std::string expiring = seed::kExpiringUser;
  ASSERT_EQ(Login(seed::kCorpA, expiring).H("ret_code"), "0006");
  ASSERT_TRUE(change(expiring, TypedBlock(kPassword), TypedBlock("Other999")).Ok());
  EXPECT_EQ(Login(seed::kCorpA, expiring, "Other999").H("ret_code"), "0000");
}

TEST_F(BankTest, PasswordChangeRefusalsLeaveThePasswordAsItWas) {
  // Parameter 190 sets the minimum length and 147 switches on the strength check, as the refusal
  // texts and the last two changes show.
  FBank->SetParameter(190, "8");
  FBank->SetParameter(147, "1");
  const std::string user = "0002";
  ASSERT_TRUE(Login(seed::kCorpA, user).Ok());
  // Each refused change must report its own code and text; a refusal must leave the password
  // unchanged, which the login after the loop checks.
  const struct {
    const char* What;
    std::string Old, New;
    const char* Code;
    const char* Info;
  } cases[] = {
      {"wrong old password", TypedBlock("Wrong123"), TypedBlock("Abcdefg1"), "0009", "原密码不正确"},
      {"the same again", TypedBlock(kPassword), TypedBlock(kPassword), "0020", "原密码与新密码不能相同"},
      {"a blank inside", TypedBlock(kPassword), TypedBlock("Abc defg1"), "0023", "新密码不能包含空格"},
      {"a blank the block drops", TypedBlock(kPassword), TypedBlock("Abcdefg1 "), "0023", "新密码不能包含空格"},
      {"shorter than parameter 190", TypedBlock(kPassword), TypedBlock("Abcdef1"), "0021",
       "新密码长度过短，请至少设置8位密码"},
      {"one class only", TypedBlock(kPassword), TypedBlock("abcdefgh"), "0022",
       "新密码安全等级较差，密码必须为大写字母、小写字母、数字、特殊符号(除空格外)的任两种以上的字符组合"},
      {"a new block that does not open", TypedBlock(kPassword), "00", "0002", "新密码解密出错"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    const Answer a = Send("190003", seed::kCorpA, user, {{"old_passwd", c.Old}, {"new_passwd", c.New}});
    EXPECT_EQ(a.H("succ_flag"), "1");
    EXPECT_EQ(a.H("ret_code"), c.Code);
    EXPECT_EQ(a.H("ret_info"), c.Info);
  }
  // After seven refusals the original password still opens with "0000".
  EXPECT_EQ(Login(seed::kCorpA, user).H("ret_code"), "0000");

  // Exactly the minimum length with two classes passes; without the
  // strength check one class does too.
  ASSERT_TRUE(Send("190003", seed::kCorpA, user, {{"old_passwd", TypedBlock(kPassword)}, {"new_passwd", TypedBlock("abcdefg1")}})
                  .Ok());
  // With the strength check off, "abcdefgh", one class only, is accepted; the login then shows it
  // really replaced the password.
  FBank->SetParameter(147, "0");
  EXPECT_TRUE(Send("190003", seed::kCorpA, user, {{"old_passwd", TypedBlock("abcdefg1")}, {"new_passwd", TypedBlock("abcdefgh")}})
                  .Ok());
  EXPECT_EQ(Login(seed::kCorpA, user, "abcdefgh").H("ret_code"), "0000");
}

// --- parameters, login records, seed ------------------------------------------------

TEST_F(BankTest, ParametersReachTheNextLoginsArchive) {
  // Parameters are set before the login because the login is what writes the user's archive with
  // the dictionary.
  FBank->SetParameter(190, "8");    // replaces the seeded value
  FBank->SetParameter(4321, "新值"); // a number the seed lacks
  // A value containing '|', the character that separates the fields in the archive's tables, is
  // refused, and the stored value stays as seeded.
  EXPECT_THROW(FBank->SetParameter(207, "a|b"), std::invalid_argument);
  EXPECT_EQ(FBank->Parameter(207), "1"); // untouched
  ASSERT_TRUE(Login(seed::kCorpA, "0001").Ok());

  const fs::path out = FRoot / "temp";
  fs::create_directories(out);
  // The archive is FileRoot/corporation/user.tar.gz; un-gzipping leaves user.tar in out, which is
  // then unpacked beside it.
  ASSERT_TRUE(KyUnGZipFile((fs::path(FBank->FileRoot()) / seed::kCorpA / "0001.tar.gz").string(), out.string()));
  ASSERT_TRUE(KyUnTarFile((out / "0001.tar").string(), out.string()));
  TKyStrQuery dict;
  // Field and record counts 0, 0 make LoadFromFile take them from the file's header; 0 is its
  // success result here.
  ASSERT_EQ(dict.LoadFromFile((out / "dict").string(), 0, 0), 0);
  std::multimap<std::string, std::string> params;
  // Parameters are the dictionary rows of DICTTYPE "0", keyed by SERINO; a multimap lets the count
  // below catch a replaced parameter that was added twice.
  for (int r = 1; r <= dict.RecordCount(); ++r)
    if (dict.GetFieldValue("DICTTYPE", r) == "0") params.emplace(dict.GetFieldValue("SERINO", r), dict.GetFieldValue("VALUE", r));
  // Exactly one row for 190 shows SetParameter replaced the seeded value rather than adding a
  // second one.
  EXPECT_EQ(params.count("190"), 1u);
  EXPECT_EQ(params.find("190")->second, "8");
  EXPECT_EQ(params.find("4321")->second, "新值");
}

TEST_F(BankTest, EachLoginIsRecordedWithWhatItSent) {
  std::vector<std::string> blocks;
  // Each block sent is kept so that the end of the test can search the database file for it.
  auto login = [&](const std::string& aUser, const std::string& aPassword, const std::string& aWanIP) {
    blocks.push_back(Block(aUser, aPassword));
    return Send("190001", seed::kCorpA, aUser,
                {{"passwd", blocks.back()}, {"msg_ip", ""}, {"msg_port", ""}, {"key_serial_no", "K-1"},
                 {"cpu_serial_no", "000306a9-00100800-7fbae3ff-bfebfbff"}, {"app_version", "1.0.0"},
                 {"login_flag", "1"}, {"WAN_IP", aWanIP}});
  };
  login("0001", kPassword, "203.0.113.7");
  // A 300-character WAN_IP is stored as its first 128 characters, as the later expectation shows.
  login("0001", "wrong", std::string(300, '9'));
  // A login of an unknown user is recorded too, with ret_code "0001".
  login("7777", kPassword, "");
  const std::vector<kysim::LoginRecord> logins = FBank->Logins();
  ASSERT_EQ(logins.size(), 3u);
  const kysim::LoginRecord& first = logins[0];
  EXPECT_EQ(first.Corp, seed::kCorpA);
  EXPECT_EQ(first.User, "0001");
  EXPECT_EQ(first.KeySerial, "K-1");
  EXPECT_EQ(first.CpuSerial, "000306a9-00100800-7fbae3ff-bfebfbff");
  EXPECT_EQ(first.AppVersion, "1.0.0");
  EXPECT_EQ(first.LoginFlag, "1");
  EXPECT_EQ(first.WanIP, "203.0.113.7");
  EXPECT_EQ(first.RetCode, "0000");
  EXPECT_EQ(first.Time.size(), 14u);
  EXPECT_EQ(logins[1].RetCode, "0009");
  EXPECT_EQ(logins[1].WanIP, std::string(128, '9')); // kept, not its size
  EXPECT_EQ(logins[2].User, "7777");
  EXPECT_EQ(logins[2].RetCode, "0001");
  // Other trades are not logins; the records survive a restart, and no
  // password is among them.
  Send("888888", seed::kCorpA, "0001");
  Open();
  EXPECT_EQ(FBank->Logins().size(), 3u);
  const std::string db = ky::ReadWholeFile(FBank->DatabaseFile());
  // The first 32 characters of each block are searched in the raw database file, so neither a good
  // nor a wrong password block is stored.
  for (const std::string& block : blocks) EXPECT_EQ(db.find(block.substr(0, 32)), std::string::npos);
}

TEST_F(BankTest, SeedHoldsTheDemoUsersUnderAnyPassword) {
  // The users the demo prints, by corporation; names invented and distinct.
  const std::map<std::pair<std::string, std::string>, std::string> expected = {
      {{seed::kCorpA, "0001"}, "0000"},
      {{seed::kCorpA, "0002"}, "0000"},
      {{seed::kCorpA, "0003"}, "0000"},
      {{seed::kCorpA, seed::kExpiringUser}, "0006"},
      {{seed::kCorpA, seed::kFirstLoginUser}, "0008"},
      {{seed::kCorpA, seed::kNoCheckUser}, "0000"},
      {{seed::kBankCorpCode, seed::kBankUser}, "0000"},
  };
  // A password of the operator's choosing, random bytes as hex.
  std::random_device random;
  // "Pw" followed by eight random hex digits, so no fixed password can open this bank by chance.
  std::string password = "Pw";
  for (int i = 0; i < 8; ++i) password += "0123456789abcdef"[random() % 16];
  // A new state directory, "random", so the seed runs again with this password instead of
  // reopening the one seeded with kPassword.
  Open(64 * 1024, "random", password);

  std::set<std::string> names;
  for (const auto& [who, code] : expected) {
    SCOPED_TRACE(who.second);
    // One wrong attempt per user, which leaves enough attempts for the right password next.
    EXPECT_EQ(Login(who.first, who.second, kPassword).H("ret_code"), "0009"); // the default no longer opens
    const Answer a = Login(who.first, who.second, password);
    ASSERT_TRUE(a.Ok()) << a.H("ret_info");
    EXPECT_EQ(a.H("ret_code"), code);
    EXPECT_EQ(a.B("check_mode"), who.second == seed::kNoCheckUser ? "1" : "0");
    names.insert(a.B("user_name"));
  }
  // As many distinct names as users shows that no two users share a name.
  EXPECT_EQ(names.size(), expected.size());
  EXPECT_TRUE(names.count("张录入"));
  // Corporation A and the bank hold no other users.
  for (const char* other : {"0004", "0005", "0007", "0010"})
    EXPECT_EQ(Login(seed::kCorpA, other, password).H("ret_code"), "0001") << other;
  EXPECT_EQ(Login(seed::kBankCorpCode, "0001", password).H("ret_code"), "0001");
}

// --- account query ----------------------------------------------------------------

TEST_F(BankTest, AccountQueryShowsOnlyWhatTheCorporationMaySee) {
  ASSERT_TRUE(Login(seed::kCorpA, "0001").Ok());
  const Answer all = QueryAccounts(seed::kCorpA, "0001");
  ASSERT_TRUE(all.Ok()) << all.H("ret_info");
  TKyStrQuery q = TableOf(all, seed::kCorpA);
  for (const char* field : {"acno", "acname", "cur_code", "vela_corp_no", "corp_cn_name"}) {
    bool found = false;
    for (int f = 1; f <= q.FieldCount(); ++f) found = found || q.GetFieldName(f) == field;
    EXPECT_TRUE(found) << field;
  }
  std::set<std::string> corps;
  for (int r = 1; r <= q.RecordCount(); ++r) corps.insert(q.GetFieldValue("vela_corp_no", r));
  // User 0001 of corporation A sees accounts of its own corporation and of corporation
  // 10000000000000000003, and of no other.
  EXPECT_EQ(corps, (std::set<std::string>{seed::kCorpA, "10000000000000000003"})); // own and related
  EXPECT_EQ(q.RecordCount(), 7);
  EXPECT_EQ(q.GetFieldValue("corp_cn_name", 1), "上海甲实业有限公司");

  // The look-up of one account in one currency.
  TKyStrQuery one = TableOf(QueryAccounts(seed::kCorpA, "0001", "310001000100001", "14"), seed::kCorpA);
  ASSERT_EQ(one.RecordCount(), 1);
  EXPECT_EQ(one.GetFieldValue("cur_code", 1), "14");

  // Another corporation's account does not exist for this user, whatever the filters ask.
  EXPECT_EQ(TableOf(QueryAccounts(seed::kCorpA, "0001", "110002000200001"), seed::kCorpA).RecordCount(), 0);
  EXPECT_EQ(TableOf(QueryAccounts(seed::kCorpA, "0001", "", "", seed::kCorpB), seed::kCorpA).RecordCount(), 0);

  // The bank sees every account.
  ASSERT_TRUE(Login(seed::kBankCorpCode, seed::kBankUser).Ok());
  // The bank user sees two records for the account that corporation A's user cannot see at all.
  EXPECT_EQ(TableOf(QueryAccounts(seed::kBankCorpCode, seed::kBankUser, "110002000200001"), seed::kBankCorpCode)
                .RecordCount(),
            2);
}

TEST_F(BankTest, LargeTablesGoByFile) {
  // Reopens the same "data" directory with a threshold of 10 bytes, so even the account table goes
  // by file.
  Open(10); // every table is "large"
  ASSERT_TRUE(Login(seed::kCorpA, "0001").Ok());
  const Answer a = QueryAccounts(seed::kCorpA, "0001");
  ASSERT_TRUE(a.Ok());
  EXPECT_EQ(a.H("file_flag"), "1");
  EXPECT_FALSE(a.Body.count("serial_record"));
  const std::string name = a.B("file_name");
  // The file name carries no directory part, so TableOf joins it under the corporation's
  // directory.
  EXPECT_EQ(name.find('/'), std::string::npos);
  EXPECT_EQ(name, fs::path(name).filename().string());
  TKyStrQuery q = TableOf(a, seed::kCorpA);
  EXPECT_EQ(q.RecordCount(), 7);
  // Read the way the client reads a downloaded file: field count from its header.
  TKyStrQuery fromHeader;
  // Counts 0, 0 take the field count from the file's header, as the client does with a downloaded
  // file; this must give the same seven records.
  fromHeader.LoadFromFile((fs::path(FBank->FileRoot()) / seed::kCorpA / name).string(), 0, 0);
  EXPECT_EQ(fromHeader.RecordCount(), 7);
  EXPECT_EQ(fromHeader.GetFieldValue("acname", 1), "上海甲实业有限公司");
}

// --- the user's data archive ----------------------------------------------------------

TEST_F(BankTest, ArchiveHoldsEveryTableWithItsFieldNames) {
  ASSERT_TRUE(Login(seed::kCorpA, "0001").Ok());
  const fs::path archive = fs::path(FBank->FileRoot()) / seed::kCorpA / "0001.tar.gz";
  ASSERT_TRUE(fs::exists(archive));
  const fs::path out = FRoot / "temp";
  fs::create_directories(out);
  // A copy is unpacked, so the original archive in the file area stays as it is.
  fs::copy_file(archive, out / "0001.tar.gz");
  ASSERT_TRUE(KyUnGZipFile((out / "0001.tar.gz").string(), out.string()));
  ASSERT_TRUE(KyUnTarFile((out / "0001.tar").string(), out.string()));

  // Every table file of the archive, with its field names in order; the user's tables are prefixed
  // with the user code.
  const std::map<std::string, std::vector<std::string>> expected = {
      {"dict", {"DICTTYPE", "SERINO", "VALUE"}},
      {"trade_code", {"TR_CODE", "TR_NAME", "ATTRIBUTE"}},
      {"0001fun_rights", {"TR_CODE", "TR_NAME", "RESERVED1", "RESERVED2", "BUSI_CODE", "BUSI_NAME"}},
      {"0001corp_accno",
       {"vela_corp_no", "acno", "cur_code", "acname", "acno_stat", "acno_kind", "vela_kindsflag", "bank_no"}},
      {"0001corp_rel", {"vela_corp_no", "corp_cn_name", "rel_vela_corp_no", "REL_CORP_CN_NAME"}},
      {"0001cust_account", {"acno", "acname", "cur_code", "bank_no"}},
      {"0001partner_account", {"pay_acno", "cur_code", "rcv_acno", "rcv_acname", "rcv_bank_no"}},
      {"0001acc_rights", {"vela_corp_no", "user_no", "acno", "cur_code", "limit_type"}},
      {"0001userasaccnolimit", {"ACNO", "CUR_CODE", "AS_ACNO", "AS_ACNAME"}},
      {"0001ob_acnoinfo",
       {"vela_corp_no", "bank_code", "cur_code", "acno", "acname", "acno_stat", "acno_kind", "vela_kindsflag"}},
      {"0001ob_useracnolimit", {"vela_corp_no", "user_no", "bank_code", "acno", "cur_code", "limit_type"}},
  };
  std::map<std::string, TKyStrQuery> tables;
  for (const auto& [file, names] : expected) {
    SCOPED_TRACE(file);
    const fs::path path = out / file;
    ASSERT_TRUE(fs::exists(path));
    const std::string bytes = ky::ReadWholeFile(path.string());
    ASSERT_GE(bytes.size(), 2u);
    // Each table file ends with a field separator followed by CR LF.
    EXPECT_EQ(bytes.substr(bytes.size() - 3), "|\r\n");
    TKyStrQuery q;
    ASSERT_EQ(q.LoadFromFile(path.string(), 0, 0), 0);
    // Field names are read from each file's header and must appear in the expected order.
    ASSERT_EQ(q.FieldCount(), static_cast<int>(names.size()));
    for (int f = 1; f <= q.FieldCount(); ++f) EXPECT_EQ(q.GetFieldName(f), names[static_cast<std::size_t>(f - 1)]);
    EXPECT_GT(q.RecordCount(), 0);
    tables[file] = q;
  }
  // What the console relies on in them.
  TKyStrQuery& dict = tables["dict"];
  // The console relies on parameter 120 in the dictionary holding the bank's corporation code.
  bool bankCode = false;
  for (int r = 1; r <= dict.RecordCount(); ++r)
    bankCode = bankCode || (dict.GetFieldValue("DICTTYPE", r) == "0" && dict.GetFieldValue("SERINO", r) == "120" &&
                            dict.GetFieldValue("VALUE", r) == seed::kBankCorpCode);
  EXPECT_TRUE(bankCode);
  TKyStrQuery& trades = tables["trade_code"];
  // Every trade code carries a 12-character attribute; the menu test reads its eighth character.
  for (int r = 1; r <= trades.RecordCount(); ++r) EXPECT_EQ(trades.GetFieldValue("ATTRIBUTE", r).size(), 12u);
  // Only the user's own account rights.
  TKyStrQuery& rights = tables["0001acc_rights"];
  for (int r = 1; r <= rights.RecordCount(); ++r) EXPECT_EQ(rights.GetFieldValue("user_no", r), "0001");
}

TEST_F(BankTest, BankConsoleArchiveHoldsOnlyWhatItLoads) {
  ASSERT_TRUE(Login(seed::kBankCorpCode, seed::kBankUser).Ok());
  // Unpacked straight from the file area, so the listing below has to skip the .tar that
  // un-gzipping leaves in out.
  const fs::path archive = fs::path(FBank->FileRoot()) / seed::kBankCorpCode / (std::string(seed::kBankUser) + ".tar.gz");
  const fs::path out = FRoot / "temp";
  fs::create_directories(out);
  ASSERT_TRUE(KyUnGZipFile(archive.string(), out.string()));
  ASSERT_TRUE(KyUnTarFile((out / (std::string(seed::kBankUser) + ".tar")).string(), out.string()));
  std::set<std::string> members;
  for (const auto& e : fs::directory_iterator(out))
    if (e.path().extension() != ".tar") members.insert(e.path().filename().string());
  // Only the dictionary, the trade codes and the user's function rights; none of the corporation
  // tables.
  EXPECT_EQ(members, (std::set<std::string>{"dict", "trade_code", std::string(seed::kBankUser) + "fun_rights"}));
  // No corporate-only function in the bank user's rights.
  TKyStrQuery rights;
  rights.LoadFromFile((out / (std::string(seed::kBankUser) + "fun_rights")).string(), 0, 0);
  // 586080 is the code EnterTrade enters as a fund purchase in the start-page test, a corporate
  // function.
  for (int r = 1; r <= rights.RecordCount(); ++r) EXPECT_NE(rights.GetFieldValue("TR_CODE", r), "586080");
}

// Group tabs as the control center forms them: one per group code of the
// user's rights (in their order) whose function is shown in menus
// (attribute position 8 "0").
TEST_F(BankTest, MenuGroupsGivePrivilegedUsersTwoTabsAndOthersOne) {
  const struct {
    const char* Corp;
    const char* User;
    std::vector<std::string> Groups; // "code:name"
  } cases[] = {
      {seed::kCorpA, "0001", {"58:在线理财", "20:账户服务"}}, // privileged entry clerk
      {seed::kCorpB, "0001", {"58:在线理财", "20:账户服务"}},
      {seed::kCorpA, "0002", {"58:在线理财"}},
      {seed::kBankCorpCode, seed::kBankUser, {"30:客户管理"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.Corp) + "/" + c.User);
    ASSERT_TRUE(Login(c.Corp, c.User).Ok());
    // A directory per user, so the archives of the cases do not overwrite each other.
    const fs::path out = FRoot / "groups" / c.Corp / c.User;
    fs::create_directories(out);
    fs::copy_file(fs::path(FBank->FileRoot()) / c.Corp / (std::string(c.User) + ".tar.gz"), out / "a.tar.gz");
    ASSERT_TRUE(KyUnGZipFile((out / "a.tar.gz").string(), out.string()));
    ASSERT_TRUE(KyUnTarFile((out / "a.tar").string(), out.string()));
    TKyStrQuery codes, rights;
    ASSERT_EQ(codes.LoadFromFile((out / "trade_code").string(), 0, 0), 0);
    ASSERT_EQ(rights.LoadFromFile((out / (std::string(c.User) + "fun_rights")).string(), 0, 0), 0);
    std::map<std::string, std::string> attribute;
    for (int r = 1; r <= codes.RecordCount(); ++r)
      attribute[codes.GetFieldValue("TR_CODE", r)] = codes.GetFieldValue("ATTRIBUTE", r);
    std::vector<std::string> groups;
    for (int r = 1; r <= rights.RecordCount(); ++r) {
      // A right whose code is absent from trade_code gets an empty attribute through operator[]
      // and is skipped by the size test.
      const std::string a = attribute[rights.GetFieldValue("TR_CODE", r)];
      const std::string g = rights.GetFieldValue("RESERVED1", r) + ":" + rights.GetFieldValue("RESERVED2", r);
      // a[7] is attribute position 8; a group is added at its first qualifying right and never
      // twice, so the list keeps the order of the rights.
      if (a.size() >= 8 && a[7] == '0' && std::find(groups.begin(), groups.end(), g) == groups.end())
        groups.push_back(g);
    }
    EXPECT_EQ(groups, c.Groups);
  }
}

// --- the control center's start page, notices and task messages ---------------------------

TEST_F(BankTest, StartPageListsOneToDoPerFunctionWaitingForTheUser) {
  // One trade in each status of corporation A, and a second purchase
  // waiting for the check.
  FBank->SeedTrades();
  // A second purchase, entered by 0001 and waiting for the check; its serial number is used by the
  // check below.
  const std::string purchase = FBank->EnterTrade(seed::kCorpA, "0001", "586080");
  const struct {
    const char* Corp;
    const char* User;
    const char* Privilege;
    const char* Kind;
    std::vector<std::pair<std::string, std::string>> Todo; // tr_code, a piece of its info
  } cases[] = {
      // The entry clerk's own returned (586072) and withdrawn (586074)
      // trades, in trade-code order.
      {seed::kCorpA, "0001", "1", "0", {{"586074E", "基金撤单：1笔"}, {"586072E", "基金分红：1笔"}}},
      {seed::kCorpA, "0002", "0", "1", {{"586180", "基金购买：2笔交易待复核"}}},
      {seed::kCorpA, "0003", "0", "2", {{"586271", "基金赎回：1笔交易待审批"}}},
      // Another entry clerk does not re-edit 0001's trades.
      {seed::kCorpA, seed::kNoCheckUser, "0", "0", {}},
      {seed::kCorpB, "0001", "1", "0", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.Corp) + "/" + c.User);
    ASSERT_TRUE(Login(c.Corp, c.User).Ok());
    // The body names the sender themself; naming anyone else is refused, as
    // StartPageAndTaskMessagesOnlyOfTheSender shows.
    const Answer a = Send("586091", c.Corp, c.User, {{"vela_corp_no", c.Corp}, {"user_no", c.User}});
    ASSERT_TRUE(a.Ok()) << a.H("ret_info") << " " << a.H("ext_info");
    EXPECT_EQ(a.B("privilege_flag"), c.Privilege);
    EXPECT_EQ(a.B("user_kind"), c.Kind);
    // No certificate of the bank's certificate service.
    EXPECT_EQ(a.B("cert_begin_time"), "");
    EXPECT_EQ(a.B("cert_end_time"), "");
    TKyStrQuery q = TableOf(a, c.Corp);
    // The to-do table always has the two fields info and tr_code, even when it has no records.
    ASSERT_EQ(q.FieldCount(), 2);
    EXPECT_EQ(q.GetFieldName(1), "info");
    EXPECT_EQ(q.GetFieldName(2), "tr_code");
    ASSERT_EQ(q.RecordCount(), static_cast<int>(c.Todo.size()));
    for (int r = 1; r <= q.RecordCount(); ++r) {
      const auto& [code, info] = c.Todo[static_cast<std::size_t>(r - 1)];
      EXPECT_EQ(q.GetFieldValue("tr_code", r), code);
      // Only a piece of each info text is compared, so the expected strings carry just the count
      // and the kind of trade.
      EXPECT_NE(q.GetFieldValue("info", r).find(info), std::string::npos) << q.GetFieldValue("info", r);
    }
  }
  // A check moves the purchase from the reviewer's list to the approver's.
  ASSERT_TRUE(Send("586180", seed::kCorpA, "0002",
                   {{"serial_no", purchase}, {"tr_acdt", kAcdt}, {"deal_flag", "0"}, {"message", ""}})
                  .Ok());
  // Sends no body; the users are already logged in from the loop above.
  auto todo = [&](const char* aUser) {
    const Answer a = Send("586091", seed::kCorpA, aUser);
    TKyStrQuery q = TableOf(a, seed::kCorpA);
    std::string list;
    for (int r = 1; r <= q.RecordCount(); ++r)
      list += q.GetFieldValue("tr_code", r) + " " + q.GetFieldValue("info", r) + ";";
    return list;
  };
  EXPECT_EQ(todo("0002"), "586180 基金购买：1笔交易待复核;");
  // The approver's list now holds the purchase under 586280, ahead of the redemption under 586271.
  EXPECT_EQ(todo("0003"), "586280 基金购买：1笔交易待审批;586271 基金赎回：1笔交易待审批;");
}

TEST_F(BankTest, NoticesAndTaskMessages) {
  ASSERT_TRUE(Login(seed::kCorpA, "0001").Ok());
  // Corporation B's user logs in as well, since its task messages are queried below.
  ASSERT_TRUE(Login(seed::kCorpB, "0001").Ok());
  const Answer notices = Send("586092", seed::kCorpA, "0001");
  ASSERT_TRUE(notices.Ok()) << notices.H("ret_info");
  TKyStrQuery n = TableOf(notices, seed::kCorpA);
  ASSERT_EQ(n.FieldCount(), 1);
  EXPECT_EQ(n.GetFieldName(1), "Info");
  // Three notices, each non-empty, exactly one of them with a link.
  ASSERT_EQ(n.RecordCount(), 3);
  int links = 0;
  for (int r = 1; r <= n.RecordCount(); ++r) {
    EXPECT_FALSE(n.GetFieldValue("Info", r).empty());
    links += n.GetFieldValue("Info", r).find("https://") != std::string::npos;
  }
  EXPECT_EQ(links, 1);

  // Corporation A has one task message; B none, in a table of the same fields.
  const Answer a = Send("586085", seed::kCorpA, "0001", {{"vela_corp_no", seed::kCorpA}});
  ASSERT_TRUE(a.Ok()) << a.H("ret_info");
  TKyStrQuery qa = TableOf(a, seed::kCorpA);
  ASSERT_EQ(qa.RecordCount(), 1);
  EXPECT_FALSE(qa.GetFieldValue("data", 1).empty());
  EXPECT_EQ(qa.GetFieldValue("tr_code", 1), "586065");
  const Answer b = Send("586085", seed::kCorpB, "0001", {{"vela_corp_no", seed::kCorpB}});
  ASSERT_TRUE(b.Ok()) << b.H("ret_info");
  // An empty table is still sent inline: two fields, no records, and serial_record holding only
  // the header line of field names.
  EXPECT_EQ(b.B("field_num"), "2");
  EXPECT_EQ(b.B("record_num"), "0");
  EXPECT_EQ(b.B("serial_record"), "data|tr_code|");
}

TEST_F(BankTest, StartPageAndTaskMessagesOnlyOfTheSender) {
  ASSERT_TRUE(Login(seed::kCorpA, "0001").Ok());
  const struct {
    const char* TrCode;
    const char* Corp; // body
    const char* User; // body
  } refused[] = {
      {"586091", seed::kCorpA, "0002"},
      {"586091", seed::kCorpB, "0001"},
      {"586091", seed::kCorpB, ""},
      {"586085", seed::kCorpB, ""},
  };
  // Each request asks about another user, another corporation, or another corporation with no
  // user; all are refused with "0030" and carry neither a table nor the user's kind.
  for (const auto& c : refused) {
    SCOPED_TRACE(std::string(c.TrCode) + " " + c.Corp + "/" + c.User);
    std::vector<std::pair<std::string, std::string>> body = {{"vela_corp_no", c.Corp}};
    if (c.TrCode == std::string("586091")) body.emplace_back("user_no", c.User);
    const Answer a = Send(c.TrCode, seed::kCorpA, "0001", body);
    EXPECT_EQ(a.H("succ_flag"), "1");
    EXPECT_EQ(a.H("ret_code"), "0030");
    EXPECT_NE(a.H("ret_info").find("无权查询其他"), std::string::npos) << a.H("ret_info");
    EXPECT_FALSE(a.Body.count("serial_record"));
    EXPECT_FALSE(a.Body.count("user_kind"));
  }
  // Whoever is not logged in learns nothing, not even his own to-do items.
  const Answer stranger = Send("586091", seed::kCorpB, "0001", {{"vela_corp_no", seed::kCorpB}, {"user_no", "0001"}});
  // Corporation B's user 0001 never logged in during this test, so even a request about themself
  // gets "0010".
  EXPECT_EQ(stranger.H("ret_code"), "0010");
}

// --- installation and keys ---------------------------------------------------------------

// The logo the reports print: a PNG any reader takes (chunks with their
// checksums, an RGBA header, rows that inflate to the announced size).
TEST_F(BankTest, InstallationCarriesTheReportLogo) {
  kysim::InstallOptions install;
  install.Home = (FRoot / "logo").string();
  FBank->WriteInstallation(install);
  const std::string png = ky::ReadWholeFile((FRoot / "logo" / "Resources" / "ReportLogo.png").string());
  ASSERT_GT(png.size(), 8u);
  // The eight-byte PNG signature; the length is given so that its NUL-free bytes are taken
  // literally.
  ASSERT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
  // Reads a big-endian 32-bit value at the given offset, the byte order PNG uses for lengths, CRCs
  // and dimensions.
  const auto u32 = [&](size_t at) {
    return std::uint32_t(std::uint8_t(png[at])) << 24 | std::uint32_t(std::uint8_t(png[at + 1])) << 16 |
           std::uint32_t(std::uint8_t(png[at + 2])) << 8 | std::uint8_t(png[at + 3]);
  };
  std::map<std::string, std::string> chunks;
  // Each chunk is a 4-byte length, a 4-byte type, the data and a 4-byte CRC, which makes 12 bytes
  // besides the data.
  for (size_t at = 8; at + 12 <= png.size();) {
    const std::uint32_t length = u32(at);
    ASSERT_LE(at + 12 + length, png.size());
    const std::string typed = png.substr(at + 4, 4 + length);
    // The CRC covers the type and the data but not the length.
    EXPECT_EQ(u32(at + 8 + length), crc32(0, reinterpret_cast<const Bytef*>(typed.data()), uInt(typed.size())));
    // Chunks of the same type are joined, so image data split over several IDAT chunks inflates as
    // one stream.
    chunks[typed.substr(0, 4)] += typed.substr(4);
    at += 12 + length;
  }
  ASSERT_TRUE(chunks.count("IHDR") && chunks.count("IDAT") && chunks.count("IEND"));
  const std::string& ihdr = chunks["IHDR"];
  // Width and height are the first two values after the IHDR tag; the tag's first occurrence is
  // the header chunk, since the signature does not contain it.
  const std::uint32_t width = u32(png.find("IHDR") + 4), height = u32(png.find("IHDR") + 8);
  EXPECT_EQ(ihdr[8], 8);  // bits per channel
  EXPECT_EQ(ihdr[9], 6);  // RGBA
  // Each row is one filter byte followed by four bytes per pixel, so a 10-pixel-wide image of 5
  // rows needs 5 × 41 = 205 bytes.
  std::string rows(height * (1 + width * 4), '\0');
  uLongf size = uLongf(rows.size());
  ASSERT_EQ(uncompress(reinterpret_cast<Bytef*>(rows.data()), &size,
                       reinterpret_cast<const Bytef*>(chunks["IDAT"].data()), uLong(chunks["IDAT"].size())), Z_OK);
  // The data must inflate to exactly that size, neither shorter nor longer.
  EXPECT_EQ(size, rows.size());
  EXPECT_NE(rows.find(std::string("\x1f\x4e\x8c\xff", 4)), std::string::npos); // the emblem is drawn
}


TEST_F(BankTest, InstallationStartsAndItsKeyOpensAtTheBank) {
  const fs::path home = FRoot / "install";
  kysim::InstallOptions install;
  install.Home = home.string();
  // Ports and corporation are chosen here so that each one read back from the configuration comes
  // from these options.
  install.TradePort = 41010;
  install.FilePort = 41020;
  install.CorpCode = seed::kCorpB;
  FBank->WriteInstallation(install);
  kysim::InstallOptions stranger = install;
  stranger.Home = (FRoot / "stranger").string();
  stranger.CorpCode = "99999999999999999999";
  // An installation for a corporation the bank does not hold is refused with an exception.
  EXPECT_THROW(FBank->WriteInstallation(stranger), std::runtime_error);
  gAppPath = home.string() + "/";
  // The global configuration is dropped so that KySysInit reads the new installation under
  // gAppPath rather than keeping an earlier one.
  delete gKySysConfig;
  gKySysConfig = nullptr;
  std::string error;
  ASSERT_EQ(KySysInit(error), 0) << error;
  EXPECT_EQ(gKySysConfig->GetServerHost(), "127.0.0.1");
  EXPECT_EQ(gKySysConfig->GetTradePort(), 41010);
  EXPECT_EQ(gKySysConfig->GetFilePort(), 41020);
  EXPECT_EQ(gKySysConfig->GetCorpCode(), seed::kCorpB);
  EXPECT_EQ(gKySysConfig->GetBankCorpCode(), seed::kBankCorpCode);

  std::string hex, reason, password;
  ASSERT_TRUE(KyRSAEncryptString("秘密pass", hex, &reason)) << reason;
  ASSERT_TRUE(FBank->Keys().OpenPasswordBlock(hex, password, reason)) << reason;
  // The bank returns the password as GB18030 bytes of the UTF-8 text that was encrypted.
  EXPECT_EQ(password, ky::ToGB18030("秘密pass"));

  // The private key stays the bank's own, and stays the same across restarts.
  struct stat st {};
  ASSERT_EQ(::stat(FBank->Keys().KeyFile().c_str(), &st), 0);
  // Only the owner may read or write the private key file.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  const std::string modulus = FBank->Keys().ModulusHex();
  // 256 hex digits, which makes a 128-byte modulus.
  EXPECT_EQ(modulus.size(), 256u);
  // Reopening the same state directory must load the same key, not make a new one.
  Open();
  EXPECT_EQ(FBank->Keys().ModulusHex(), modulus);
}

// --- the pre-encryption plug-in -------------------------------------------------------------

#ifdef KY_USER_ENCRYPT_SO
TEST(KyUserEncryptPlugin, ExportTransformsThePasswordAsTheBankExpects) {
  // The plug-in's path is given at build time; RTLD_LOCAL keeps its symbols from mixing with those
  // linked into the test.
  void* lib = ::dlopen(KY_USER_ENCRYPT_SO, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(lib, nullptr) << ::dlerror();
  using Fn = int (*)(const char*, char*, int, char*, int);
  auto fn = reinterpret_cast<Fn>(::dlsym(lib, "UserPassEncrypt"));
  ASSERT_NE(fn, nullptr);

  char password[128] = "Ky123456";
  // Preset with text so that the test can see the plug-in clear it on success.
  char error[128] = "stale";
  // The blanks around the user code do not change the result, which must equal the transform of
  // "0001".
  ASSERT_EQ(fn(" 0001 ", password, sizeof password, error, sizeof error), 0);
  EXPECT_STREQ(error, "");
  std::string expected, reason;
  ASSERT_TRUE(ky::UserPassTransform("0001", "Ky123456", expected, reason));
  EXPECT_EQ(std::string(password), expected);
  // The transform is 64 upper-case hex digits, whatever the password's length.
  EXPECT_EQ(expected.size(), 64u);
  EXPECT_EQ(expected.find_first_not_of("0123456789ABCDEF"), std::string::npos);
  // The user code takes part: the same password of another user differs.
  std::string other;
  ASSERT_TRUE(ky::UserPassTransform("0002", "Ky123456", other, reason));
  EXPECT_NE(other, expected);

  // 16 bytes cannot hold 64 digits and a terminator, so the call fails and must leave the buffer
  // as it was, with an error text.
  char small[16] = "Ky123456";
  EXPECT_LT(fn("0001", small, sizeof small, error, sizeof error), 0);
  EXPECT_STREQ(small, "Ky123456"); // untouched on failure
  EXPECT_STRNE(error, "");
  // A buffer with no terminator within its size is refused, as is a null user code below.
  char unterminated[4] = {'a', 'b', 'c', 'd'};
  EXPECT_LT(fn("0001", unterminated, sizeof unterminated, error, sizeof error), 0);
  EXPECT_LT(fn(nullptr, password, sizeof password, error, sizeof error), 0);
  ::dlclose(lib);
}
#endif

} // namespace
