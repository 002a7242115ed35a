// The public (internet-side) address of the machine, which a corporate
// console sends with its login. A web page of the deployment reports the
// caller's address inside its first <h2> element ("<h2>1.2.3.4</h2>", or
// "<h2>1.2.3.4, 10.0.0.1</h2>" behind a proxy, where the first one counts).
#pragma once

#include "KyExport.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace ky {

// The address a page reports: the text between its first "<h2>" and the
// next "</h2>", only the part before a "," when it holds one, trimmed; and
// only when that is a valid IPv4 or IPv6 address. "" otherwise.
KY_EXPORT std::string ExtractPublicAddress(std::string_view aPage);

// The most of an answer read: a page that reports an address is a few
// hundred bytes.
constexpr std::size_t kMaxPublicAddressAnswer = 64 * 1024;

// Fetches aUrl ("http://host[:port]/path"; host a name, an IPv4 address or
// an IPv6 address in brackets) with an HTTP/1.0 GET and extracts the address
// from the page. The whole look-up (name resolution, connection, request,
// answer) takes at most aTimeoutMs milliseconds (5000 when not positive), and
// at most kMaxPublicAddressAnswer bytes of the answer are read.
// An empty (or blank) aUrl skips the look-up: 0 with an empty address.
// Otherwise 0 with the address, or -1 with "获取公网IP地址失败，失败原因：%s"
// (the URL, the connection, the answer's status, or a page without an
// address) and an empty address.
KY_EXPORT int FetchPublicAddress(const std::string& aUrl, int aTimeoutMs, std::string& aAddress,
                                 std::string& aErrMsg);

} // namespace ky
