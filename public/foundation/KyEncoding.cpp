/*
 * Converts text between the program's UTF-8 and other encodings through iconv, giving GB18030 its
 * own fast paths. The public functions first canonicalise the encoding name: empty or any Chinese
 * name becomes GB18030, and "UTF8" becomes "UTF-8". Pure ASCII input and UTF-8 targets skip iconv
 * entirely. Everything else goes through Convert, which keeps one thread-local Converter per
 * GB18030 direction and opens a fresh descriptor for any other pair. Every failure raises
 * ky::Error.
 */
#include "KyEncoding.h"

#include "KyError.h"
#include "KyText.h"

#include <cerrno>
#include <iconv.h>
#include <memory>

namespace ky {
namespace {

// One iconv conversion descriptor, opened on first use.
class Converter {
public:
  // iconv_open yields (iconv_t)-1 on failure. That value is stored as it is, so the destructor and
  // IsOpen must both test for it.
  Converter(const char* aTo, const char* aFrom) : mCd(iconv_open(aTo, aFrom)) {}
  ~Converter() {
    if (mCd != reinterpret_cast<iconv_t>(-1)) iconv_close(mCd);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;

  bool IsOpen() const { return mCd != reinterpret_cast<iconv_t>(-1); }

  // Converts the whole input; returns false at the first invalid or
  // incomplete sequence.
  bool Run(std::string_view aIn, std::string& aOut) {
    // Resets the descriptor's shift state. This matters because the thread-local converters are
    // reused across calls, so state left by an earlier failed run must not leak into this one.
    iconv(mCd, nullptr, nullptr, nullptr, nullptr);
    // The first guess is twice the input plus 16 (10 bytes gives 36). The loop doubles it on
    // E2BIG.
    aOut.resize(aIn.size() * 2 + 16);
    char* in = const_cast<char*>(aIn.data());
    size_t inLeft = aIn.size();
    size_t done = 0;
    for (;;) {
      // Pointers are rebuilt from the byte count on every pass because the resize below may move
      // the buffer. The input pointer and inLeft carry over, so conversion resumes where it
      // stopped.
      char* out = aOut.data() + done;
      size_t outLeft = aOut.size() - done;
      const size_t rc = iconv(mCd, &in, &inLeft, &out, &outLeft);
      done = aOut.size() - outLeft;
      if (rc != static_cast<size_t>(-1)) {
        // Flush any shift state.
        outLeft = aOut.size() - done;
        out = aOut.data() + done;
        // The call with no input writes any closing shift sequence a stateful target encoding
        // needs.
        iconv(mCd, nullptr, nullptr, &out, &outLeft);
        done = aOut.size() - outLeft;
        break;
      }
      // EILSEQ (invalid sequence) and EINVAL (truncated sequence) both end the run with false.
      // Only a full output buffer is retried.
      if (errno != E2BIG) return false;
      aOut.resize(aOut.size() * 2);
    }
    aOut.resize(done);
    return true;
  }

private:
  iconv_t mCd;
};

// ASCII bytes are identical in GB18030 and UTF-8, so callers can copy such text unchanged.
bool IsAscii(std::string_view s) {
  for (char c : s)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

// Examples: " gbk " becomes GB18030, "utf8" becomes "UTF-8", and "latin1" becomes "LATIN1", which
// goes to iconv as it is.
std::string CanonicalName(std::string_view aEncoding) {
  const std::string upper = UpperAZ(TrimView(aEncoding));
  if (upper.empty() || IsChineseEncoding(upper)) return "GB18030";
  if (upper == "UTF8") return "UTF-8";
  return upper;
}

// aWhat only appears in the messages of the two GB18030 paths.
std::string Convert(std::string_view aIn, const std::string& aTo, const std::string& aFrom, const char* aWhat) {
  std::string out;
  if (aTo == "GB18030" && aFrom == "UTF-8") {
    thread_local Converter toGb("GB18030", "UTF-8");
    if (!toGb.Run(aIn, out)) Raise(Format("文本不是有效的UTF-8编码: %s", aWhat));
    return out;
  }
  if (aTo == "UTF-8" && aFrom == "GB18030") {
    thread_local Converter fromGb("UTF-8", "GB18030");
    if (!fromGb.Run(aIn, out)) Raise(Format("文本不是有效的GB18030编码: %s", aWhat));
    return out;
  }
  Converter cd(aTo.c_str(), aFrom.c_str());
  // The message names the side that is not UTF-8, which is the one iconv could not open.
  if (!cd.IsOpen()) Raise(Format("不支持的文本编码: %s", (aTo == "UTF-8" ? aFrom : aTo).c_str()));
  if (!cd.Run(aIn, out)) Raise(Format("文本编码转换出错: %s -> %s", aFrom.c_str(), aTo.c_str()));
  return out;
}

} // namespace

bool IsChineseEncoding(std::string_view aEncoding) {
  const std::string upper = UpperAZ(TrimView(aEncoding));
  return upper == "GB2312" || upper == "GBK" || upper == "GB18030" || upper == "CP936" || upper == "GB_2312-80";
}

bool IsValidUtf8(std::string_view s) {
  size_t i = 0;
  const size_t n = s.size();
  while (i < n) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) { ++i; continue; }
    size_t len;
    uint32_t cp;
    // The lead byte fixes the sequence length and supplies the top bits of the code point. A stray
    // continuation byte (10xxxxxx) or any lead byte of 0xF8 or above is rejected.
    if ((c & 0xE0) == 0xC0) { len = 2; cp = c & 0x1F; }
    else if ((c & 0xF0) == 0xE0) { len = 3; cp = c & 0x0F; }
    else if ((c & 0xF8) == 0xF0) { len = 4; cp = c & 0x07; }
    else return false;
    if (i + len > n) return false;
    for (size_t k = 1; k < len; ++k) {
      const unsigned char cc = static_cast<unsigned char>(s[i + k]);
      if ((cc & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (cc & 0x3F);
    }
    // Rejects overlong forms, surrogates and code points above U+10FFFF. For example, C0 80
    // decodes to 0 with length 2 and fails; ED A0 80 decodes to 0xD800 and fails.
    if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
        (cp >= 0xD800 && cp <= 0xDFFF))
      return false;
    i += len;
  }
  return true;
}

std::string FromGB18030(std::string_view aBytes) {
  if (IsAscii(aBytes)) return std::string(aBytes);
  return Convert(aBytes, "UTF-8", "GB18030", "GB18030 -> UTF-8");
}

std::string ToGB18030(std::string_view aUtf8) {
  if (IsAscii(aUtf8)) return std::string(aUtf8);
  return Convert(aUtf8, "GB18030", "UTF-8", "UTF-8 -> GB18030");
}

std::string DecodeText(std::string_view aBytes, std::string_view aEncoding) {
  const std::string name = CanonicalName(aEncoding);
  if (name == "GB18030") return FromGB18030(aBytes);
  if (name == "UTF-8") {
    // UTF-8 input is only validated and then copied byte for byte.
    if (!IsValidUtf8(aBytes)) Raise("文本不是有效的UTF-8编码");
    return std::string(aBytes);
  }
  return Convert(aBytes, "UTF-8", name, name.c_str());
}

std::string EncodeText(std::string_view aUtf8, std::string_view aEncoding) {
  const std::string name = CanonicalName(aEncoding);
  if (name == "GB18030") return ToGB18030(aUtf8);
  // The text is returned as it is, without the validity check DecodeText applies.
  if (name == "UTF-8") return std::string(aUtf8);
  return Convert(aUtf8, name, "UTF-8", name.c_str());
}

} // namespace ky
