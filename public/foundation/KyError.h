// The one exception type of the foundation layer. Utility, cipher, XML and
// table code throws it with the system's own (Chinese) message; service
// functions catch it and hand the message on through their output strings.
#pragma once

#include "KyExport.h"

#include <exception>
#include <stdexcept>
#include <string>
#include <string_view>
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

namespace detail {

// Runs a service function's body: its result, or 0 when it returns nothing;
// an exception out of it goes to aFailed, which fills the error outputs,
// and gives -1. Nothing leaves it.
template <class Body, class Failed>
int RunServiceBody(Body&& aBody, Failed&& aFailed) noexcept {
  try {
    if constexpr (std::is_void_v<std::invoke_result_t<Body>>) {
      std::forward<Body>(aBody)();
      return 0;
    } else {
      return std::forward<Body>(aBody)();
    }
  } catch (const std::exception& e) {
    try {
      aFailed(e);
    } catch (...) {
      // Not even the message could be made (out of memory): the result
      // still says that the call failed.
    }
    return -1;
  }
}

} // namespace detail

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
  return detail::RunServiceBody(std::forward<Body>(aBody),
                                [&](const std::exception& e) { aErrMsg = Format(aFormat, e.what()); });
}

// The same with the exception's message as the error text.
template <class Body>
int ServiceCall(std::string& aErrMsg, Body&& aBody) noexcept {
  return ServiceCall(aErrMsg, "%s", std::forward<Body>(aBody));
}

// The shape of a service function with two outputs, a message and its
// detail: both cleared on entry; an exception out of the body makes
// aMessage the message and the exception's message the detail, and -1.
//
//   return ky::ServiceCall(aErrMsg, aErrDetail, "做某事出错！", [&] { ... return 0; });
template <class Body>
int ServiceCall(std::string& aErrMsg, std::string& aErrDetail, std::string_view aMessage, Body&& aBody) noexcept {
  aErrMsg.clear();
  aErrDetail.clear();
  return detail::RunServiceBody(std::forward<Body>(aBody), [&](const std::exception& e) {
    aErrMsg = aMessage;
    aErrDetail = e.what();
  });
}

} // namespace ky
