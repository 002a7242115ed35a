#include "KyAgreementText.h"

#include "KyEncoding.h"
#include "KyError.h"

#include <algorithm>
#include <cstdint>
#include <exception>

namespace ky {

namespace {

// Compared case-sensitively against the first five bytes, so input starting "{\RTF" is read as
// plain text.
constexpr std::string_view kRtfMagic = "{\\rtf";

bool IsAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Encodes one code point as 1 to 4 UTF-8 bytes. NUL, lone surrogates and values above 0x10FFFF
// become U+FFFD. For example, 0x4E2D is below 0x10000 and gives E4 (0xE0|4), B8 (0x80|0x38) and AD
// (0x80|0x2D).
void AppendUtf8(std::string& aOut, std::uint32_t aCode) {
  if (aCode == 0 || (aCode >= 0xD800 && aCode <= 0xDFFF) || aCode > 0x10FFFF) aCode = 0xFFFD;
  if (aCode < 0x80) {
    aOut += static_cast<char>(aCode);
  } else if (aCode < 0x800) {
    aOut += static_cast<char>(0xC0 | (aCode >> 6));
    aOut += static_cast<char>(0x80 | (aCode & 0x3F));
  } else if (aCode < 0x10000) {
    aOut += static_cast<char>(0xE0 | (aCode >> 12));
    aOut += static_cast<char>(0x80 | ((aCode >> 6) & 0x3F));
    aOut += static_cast<char>(0x80 | (aCode & 0x3F));
  } else {
    aOut += static_cast<char>(0xF0 | (aCode >> 18));
    aOut += static_cast<char>(0x80 | ((aCode >> 12) & 0x3F));
    aOut += static_cast<char>(0x80 | ((aCode >> 6) & 0x3F));
    aOut += static_cast<char>(0x80 | (aCode & 0x3F));
  }
}

// Paragraphs being built: runs of one format merge.
class Builder {
public:
  // Starts with one empty left-aligned paragraph, so back() is valid for every Append and
  // SetAlignment.
  explicit Builder(AgreementText& aText) : FText(aText) { FText.Paragraphs.emplace_back(); }

  // Empty text adds no run, so a paragraph that got no text keeps an empty Runs list;
  // ReadAgreementText relies on this to find trailing empty paragraphs.
  void Append(const std::string& aUtf8, const AgreementRun& aFormat) {
    if (aUtf8.empty()) return;
    std::vector<AgreementRun>& runs = FText.Paragraphs.back().Runs;
    if (!runs.empty() && runs.back().Bold == aFormat.Bold && runs.back().Italic == aFormat.Italic &&
        runs.back().Underline == aFormat.Underline) {
      runs.back().Text += aUtf8;
      return;
    }
    AgreementRun run = aFormat;
    run.Text = aUtf8;
    runs.push_back(std::move(run));
  }
  void SetAlignment(AgreementParagraph::Align aAlign) { FText.Paragraphs.back().Alignment = aAlign; }
  // Only opens the next paragraph; the RTF reader passes its remembered alignment so it carries
  // across \par.
  void EndParagraph(AgreementParagraph::Align aNextAlign) {
    FText.Paragraphs.emplace_back();
    FText.Paragraphs.back().Alignment = aNextAlign;
  }

private:
  AgreementText& FText;
};

// Decodes the whole input first and then splits on CR, LF or CR LF. UTF-8 continuation bytes never
// equal CR or LF. Each terminator ends a paragraph, so "a\r\nb\n" gives "a", "b" and an empty
// third paragraph, which this path does not trim.
AgreementText ReadPlain(std::string_view aBytes) {
  AgreementText text;
  const std::string utf8 = FromGB18030(aBytes);
  Builder out(text);
  std::string line;
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    const char c = utf8[i];
    if (c == '\r' || c == '\n') {
      out.Append(line, {});
      line.clear();
      out.EndParagraph(AgreementParagraph::Left);
      if (c == '\r' && i + 1 < utf8.size() && utf8[i + 1] == '\n') ++i;
    } else {
      line += c;
    }
  }
  out.Append(line, {});
  return text;
}

// The destinations whose text is not part of the document.
bool IsSkippedDestination(std::string_view aWord) {
  // A group whose destination word is listed gets Skip set; groups nested in it copy the flag, so
  // all their text is dropped until that group closes.
  static constexpr std::string_view kSkipped[] = {
      "fonttbl", "colortbl", "stylesheet", "info", "pict", "object", "header", "headerl", "headerr", "headerf",
      "footer", "footerl", "footerr", "footerf", "footnote", "fldinst", "themedata", "colorschememapping",
      "latentstyles", "datastore", "xmlnstbl", "listtable", "listoverridetable", "rsidtbl", "generator",
      "filetbl", "revtbl", "pgdsctbl", "operator", "author", "title", "subject", "keywords", "comment",
      "doccomm", "bkmkstart", "bkmkend", "template", "nonshppict", "shppict", "mmathPr", "listtext"};
  for (std::string_view s : kSkipped)
    if (s == aWord) return true;
  return false;
}

class RtfReader {
public:
  explicit RtfReader(std::string_view aBytes) : FIn(aBytes) {}

  AgreementText Run() {
    FStack.push_back(State{});
    std::size_t i = 0;
    while (i < FIn.size()) {
      const char c = FIn[i];
      if (c == '{') {
        Flush();
        FStack.push_back(FStack.back());
        ++i;
      } else if (c == '}') {
        Flush();
        // The outermost group is never left: text after a stray brace still
        // belongs to the document.
        if (FStack.size() > 1) FStack.pop_back();
        ++i;
      } else if (c == '\\') {
        i = ControlAt(i + 1);
      } else if (c == '\r' || c == '\n') {
        ++i;
      } else {
        TextByte(c);
        ++i;
      }
    }
    Flush();
    return std::move(FText);
  }

private:
  // One group's state: copied on '{', discarded on '}'.
  struct State {
    AgreementRun Format;
    bool Skip = false;
    int UnicodeSkip = 1;   // \ucN
  };

  State& Top() { return FStack.back(); }

  void TextByte(char c) {
    if (FPendingSkip > 0) {
      --FPendingSkip;
      return;
    }
    if (Top().Skip) return;
    if (static_cast<unsigned char>(c) < 0x20 && c != '\t') return;
    FBytes += c;
  }

  // The ANSI bytes gathered so far, decoded with the document's code page.
  void Flush() {
    if (FBytes.empty()) return;
    // Any exception thrown while decoding reaches ReadAgreementText's catch.
    std::string utf8 = FCodePage.empty() ? FromGB18030(FBytes) : DecodeText(FBytes, FCodePage);
    FBytes.clear();
    FOut.Append(utf8, Top().Format);
  }

  void Unicode(long aValue) {
    Flush();
    std::uint32_t unit = static_cast<std::uint32_t>(aValue < 0 ? aValue + 65536 : aValue) & 0xFFFF;
    std::string utf8;
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      FHighSurrogate = unit;
    } else {
      if (unit >= 0xDC00 && unit <= 0xDFFF && FHighSurrogate) {
        AppendUtf8(utf8, 0x10000 + ((FHighSurrogate - 0xD800) << 10) + (unit - 0xDC00));
      } else {
        AppendUtf8(utf8, unit);
      }
      FHighSurrogate = 0;
    }
    if (!Top().Skip) FOut.Append(utf8, Top().Format);
    FPendingSkip = Top().UnicodeSkip;
  }

  void Literal(const char* aUtf8) {
    if (FPendingSkip > 0) {
      --FPendingSkip;
      return;
    }
    if (Top().Skip) return;
    Flush();
    FOut.Append(aUtf8, Top().Format);
  }

  // Reads the control word or symbol after a backslash at aAt; returns the
  // position after it.
  std::size_t ControlAt(std::size_t aAt) {
    // A backslash at the very end of the input reads nothing.
    if (aAt >= FIn.size()) return aAt;
    const char c = FIn[aAt];
    if (!IsAlpha(c)) return SymbolAt(aAt);
    // The word stops after 32 letters; any letters beyond that go back to the main loop as text.
    std::size_t i = aAt;
    while (i < FIn.size() && IsAlpha(FIn[i]) && i - aAt < 32) ++i;
    const std::string_view word = FIn.substr(aAt, i - aAt);
    bool hasParam = false;
    bool negative = false;
    long param = 0;
    if (i < FIn.size() && FIn[i] == '-') {
      negative = true;
      ++i;
    }
    std::size_t digits = 0;
    while (i < FIn.size() && IsDigit(FIn[i])) {
      // Longer numbers are read but kept within a 32-bit value.
      if (digits++ < 9) param = param * 10 + (FIn[i] - '0');
      hasParam = true;
      ++i;
    }
    if (negative) param = -param;
    // A single space after a control word is its delimiter, not text.
    if (i < FIn.size() && FIn[i] == ' ') ++i;
    // "\binN": N raw bytes (a picture's data) that are neither text nor
    // braces.
    if (word == "bin" && param > 0) return std::min(FIn.size(), i + static_cast<std::size_t>(param));
    Word(word, hasParam, param);
    return i;
  }

  std::size_t SymbolAt(std::size_t aAt) {
    const char c = FIn[aAt];
    switch (c) {
    case '\\':
    case '{':
    case '}':
      TextByte(c);
      return aAt + 1;
    case '\'': {
      // \'hh gives one raw byte, for example \'41 gives 4*16+1 = 0x41, decoded with the current
      // code page at the next flush.
      const int hi = aAt + 1 < FIn.size() ? HexValue(FIn[aAt + 1]) : -1;
      const int lo = aAt + 2 < FIn.size() ? HexValue(FIn[aAt + 2]) : -1;
      // A malformed escape consumes only the quote; the characters after it are read as text.
      if (hi < 0 || lo < 0) return aAt + 1;
      TextByte(static_cast<char>(hi * 16 + lo));
      return aAt + 3;
    }
    case '*':
      // An optional destination: passed over, none of them is read.
      Flush();
      // Marks the group just opened before \*, so the whole destination is skipped.
      Top().Skip = true;
      return aAt + 1;
    case '~':
      Literal("\xC2\xA0");
      return aAt + 1;
    case '_':
      Literal("-");
      return aAt + 1;
    case '\r':
    case '\n':
      // A backslash before a raw line break acts as \par.
      Word("par", false, 0);
      return aAt + 1;
    default:
      // "\-" (optional hyphen), "\|", "\:" and unknown symbols show nothing.
      return aAt + 1;
    }
  }

  void Word(std::string_view aWord, bool aHasParam, long aParam) {
    State& s = Top();
    if (IsSkippedDestination(aWord)) {
      Flush();
      s.Skip = true;
      return;
    }
    // Selects how later \'hh bytes decode. A missing parameter leaves the code page as it was, and
    // zero or a negative value falls back to GB18030.
    if (aWord == "ansicpg" && aHasParam) {
      Flush();
      // 936 (GBK) and its relatives are read as GB18030, of which they are
      // subsets.
      if (aParam == 936 || aParam == 54936 || aParam == 20936 || aParam <= 0) FCodePage.clear();
      else FCodePage = "CP" + std::to_string(aParam);
      return;
    }
    if (aWord == "u" && aHasParam) {
      if (FPendingSkip > 0) FPendingSkip = 0;
      Unicode(aParam);
      return;
    }
    if (aWord == "uc") {
      // The count is kept per group and ends with it; a missing value or one outside 0 to 15 gives
      // 1.
      s.UnicodeSkip = aHasParam && aParam >= 0 && aParam < 16 ? static_cast<int>(aParam) : 1;
      return;
    }
    // A control word ends the characters a \u stands in for.
    if (FPendingSkip > 0) {
      --FPendingSkip;
      return;
    }
    // \line, \sect and \page end a paragraph just as \par does. The new paragraph takes FAlign, so
    // alignment carries on until \pard or another alignment word.
    if (aWord == "par" || aWord == "line" || aWord == "sect" || aWord == "page") {
      if (s.Skip) return;
      Flush();
      FOut.EndParagraph(FAlign);
      return;
    }
    if (aWord == "tab") return Literal("\t");
    if (aWord == "emdash") return Literal("\xE2\x80\x94");
    if (aWord == "endash") return Literal("\xE2\x80\x93");
    if (aWord == "bullet") return Literal("\xE2\x80\xA2");
    if (aWord == "lquote") return Literal("\xE2\x80\x98");
    if (aWord == "rquote") return Literal("\xE2\x80\x99");
    if (aWord == "ldblquote") return Literal("\xE2\x80\x9C");
    if (aWord == "rdblquote") return Literal("\xE2\x80\x9D");
    // A word without a parameter or with a non-zero one switches its flag on: \b and \b1 set bold,
    // \b0 clears it.
    const bool on = !aHasParam || aParam != 0;
    if (aWord == "b") return SetFormat([&](AgreementRun& f) { f.Bold = on; });
    if (aWord == "i") return SetFormat([&](AgreementRun& f) { f.Italic = on; });
    if (aWord == "ul") return SetFormat([&](AgreementRun& f) { f.Underline = on; });
    if (aWord == "ulnone") return SetFormat([&](AgreementRun& f) { f.Underline = false; });
    if (aWord == "plain") return SetFormat([](AgreementRun& f) { f = AgreementRun{}; });
    // \pard resets only the alignment here; bold, italic and underline stay as they are.
    if (aWord == "pard") return Align(AgreementParagraph::Left);
    if (aWord == "ql") return Align(AgreementParagraph::Left);
    if (aWord == "qc") return Align(AgreementParagraph::Centre);
    if (aWord == "qr") return Align(AgreementParagraph::Right);
    if (aWord == "qj") return Align(AgreementParagraph::Justify);
  }

  template <class Change>
  void SetFormat(Change&& aChange) {
    Flush();
    aChange(Top().Format);
  }

  // Sets both the paragraph being built and FAlign for later ones. It is ignored inside a skipped
  // group, so alignments in headers or style sheets do not reach the text.
  void Align(AgreementParagraph::Align aAlign) {
    if (Top().Skip) return;
    FAlign = aAlign;
    FOut.SetAlignment(aAlign);
  }

  // A view of the caller's bytes, which must outlive the reader.
  std::string_view FIn;
  AgreementText FText;
  // Must be declared after FText: members initialise in declaration order, and Builder adds the
  // first paragraph to FText in its constructor.
  Builder FOut{FText};
  std::vector<State> FStack;
  std::string FBytes;    // ANSI bytes read in the current format, not yet decoded
  std::string FCodePage; // "" for GB18030
  int FPendingSkip = 0;  // characters still standing in for a \u
  // 0 means no high surrogate is held.
  std::uint32_t FHighSurrogate = 0;
  AgreementParagraph::Align FAlign = AgreementParagraph::Left;
};

} // namespace

// Joins paragraphs with single newlines, none after the last; an empty paragraph gives an empty
// line.
std::string AgreementText::PlainText() const {
  std::string text;
  for (std::size_t i = 0; i < Paragraphs.size(); ++i) {
    if (i > 0) text += '\n';
    for (const AgreementRun& run : Paragraphs[i].Runs) text += run.Text;
  }
  return text;
}

AgreementText ReadAgreementText(std::string_view aBytes) {
  try {
    if (aBytes.substr(0, kRtfMagic.size()) != kRtfMagic) return ReadPlain(aBytes);
    AgreementText read = RtfReader(aBytes).Run();
    // Rich makes the dialog insert the runs with their formats instead of the plain text.
    read.Rich = true;
    // The closing "\par" of most RTF writers leaves an empty last paragraph.
    while (read.Paragraphs.size() > 1 && read.Paragraphs.back().Runs.empty()) read.Paragraphs.pop_back();
    return read;
  } catch (const std::exception& e) {
    // Any std::exception, a decoding failure included, is reported again with its text inside this
    // message.
    Raise(Format("读取协议内容出错, 错误原因: %s", e.what()));
  }
}

} // namespace ky
