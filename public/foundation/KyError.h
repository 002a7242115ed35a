// The one exception type of the foundation layer. Utility, cipher, XML and
// table code throws it with the system's own (Chinese) message; service
// functions catch it and hand the message on through their output strings.
#pragma once

#include "KyExport.h"

#include <exception>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>

namespace ky {

class KY_EXPORT Error : public std::runtime_error {
public:
  explicit Error(const std::string& aMessage) : std::runtime_error(aMessage) {}
};

// printf-style formatting of the system's message templates ("...%s", "%d").
KY_EXPORT std::string Format(const char* aFormat, ...) __attribute__((format(printf, 1, 2)));

// Throws ky::Error with the formatted message.
[[noreturn]] KY_EXPORT void Raise(const std::string& aMessage);

// The shape of a service function: its error text cleared on entry, its body
// run, and an exception out of the body turned into the error text (through
// aFormat, whose one "%s" takes the exception's message) and -1. The body
// returns the function's result, or nothing for 0. No exception leaves it.
//
//   int KyDoSomething(..., std::string& aErrMsg) {
//     return ky::ServiceCall(aErrMsg, "做某事出错，错误原因：%s", [&] { ... return 0; });
//   }
template <class Body>
int ServiceCall(std::string& aErrMsg, const char* aFormat, Body&& aBody) noexcept {
  aErrMsg.clear();
  try {
    if constexpr (std::is_void_v<std::invoke_result_t<Body>>) {
      std::forward<Body>(aBody)();
      return 0;
    } else {
      return std::forward<Body>(aBody)();
    }
  } catch (const std::exception& e) {
    try {
      aErrMsg = Format(aFormat, e.what());
    } catch (...) {
      // Not even the message could be made (out of memory): the result
      // still says that the call failed.
    }
    return -1;
  }
}

// The same with the exception's message as the error text.
template <class Body>
int ServiceCall(std::string& aErrMsg, Body&& aBody) noexcept {
  return ServiceCall(aErrMsg, "%s", std::forward<Body>(aBody));
}

} // namespace ky
