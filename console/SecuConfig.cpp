/*
 * Dialog that edits the security settings in the global system configuration: the certificate
 * type, the user and root certificate files, and the proxy type, host, port, user and password.
 * Init loads the combos and fields from the configuration. OK runs CheckData and then SaveData,
 * which copies each chosen certificate file into its directory under the configuration path,
 * writes every setting and saves the configuration to file. Certificates are kept by bare file
 * name, and CertificatePath turns such a name back into a path inside its directory.
 */
#include "SecuConfig.h"

#include "KyDialogParts.h"
#include "KyError.h"
#include "KyFormFunction.h"
#include "KyMessage.h"
#include "KyPassEdit.h"
#include "KyQtText.h"
#include "KyScreen.h"
#include "KyShareUnit.h"
#include "KySysConfig.h"
#include "KySysPath.h"
#include "KyText.h"
#include "KyTitlePicture.h"
#include "RzComboBox.h"
#include "RzEdit.h"
#include "RzPanel.h"

#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// Filters in the "text|pattern|text|pattern" form, which QtFilter converts for QFileDialog.
const char* kUserCertFilter = "用户证书文件(*.cer;*.pfx;*.p12)|*.cer;*.pfx;*.p12|所有文件(*.*)|*.*";
const char* kRootCertFilter = "根证书文件(*.cer;*.pfx;*.pem)|*.cer;*.pfx;*.pem|所有文件(*.*)|*.*";

// Both directories end in a slash, because CertificatePath appends a bare name by plain
// concatenation.
std::string UserCertDir() { return KyGetConfigPath() + "Cert/UserCert/"; }
std::string RootCertDir() { return KyGetConfigPath() + "Cert/RootCert/"; }

// The system's "text|pattern|text|pattern" filter as Qt writes it.
QString QtFilter(const char* aFilter) {
  // Example: "根证书文件(*.cer;*.pfx;*.pem)|*.cer;*.pfx;*.pem|所有文件(*.*)|*.*" becomes "根证书文件 (*.cer
  // *.pfx *.pem);;所有文件 (*.*)": each text is cut at its first "(" and the semicolons in each
  // pattern become blanks. A trailing unpaired piece is dropped.
  const QStringList parts = QString::fromUtf8(aFilter).split(QLatin1Char('|'));
  QStringList filters;
  for (int i = 0; i + 1 < parts.size(); i += 2) {
    QString patterns = parts[i + 1];
    patterns.replace(QLatin1Char(';'), QLatin1Char(' '));
    filters << QStringLiteral("%1 (%2)").arg(parts[i].section(QLatin1Char('('), 0, 0), patterns);
  }
  return filters.join(QStringLiteral(";;"));
}

TRzEdit* MakeEdit(QWidget* aParent, const char* aName, int aMaxLength) {
  auto* edit = new TRzEdit(aParent);
  edit->setObjectName(QString::fromLatin1(aName));
  // A length of 0 leaves the edit's own default limit in place.
  if (aMaxLength > 0) edit->setMaxLength(aMaxLength);
  return edit;
}

QToolButton* FolderButton(QWidget* aParent, const char* aName) {
  auto* button = new QToolButton(aParent);
  button->setObjectName(QString::fromLatin1(aName));
  button->setIcon(aParent->style()->standardIcon(QStyle::SP_DirOpenIcon));
  button->setFixedSize(24, 22);
  return button;
}

} // namespace

namespace ky {

// A name with any directory part is used as given, while a bare name is read as a file inside
// aDirectory. Example: "a.pfx" with ".../Cert/UserCert/" gives ".../Cert/UserCert/a.pfx", while
// "D:/keys/a.pfx" is returned unchanged.
std::string CertificatePath(const std::string& aName, const std::string& aDirectory) {
  const fs::path name(aName);
  return name.has_parent_path() ? aName : aDirectory + aName;
}

// Copies the chosen certificate into aDirectory under its own file name. On success it returns 0
// with that bare name in aName; on failure it returns -1 with aErrMsg set to aCreateError or
// aCopyError, aErrDetail set to the system's message, and aName left empty.
int StoreCertificate(const std::string& aFile, const std::string& aDirectory, const char* aCreateError,
                     const char* aCopyError, std::string& aName, std::string& aErrMsg, std::string& aErrDetail) {
  const fs::path source = CertificatePath(aFile, aDirectory); // before aName, which may be aFile, is cleared
  aName.clear();
  aErrMsg.clear();
  aErrDetail.clear();
  std::error_code ec;
  fs::create_directories(aDirectory, ec);
  if (ec) {
    aErrMsg = aCreateError;
    aErrDetail = ec.message();
    return -1;
  }
  const fs::path target = fs::path(aDirectory) / source.filename();
  // The file already in the directory, by whatever path it was named, stays
  // as it is: copying it onto itself would empty it.
  if (!fs::equivalent(source, target, ec)) {
    if (fs::exists(target, ec)) {
      // Adding owner write lets a read-only file of that name be overwritten. Its error is then
      // cleared, because only the outcome of the copy decides the result.
      fs::permissions(target, fs::perms::owner_write, fs::perm_options::add, ec);
    }
    ec.clear();
    fs::copy_file(source, target, fs::copy_options::overwrite_existing, ec);
    if (ec) {
      aErrMsg = aCopyError;
      aErrDetail = ec.message();
      return -1;
    }
  }
  aName = target.filename().string();
  return 0;
}

} // namespace ky

TfrmSecuConfig::TfrmSecuConfig(QWidget* aParent) : TfrmBase(aParent) {
  setObjectName(QStringLiteral("frmSecuConfig"));
  setWindowTitle(QStringLiteral("参数配置"));
  SetFixedDialog(447, 307, "SystemLogin");
  // The file chooser is a replaceable member. The buttons call it and put only a non-empty choice
  // into the edit, so cancelling the chooser keeps the edit's current text.
  ChooseFile = [this](const QString& aCaption, const QString& aFilter) {
    return QFileDialog::getOpenFileName(this, aCaption, QString(), aFilter);
  };

  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* panel = new TRzPanel(this);
  panel->setObjectName(QStringLiteral("pnlData"));
  outer->addWidget(panel);
  auto* column = new QVBoxLayout(panel);
  column->setContentsMargins(14, 12, 14, 10);
  column->setSpacing(8);

  grpCert = new QGroupBox(QStringLiteral("     安全证书"), panel);
  grpCert->setObjectName(QStringLiteral("grpCert"));
  auto* cert = new QGridLayout(grpCert);
  cert->addWidget(new QLabel(QStringLiteral("证书类型:"), grpCert), 0, 0);
  cbbCertType = new TRzComboBox(grpCert);
  cbbCertType->setObjectName(QStringLiteral("cbbCertType"));
  cert->addWidget(cbbCertType, 0, 1, 1, 2);
  cert->addWidget(new QLabel(QStringLiteral("用户证书:"), grpCert), 1, 0);
  edtUserCert = MakeEdit(grpCert, "edtUserCert", 0);
  cert->addWidget(edtUserCert, 1, 1);
  btnUserCert = FolderButton(grpCert, "btnUserCert");
  cert->addWidget(btnUserCert, 1, 2);
  cert->addWidget(new QLabel(QStringLiteral("根 证 书:"), grpCert), 2, 0);
  edtRootCert = MakeEdit(grpCert, "edtRootCert", 0);
  cert->addWidget(edtRootCert, 2, 1);
  btnRootCert = FolderButton(grpCert, "btnRootCert");
  cert->addWidget(btnRootCert, 2, 2);
  cert->setColumnStretch(1, 1);
  column->addWidget(grpCert);

  grpProxy = new QGroupBox(QStringLiteral("     安全代理"), panel);
  grpProxy->setObjectName(QStringLiteral("grpProxy"));
  auto* proxy = new QGridLayout(grpProxy);
  proxy->addWidget(new QLabel(QStringLiteral("代理类型:"), grpProxy), 0, 0);
  cbbProxyType = new TRzComboBox(grpProxy);
  cbbProxyType->setObjectName(QStringLiteral("cbbProxyType"));
  proxy->addWidget(cbbProxyType, 0, 1, 1, 3);
  proxy->addWidget(new QLabel(QStringLiteral("服 务 器:"), grpProxy), 1, 0);
  edtProxyHost = MakeEdit(grpProxy, "edtProxyHost", 255);
  proxy->addWidget(edtProxyHost, 1, 1);
  proxy->addWidget(new QLabel(QStringLiteral("端    口:"), grpProxy), 1, 2);
  edtProxyPort = MakeEdit(grpProxy, "edtProxyPort", 5);
  // The port edit is limited to digits, at most five, so the range check in CheckData sees values
  // from 0 to 99999.
  edtProxyPort->SetLimitType(ltInLimit);
  edtProxyPort->SetLimitText(QStringLiteral("0123456789"));
  edtProxyPort->setFixedWidth(70);
  proxy->addWidget(edtProxyPort, 1, 3);
  proxy->addWidget(new QLabel(QStringLiteral("用 户 名:"), grpProxy), 2, 0);
  edtProxyUser = MakeEdit(grpProxy, "edtProxyUser", 255);
  proxy->addWidget(edtProxyUser, 2, 1, 1, 3);
  proxy->addWidget(new QLabel(QStringLiteral("密    码:"), grpProxy), 3, 0);
  edtProxyPass = new TKyPassEdit(grpProxy);
  edtProxyPass->setObjectName(QStringLiteral("edtProxyPass"));
  edtProxyPass->setMaxLength(255);
  proxy->addWidget(edtProxyPass, 3, 1, 1, 3);
  proxy->setColumnStretch(1, 1);
  column->addWidget(grpProxy);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  btnOK = ky::AddButton(buttons, QStringLiteral("确定(&O)"), "btnOK");
  btnCancel = ky::AddButton(buttons, QStringLiteral("取消(&C)"), "btnCancel");
  column->addLayout(buttons);

  connect(cbbCertType, &QComboBox::currentIndexChanged, this, [this] { CertTypeChanged(); });
  connect(btnUserCert, &QToolButton::clicked, this, [this] {
    const QString file = ChooseFile(QStringLiteral("用户证书"), QtFilter(kUserCertFilter));
    if (!file.isEmpty()) edtUserCert->setText(file);
  });
  connect(btnRootCert, &QToolButton::clicked, this, [this] {
    const QString file = ChooseFile(QStringLiteral("根证书"), QtFilter(kRootCertFilter));
    if (!file.isEmpty()) edtRootCert->setText(file);
  });
  connect(btnOK, &QPushButton::clicked, this, [this] { btnOKClick(); });
  connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

QString TfrmSecuConfig::InitErrorMessage() const { return QStringLiteral("初始化安全配置窗体出错！"); }

QString TfrmSecuConfig::Init() {
  QString error = TfrmBase::Init();
  if (!error.isEmpty()) {
    StartInitFailure(error);
    return error;
  }
  // The combo values are the numbers stored in the configuration: certificate type 0 is a file and
  // 1 a USB key; proxy type 0 is none, and 1 to 3 are the listed protocols.
  cbbCertType->ClearItems();
  cbbCertType->AddItemValue(QStringLiteral("文件证书"), QStringLiteral("0"));
  cbbCertType->AddItemValue(QStringLiteral("硬件证书(USBKEY)"), QStringLiteral("1"));
  cbbProxyType->ClearItems();
  cbbProxyType->AddItemValue(QStringLiteral("不使用代理"), QStringLiteral("0"));
  cbbProxyType->AddItemValue(QStringLiteral("Sock4"), QStringLiteral("1"));
  cbbProxyType->AddItemValue(QStringLiteral("Sock5"), QStringLiteral("2"));
  cbbProxyType->AddItemValue(QStringLiteral("Https"), QStringLiteral("3"));
  for (QWidget* input : std::initializer_list<QWidget*>{cbbCertType, edtUserCert, edtRootCert, cbbProxyType,
                                                        edtProxyHost, edtProxyPort, edtProxyUser, edtProxyPass})
    ky::SetControlReadOnly(input, false);
  const TKySysConfig& config = *gKySysConfig;
  // A stored value that matches no item selects the first item, which is a file certificate or no
  // proxy.
  if (!cbbCertType->SetValue(QString::number(config.GetSecuCertType()))) cbbCertType->setCurrentIndex(0);
  if (!cbbProxyType->SetValue(QString::number(config.GetSecuProxyType()))) cbbProxyType->setCurrentIndex(0);
  edtUserCert->setText(ky::Q(config.GetSecuUserCertFileName()));
  edtRootCert->setText(ky::Q(config.GetSecuRootCertFileName()));
  edtProxyHost->setText(ky::Q(config.GetSecuProxyHostName()));
  const int port = config.GetSecuProxyPort();
  // A port of 0 shows as an empty edit, and SaveData turns an empty edit back into 0.
  edtProxyPort->setText(port == 0 ? QString() : QString::number(port));
  edtProxyUser->setText(ky::Q(config.GetSecuProxyUserName()));
  edtProxyPass->SetPassWord(config.GetSecuProxyPassword());
  // Applies the enabled state for the loaded type even when selecting it caused no index change,
  // for example when type 0 was already the current item after the items were added.
  CertTypeChanged();
  cbbCertType->setFocus();
  return {};
}

void TfrmSecuConfig::CertTypeChanged() {
  // Only a file certificate names a user certificate file.
  const bool file = cbbCertType->Value() == QStringLiteral("0");
  // Disabling keeps the edit's text, so SaveData still stores a user certificate named there under
  // the USB key type.
  edtUserCert->setEnabled(file);
  btnUserCert->setEnabled(file);
}

bool TfrmSecuConfig::Refuse(const std::string& aMessage, QWidget* aField) {
  KyMessageInformation(aMessage);
  aField->setFocus();
  return false;
}

bool TfrmSecuConfig::CheckData() {
  // Checks run in order and stop at the first failure. For a file certificate, the user
  // certificate must be named and must exist. The root certificate is optional but must exist when
  // named. With a proxy, the host is required, while the port may be empty or from 1 to 65535.
  if (cbbCertType->currentIndex() < 0) return Refuse("请先选择证书类型！", cbbCertType);
  const std::string userCert = ky::Trim(ky::S(edtUserCert->text()));
  if (cbbCertType->Value() == QStringLiteral("0")) {
    if (userCert.empty()) return Refuse("请先选择用户证书！", edtUserCert);
    if (!fs::is_regular_file(ky::CertificatePath(userCert, UserCertDir())))
      return Refuse("选择的用户证书文件不存在！", edtUserCert);
  }
  const std::string rootCert = ky::Trim(ky::S(edtRootCert->text()));
  if (!rootCert.empty() && !fs::is_regular_file(ky::CertificatePath(rootCert, RootCertDir())))
    return Refuse("选择的根证书文件不存在！", edtRootCert);
  if (cbbProxyType->currentIndex() < 0) return Refuse("请先选择代理类型！", cbbProxyType);
  if (cbbProxyType->Value() != QStringLiteral("0")) {
    if (edtProxyHost->text().trimmed().isEmpty()) return Refuse("代理服务器地址不能为空！", edtProxyHost);
    const QString port = edtProxyPort->text().trimmed();
    if (!port.isEmpty() && (port.toInt() < 1 || port.toInt() > 65535))
      return Refuse("代理服务器端口范围必须在1 - 65535之间！", edtProxyPort);
  }
  return true;
}

bool TfrmSecuConfig::SaveData() {
  TKySysConfig& config = *gKySysConfig;
  std::string message, detail;
  const std::string userChoice = ky::Trim(ky::S(edtUserCert->text()));
  const std::string rootChoice = ky::Trim(ky::S(edtRootCert->text()));
  // Both files are stored before any setter runs, so a failed copy leaves the configuration
  // unchanged; an empty choice stores an empty name.
  std::string userCert, rootCert; // the names kept: the files' names inside the certificate directories
  if (!userChoice.empty() && ky::StoreCertificate(userChoice, UserCertDir(), "创建用户证书目录出错！",
                                                "复制用户证书文件到证书目录出错！", userCert, message, detail) != 0) {
    KyMessageError(message, detail);
    return false;
  }
  if (!rootChoice.empty() && ky::StoreCertificate(rootChoice, RootCertDir(), "创建根证书目录出错！",
                                                "复制根证书文件到证书目录出错！", rootCert, message, detail) != 0) {
    KyMessageError(message, detail);
    return false;
  }
  config.SetSecuCertType(cbbCertType->Value().toInt());
  config.SetSecuUserCertFileName(userCert);
  config.SetSecuRootCertFileName(rootCert);
  config.SetSecuProxyType(cbbProxyType->Value().toInt());
  config.SetSecuProxyHostName(ky::Trim(ky::S(edtProxyHost->text())));
  const QString port = edtProxyPort->text().trimmed();
  config.SetSecuProxyPort(port.isEmpty() ? 0 : port.toInt());
  config.SetSecuProxyUserName(ky::Trim(ky::S(edtProxyUser->text())));
  // The proxy password is trimmed before it is kept, like the other text fields.
  config.SetSecuProxyPassword(ky::Trim(edtProxyPass->PassWord()));
  if (config.SaveToFile(detail) != 0) {
    KyMessageError("保存安全配置信息出错！", detail);
    return false;
  }
  return true;
}

void TfrmSecuConfig::btnOKClick() {
  if (CheckData() && SaveData()) accept();
}

int LoadSecuConfig(bool* aSaved) {
  // Returns 0 whenever the dialog was shown, whether saved or cancelled, with *aSaved telling
  // which. It returns -1 only when the dialog could not be created or shown, and aSaved then stays
  // false.
  if (aSaved) *aSaved = false;
  try {
    ky::CheckCanShowDialog();
    TfrmSecuConfig dialog;
    const bool saved = dialog.exec() == QDialog::Accepted;
    if (aSaved) *aSaved = saved;
    return 0;
  } catch (const std::exception& e) {
    KyMessageError("加载安全参数配置窗体出错！", e.what());
    return -1;
  }
}
