// The title pictures across the top of the console's dialogs (login, lock,
// password change). A bank replaces one by putting a file of the same name
// in the resource directory ("UserLogin.jpg", "UserLock.jpg",
// "UserPass.jpg"); without it the dialog shows the built-in banner: the
// scheme's gradient, the product name and the dialog's caption.
#pragma once

#include <QString>

class QLabel;
class QWidget;

namespace ky {

// A label aHeight pixels high showing KyGetResPath() + aFileName when that
// file exists and is a picture, else the built-in banner with aCaption.
QLabel* MakeTitlePicture(QWidget* aParent, const QString& aFileName, int aWidth, int aHeight, const QString& aCaption);

// The characters the console's password edits accept: letters, digits and
// the ASCII punctuation marks; the login's edits also accept the blank.
QString PasswordChars(bool aWithBlank);

} // namespace ky
