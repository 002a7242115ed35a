// TfrmSecuConfig: the security settings of the login dialog's "设置(&S)": the
// certificate type with the user and root certificate files (copied into
// Config/Cert/UserCert/ and Config/Cert/RootCert/, the configuration keeping
// only their names), and the proxy of the secure channel.
#pragma once

#include "KyFormBase.h"

#include <functional>

class QGroupBox;
class QLabel;
class QPushButton;
class QToolButton;
class TKyPassEdit;
class TRzComboBox;
class TRzEdit;

class TfrmSecuConfig : public TfrmBase {
  Q_OBJECT
public:
  explicit TfrmSecuConfig(QWidget* aParent = nullptr);

  QString Init() override;

  QGroupBox* grpCert = nullptr;
  TRzComboBox* cbbCertType = nullptr;
  TRzEdit* edtUserCert = nullptr;
  QToolButton* btnUserCert = nullptr;
  TRzEdit* edtRootCert = nullptr;
  QToolButton* btnRootCert = nullptr;
  QGroupBox* grpProxy = nullptr;
  TRzComboBox* cbbProxyType = nullptr;
  TRzEdit* edtProxyHost = nullptr;
  TRzEdit* edtProxyPort = nullptr;
  TRzEdit* edtProxyUser = nullptr;
  TKyPassEdit* edtProxyPass = nullptr;
  QPushButton* btnOK = nullptr;
  QPushButton* btnCancel = nullptr;

  // The file dialog's question, replaceable (tests answer it themselves):
  // the chosen file, or "" when cancelled.
  std::function<QString(const QString& aCaption, const QString& aFilter)> ChooseFile;

protected:
  QString InitErrorMessage() const override;

private:
  void CertTypeChanged();
  bool CheckData();
  bool SaveData();
  void btnOKClick();
  bool Refuse(const std::string& aMessage, QWidget* aField);
};

// Shows the security settings. 0 when the dialog ran (confirmed or not),
// -1 when it could not be shown; aSaved tells whether it was confirmed.
int LoadSecuConfig(bool* aSaved = nullptr);

namespace ky {

// Where a certificate named in the settings lives: a name without a
// directory is looked up in aDirectory; a path stays as it is.
std::string CertificatePath(const std::string& aName, const std::string& aDirectory);

// Copies aFile into aDirectory (created when missing), replacing a file of
// that name, unless it already is that file (by any path); aName receives
// the name the configuration keeps. 0, or -1 with aErrMsg (aCreateError or
// aCopyError and the reason).
int StoreCertificate(const std::string& aFile, const std::string& aDirectory, const char* aCreateError,
                     const char* aCopyError, std::string& aName, std::string& aErrMsg, std::string& aErrDetail);

} // namespace ky
