// The one exception type of the foundation layer. Utility, cipher, XML and
// table code throws it with the system's own (Chinese) message; service
// functions catch it and hand the message on through their output strings.
#pragma once

#include <stdexcept>
#include <string>

namespace ky {

class Error : public std::runtime_error {
public:
  explicit Error(const std::string& aMessage) : std::runtime_error(aMessage) {}
};

// printf-style formatting of the system's message templates ("...%s", "%d").
std::string Format(const char* aFormat, ...) __attribute__((format(printf, 1, 2)));

// Throws ky::Error with the formatted message.
[[noreturn]] void Raise(const std::string& aMessage);

} // namespace ky
