// The text of a service agreement as the bank sends it: GB18030 plain text or
// RTF. The RTF reader is our own and small: paragraphs, alignment, bold,
// italic and underline, the ANSI and Unicode escapes; everything else (fonts,
// colours, pictures, fields' instructions) is passed over. The result is
// plain runs of text, never markup: whatever the file holds is shown as the
// characters it is. No Qt: kyctl prints it and a fuzz target reads it.
#pragma once

#include "KyExport.h"

#include <string>
#include <string_view>
#include <vector>

namespace ky {

struct AgreementRun {
  std::string Text; // UTF-8
  bool Bold = false;
  bool Italic = false;
  bool Underline = false;

  friend bool operator==(const AgreementRun&, const AgreementRun&) = default;
};

struct AgreementParagraph {
  enum Align { Left, Centre, Right, Justify };
  Align Alignment = Left;
  std::vector<AgreementRun> Runs;
};

struct AgreementText {
  bool Rich = false; // read from RTF
  std::vector<AgreementParagraph> Paragraphs;

  // The paragraphs' texts, one line each, joined by "\n".
  KY_EXPORT std::string PlainText() const;
};

// Reads an agreement file's bytes: RTF when they begin with "{\rtf",
// otherwise GB18030 text whose lines (CR LF, LF or CR) become paragraphs.
// Throws ky::Error ("读取协议内容出错, 错误原因: %s") for text that is not
// GB18030 and for RTF escapes in no known code page.
KY_EXPORT AgreementText ReadAgreementText(std::string_view aBytes);

} // namespace ky
