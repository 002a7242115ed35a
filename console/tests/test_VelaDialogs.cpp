// The console's own dialogs: the password change's strength bar and its
// checks in their order (the platform's parameters 190 and 147 as the login
// loads them), and the security settings with the certificates copied into
// the installation's certificate directories.
#include "KyConsoleTestSupport.h"
#include "KyEncryption.h"
#include "KyFormInformation.h"
#include "KyPassEdit.h"
#include "KyQtText.h"
#include "KyStrQuery.h"
#include "KySysPath.h"
#include "KySysParam.h"
#include "ModiPass.h"
#include "RzComboBox.h"
#include "RzEdit.h"
#include "SecuConfig.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <fstream>

namespace {

namespace fs = std::filesystem;

class DialogsTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    kytest::App();
    root = kytest::MakeTestRoot("veladialogs");
    ASSERT_FALSE(root.empty());
    bank = std::make_unique<kytest::BankInstallation>(KY_BANKSIM, root);
    ASSERT_TRUE(bank->Ready()) << bank->LoadError;
  }
  static void TearDownTestSuite() {
    bank.reset();
    std::error_code ec;
    fs::remove_all(root, ec);
  }

  // The platform's password parameters, as the login's tables bring them.
  static void SetPasswordRules(int aMinLength, int aStrength) {
    TKyStrQuery codes;
    // The text is a header of three fields, DICTTYPE, SERINO and VALUE, then two records of three;
    // with 8 and 1 it reads "DICTTYPE|SERINO|VALUE|0|190|8|0|147|1|".
    const std::string text = "DICTTYPE|SERINO|VALUE|0|190|" + std::to_string(aMinLength) + "|0|147|" +
                             std::to_string(aStrength) + "|";
    ASSERT_EQ(codes.LoadFromString(text, 3, 2), 0);
    // The refreshed parameters are global, so each test sets its rules before it builds the dialog
    // that reads them.
    gKySysParam->Refresh(&codes);
  }

  // The message "确定(&O)" gives for the passwords, "" when none.
  std::string Confirm(TfrmModiPass& aDialog, const std::string& aOld, const std::string& aNew,
                      const std::string& aRepeat) {
    aDialog.edtOldPass->SetPassWord(aOld);
    aDialog.edtNewPass->SetPassWord(aNew);
    aDialog.edtRePass->SetPassWord(aRepeat);
    std::string shown;
    // The handler is armed before the click because the information box is modal and runs inside
    // the click; accepting it lets the click return. With no box, shown stays empty.
    kytest::OnNextModalOf("TfrmInformation", [&shown](QWidget* w) {
      shown = ky::S(qobject_cast<TfrmInformation*>(w)->Message);
      static_cast<QDialog*>(w)->accept();
    });
    aDialog.btnOK->click();
    return shown;
  }

  static inline fs::path root;
  static inline std::unique_ptr<kytest::BankInstallation> bank;
};

TEST_F(DialogsTest, StrengthBarFollowsTheClassesOfTheNewPassword) {
  // Minimum length 8 and strength 1, the same values the ordering test uses.
  SetPasswordRules(8, 1);
  TfrmModiPass dialog(0, TTokenInfo{});
  dialog.show();
  QApplication::processEvents();
  struct Case {
    const char* Password;
    const char* Caption;
  } cases[] = {{"", ""}, {"abc", "较差"}, {"abcdefgh", "较差"}, {"abcdefg1", "中等"}, {"Abcdefg1", "较强"},
               {"Abcdef1!", "较强"}};
  for (const Case& c : cases) {
    dialog.edtNewPass->SetPassWord(c.Password);
    EXPECT_EQ(dialog.lblLevel->text(), QString::fromUtf8(c.Caption)) << c.Password;
  }
}

TEST_F(DialogsTest, PasswordChecksRunInTheirOrder) {
  SetPasswordRules(8, 1);
  std::string cipher;
  // The old password is compared against this encrypted stored value, so "wrong" fails and
  // "Oldpass01" passes.
  ASSERT_TRUE(KyEncryptString("Oldpass01", cipher));
  gKySysConfig->SetUserPassword(cipher);
  TfrmModiPass dialog(0, TTokenInfo{});
  dialog.show();
  QApplication::processEvents();
  struct Case {
    const char *Old, *New, *Repeat, *Message;
  } cases[] = {
      {"wrong", "Newpass01", "Newpass01", "原密码不正确！"},
      {"Oldpass01", "", "", "新密码不能为空！"},
      {"Oldpass01", "Np01", "Np01", "您输入的新密码长度过短，请输入8到20位有效密码！"},
      {"Oldpass01", "abcdefgh", "abcdefgh",
       "您输入的密码安全等级较差，请重新设置更加安全的密码！密码必须为8到20位大写字母、小写字母、数字、特殊符号(除空格外)"
       "的任两种以上的字符组合！"},
      {"Oldpass01", "Newpass01", "Newpass02", "新密码两次输入不一致！"},
      {"Oldpass01", "Oldpass01", "Oldpass01", "原密码与新密码不能相同！"},
  };
  for (const Case& c : cases) EXPECT_EQ(Confirm(dialog, c.Old, c.New, c.Repeat), c.Message) << c.New;
  // Every row was refused, so the dialog never closed.
  EXPECT_TRUE(dialog.isVisible());
}

TEST_F(DialogsTest, SecurityCertificatesAreCopiedInAndOnlyTheirNamesKept) {
  const fs::path outside = root / "outside";
  fs::create_directories(outside);
  // Each temporary stream closes at the end of its statement, so the files are complete before the
  // dialog reads them.
  std::ofstream(outside / "user.pfx") << "user certificate";
  std::ofstream(outside / "root.cer") << "root certificate";
  TfrmSecuConfig dialog;
  dialog.show();
  QApplication::processEvents();
  dialog.cbbCertType->SetValue(QStringLiteral("0"));
  dialog.edtUserCert->setText(ky::Q((outside / "user.pfx").string()));
  dialog.edtRootCert->setText(ky::Q((outside / "root.cer").string()));
  dialog.cbbProxyType->SetValue(QStringLiteral("0"));
  // A blank port is accepted and saved as 0.
  dialog.edtProxyPort->clear();
  dialog.btnOK->click();
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  // Only the file names are kept in the configuration. The contents are copied under the
  // configuration path, into Cert/UserCert and Cert/RootCert.
  EXPECT_EQ(gKySysConfig->GetSecuUserCertFileName(), "user.pfx");
  EXPECT_EQ(gKySysConfig->GetSecuRootCertFileName(), "root.cer");
  EXPECT_EQ(gKySysConfig->GetSecuProxyPort(), 0);
  const std::string config = KyGetConfigPath();
  EXPECT_EQ(kytest::ReadText(config + "Cert/UserCert/user.pfx"), "user certificate");
  EXPECT_EQ(kytest::ReadText(config + "Cert/RootCert/root.cer"), "root certificate");

  // Saved again with the names only: the files in place are not copied onto
  // themselves (they would be emptied).
  TfrmSecuConfig again;
  again.show();
  QApplication::processEvents();
  // The reopened dialog shows the stored name, not the outside path.
  EXPECT_EQ(again.edtUserCert->text(), QStringLiteral("user.pfx"));
  again.btnOK->click();
  EXPECT_EQ(again.result(), QDialog::Accepted);
  // The content is unchanged, so the save did not copy the file onto itself.
  EXPECT_EQ(kytest::ReadText(config + "Cert/UserCert/user.pfx"), "user certificate");
}

TEST_F(DialogsTest, ProxyPortZeroIsRefusedABlankOneAccepted) {
  TfrmSecuConfig dialog;
  dialog.show();
  QApplication::processEvents();
  dialog.cbbCertType->SetValue(QStringLiteral("1"));
  dialog.cbbProxyType->SetValue(QStringLiteral("2"));
  dialog.edtProxyHost->setText(QStringLiteral("proxy.example"));
  // Zero lies outside 1 to 65535 and is refused with a message, while the dialog stays open.
  dialog.edtProxyPort->setText(QStringLiteral("0"));
  std::string shown;
  kytest::OnNextModalOf("TfrmInformation", [&shown](QWidget* w) {
    shown = ky::S(qobject_cast<TfrmInformation*>(w)->Message);
    static_cast<QDialog*>(w)->accept();
  });
  dialog.btnOK->click();
  EXPECT_EQ(shown, "代理服务器端口范围必须在1 - 65535之间！");
  EXPECT_TRUE(dialog.isVisible());
  // A cleared port passes the range check and is saved as 0, next to proxy type 2.
  dialog.edtProxyPort->clear();
  dialog.btnOK->click();
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_EQ(gKySysConfig->GetSecuProxyType(), 2);
  EXPECT_EQ(gKySysConfig->GetSecuProxyPort(), 0);
}

} // namespace
