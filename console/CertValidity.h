// The certificate check of a login attempt with its dialogs: the notices of
// a certificate that is not yet valid or about to expire, the check of the
// certificate-update servers, the bank's verdict on online renewal, and the
// renewal itself inside the progress window, with a retry question after
// each failed step.
#pragma once

#include <functional>
#include <string>

class QWidget;

// True lets the login go on. aStatus receives the status texts; aParent is
// the login dialog (the progress window stands over it). aRenewed is set
// when the certificate was renewed: the user then logs in again.
bool RunCertValidityCheck(QWidget* aParent, const std::function<void(const std::string&)>& aStatus, bool& aRenewed);
