// Machine-level key material of the ciphers. The values used to be compiled
// into the program; they now come from a small key=value file that lives
// outside the files they protect, with the historical values as defaults so
// that files written by either side stay readable by the other.
//
// File: $KY_SECRETS_FILE, else /etc/ky/KySecrets.conf. A missing file means
// "use the defaults"; a file that exists but cannot be read or parsed is an
// error. Lines are "Key=Value"; blank lines and lines starting with '#' are
// ignored; blanks around keys and values are trimmed. Keys:
//   CipherPassPhrase     pass phrase of the string and file ciphers
//   DesKey               8-character key handed to the DES library KyCheck
//   ScramblerKey         16-character key of the file scrambler
//   PasswordBlockPrefix  22 digits that open the password block for the
//                        server (the bank's server reads the same setting)
#pragma once

#include <string>
#include <string_view>

namespace ky {

struct SecretSettings {
  std::string CipherPassPhrase;
  std::string DesKey;
  std::string ScramblerKey;
  std::string PasswordBlockPrefix;
};

// The values that apply when no settings file is present.
SecretSettings DefaultSecretSettings();

// Parses the text of a settings file over the defaults. aSource names the
// file in error messages. Throws ky::Error.
SecretSettings ParseSecretSettings(std::string_view aText, const std::string& aSource);

// Where the settings file is looked for.
std::string SecretSettingsPath();

// The settings, read once per process (thread-safe). Throws ky::Error when
// the file is present but unreadable or malformed, on every call.
SecretSettings GetSecretSettings();

// Forgets what was read, so that the next call reads the file again (tests,
// and tools that change KY_SECRETS_FILE).
void ReloadSecretSettings();

// The 22-digit text that opens the password block (see KyRSAEncryptString).
std::string GetPasswordBlockPrefix();

} // namespace ky
