/*
 * Maps the configuration's print options to and from TPrintOptionInfo through three tables, each
 * pairing an option field with its configuration getter and setter, so that reading, writing and
 * the initial values all walk the same lists. SavePrintOptions first checks the sizes and margins.
 * It then reads the current values as a snapshot, writes the new ones and saves the file, and
 * writes the snapshot back if the save fails. The remaining functions convert configuration fonts
 * and colours to and from Qt's QFont and QColor, and turn a font into the label text the dialog
 * shows.
 */
#include "KyPrintOptions.h"

#include "KyFonts.h"
#include "KyQtText.h"
#include "KySkinScheme.h"
#include "KySysConfig.h"

#include <QStringList>

#include <cmath>

namespace ky {

namespace {

// Each option beside the configuration's getter and setter, so that reading
// and writing cannot drift apart.
template <class Value, class Argument = Value>
struct Option {
  // The option's field in TPrintOptionInfo. Get and Set must address the same setting, since
  // reading and writing both go through this one entry.
  Value TPrintOptionInfo::*Member;
  Value (TKySysConfig::*Get)() const;
  // Argument differs from Value only for fonts, whose setters take a const reference.
  void (TKySysConfig::*Set)(Argument);
};
using RealOption = Option<double>;
using FontOption = Option<TKyFont, const TKyFont&>;
using ColorOption = Option<std::optional<TColor>>;

// Paper sizes and margins, in the units of InitialPrintOptions (A4 is 21 × 29.7). They are the
// only options that reading and saving check for being finite and not negative.
constexpr RealOption kReals[] = {
    {&TPrintOptionInfo::PaperWidth, &TKySysConfig::GetPaperWidth, &TKySysConfig::SetPaperWidth},
    {&TPrintOptionInfo::PaperHeight, &TKySysConfig::GetPaperHeight, &TKySysConfig::SetPaperHeight},
    {&TPrintOptionInfo::TopMargin, &TKySysConfig::GetTopMargin, &TKySysConfig::SetTopMargin},
    {&TPrintOptionInfo::BottomMargin, &TKySysConfig::GetBottomMargin, &TKySysConfig::SetBottomMargin},
    {&TPrintOptionInfo::LeftMargin, &TKySysConfig::GetLeftMargin, &TKySysConfig::SetLeftMargin},
    {&TPrintOptionInfo::RightMargin, &TKySysConfig::GetRightMargin, &TKySysConfig::SetRightMargin},
};

constexpr FontOption kFonts[] = {
    {&TPrintOptionInfo::ReportFont, &TKySysConfig::GetReportFont, &TKySysConfig::SetReportFont},
    {&TPrintOptionInfo::PageHeaderFont, &TKySysConfig::GetPageHeaderFont, &TKySysConfig::SetPageHeaderFont},
    {&TPrintOptionInfo::TitleHeaderFont, &TKySysConfig::GetTitleHeaderFont, &TKySysConfig::SetTitleHeaderFont},
    {&TPrintOptionInfo::TitleDataFont, &TKySysConfig::GetTitleDataFont, &TKySysConfig::SetTitleDataFont},
    {&TPrintOptionInfo::DetailHeaderFont, &TKySysConfig::GetDetailHeaderFont, &TKySysConfig::SetDetailHeaderFont},
    {&TPrintOptionInfo::DetailDataFont, &TKySysConfig::GetDetailDataFont, &TKySysConfig::SetDetailDataFont},
    {&TPrintOptionInfo::DetailFooterFont, &TKySysConfig::GetDetailFooterFont, &TKySysConfig::SetDetailFooterFont},
    {&TPrintOptionInfo::PageFooterFont, &TKySysConfig::GetPageFooterFont, &TKySysConfig::SetPageFooterFont},
};

// std::nullopt stands for no colour. AlternateRowColor is kept under the configuration's
// DetailDataSepRow setting.
constexpr ColorOption kColors[] = {
    {&TPrintOptionInfo::ReportColor, &TKySysConfig::GetReportColor, &TKySysConfig::SetReportColor},
    {&TPrintOptionInfo::DetailHeaderColor, &TKySysConfig::GetDetailHeaderColor, &TKySysConfig::SetDetailHeaderColor},
    {&TPrintOptionInfo::DetailDataColor, &TKySysConfig::GetDetailDataColor, &TKySysConfig::SetDetailDataColor},
    {&TPrintOptionInfo::AlternateRowColor, &TKySysConfig::GetDetailDataSepRowColor,
     &TKySysConfig::SetDetailDataSepRowColor},
    {&TPrintOptionInfo::DetailFooterColor, &TKySysConfig::GetDetailFooterColor, &TKySysConfig::SetDetailFooterColor},
};

// Writes into memory only, with no check and no save. PaperType, Orientation and DirectPrint lie
// outside the tables. SavePrintOptions calls this both for the new values and to restore the old
// ones.
void WritePrintOptions(TKySysConfig& aConfig, const TPrintOptionInfo& aOptions) {
  aConfig.SetPaperType(aOptions.PaperType);
  aConfig.SetOrientation(aOptions.Orientation);
  for (const RealOption& o : kReals) (aConfig.*o.Set)(aOptions.*o.Member);
  for (const FontOption& o : kFonts) (aConfig.*o.Set)(aOptions.*o.Member);
  for (const ColorOption& o : kColors) (aConfig.*o.Set)(aOptions.*o.Member);
  aConfig.SetDirectPrint(aOptions.DirectPrint);
}

// An unstyled font in the window-text colour, with the colour stored as text through
// ColorToString.
TKyFont PlainFont(const char* aName, int aSize) {
  TKyFont font;
  font.Name = aName;
  font.Size = aSize;
  font.Style = 0;
  font.Color = ColorToString(clWindowText);
  return font;
}

} // namespace

// Fonts and colours are taken as the configuration returns them; only the sizes and margins are
// checked.
TPrintOptionInfo ReadPrintOptions(const TKySysConfig& aConfig) {
  TPrintOptionInfo options;
  options.PaperType = aConfig.GetPaperType();
  options.Orientation = aConfig.GetOrientation();
  // A size or margin below zero (a hand-edited file) is no page at all: it
  // reads as the initial one.
  const TPrintOptionInfo initial = InitialPrintOptions();
  for (const RealOption& o : kReals) {
    const double value = (aConfig.*o.Get)();
    // NaN and infinity fall back too. For example, a stored margin of -0.5 reads as 1.
    options.*o.Member = std::isfinite(value) && value >= 0 ? value : initial.*o.Member;
  }
  for (const FontOption& o : kFonts) options.*o.Member = (aConfig.*o.Get)();
  for (const ColorOption& o : kColors) options.*o.Member = (aConfig.*o.Get)();
  options.DirectPrint = aConfig.GetDirectPrint();
  return options;
}

int SavePrintOptions(TKySysConfig& aConfig, const TPrintOptionInfo& aOptions, std::string& aErrMsg) {
  aErrMsg.clear();
  // This runs before any write, so a refused call leaves aConfig untouched.
  for (const RealOption& o : kReals)
    if (!std::isfinite(aOptions.*o.Member) || aOptions.*o.Member < 0) {
      aErrMsg = "纸张尺寸和页边距不能为负数！";
      return -1;
    }
  // The snapshot comes through ReadPrintOptions, so a restore writes back the values as read: any
  // negative stored size has already been replaced by its initial value.
  const TPrintOptionInfo before = ReadPrintOptions(aConfig);
  WritePrintOptions(aConfig, aOptions);
  // On failure aErrMsg holds SaveToFile's message, and the memory is set back to the snapshot.
  if (aConfig.SaveToFile(aErrMsg) == 0) return 0;
  WritePrintOptions(aConfig, before);
  return -1;
}

TPrintOptionInfo InitialPrintOptions() {
  TPrintOptionInfo options;
  options.PaperType = kA4PaperType;
  options.PaperWidth = 21;
  options.PaperHeight = 29.7;
  options.Orientation = 0;
  options.TopMargin = options.BottomMargin = options.LeftMargin = options.RightMargin = 1;
  // Every font gets the default first, and then the title header's font is overridden.
  for (const FontOption& o : kFonts) options.*o.Member = PlainFont("新宋体", 9);
  options.TitleHeaderFont = PlainFont("隶书", 20);
  // All colours are cleared, and then the detail header alone gets clBtnFace.
  for (const ColorOption& o : kColors) options.*o.Member = std::nullopt;
  options.DetailHeaderColor = clBtnFace;
  options.DirectPrint = false;
  return options;
}

QFont ToQFont(const TKyFont& aFont) {
  // Starting from DialogFont keeps its families as fallbacks behind the configured name.
  QFont font = DialogFont();
  QStringList families = font.families();
  families.prepend(Q(aFont.Name));
  font.setFamilies(families);
  font.setPointSize(aFont.Size > 0 ? aFont.Size : 9);
  font.setBold(aFont.Style & fsBold);
  font.setItalic(aFont.Style & fsItalic);
  font.setUnderline(aFont.Style & fsUnderline);
  font.setStrikeOut(aFont.Style & fsStrikeOut);
  return font;
}

// A colour text that StringToColor cannot parse yields no value, which falls back to clWindowText.
QColor FontColor(const TKyFont& aFont) { return ToQColor(StringToColor(aFont.Color).value_or(clWindowText)); }

TKyFont ToKyFont(const QFont& aFont, const std::string& aColor) {
  TKyFont font;
  font.Name = S(aFont.family());
  // pointSize() and pointSizeF() are both -1 for a font sized in pixels, so any non-positive
  // result becomes 9 on the next line.
  font.Size = aFont.pointSize() > 0 ? aFont.pointSize() : qRound(aFont.pointSizeF());
  if (font.Size <= 0) font.Size = 9;
  font.Style = (aFont.bold() ? fsBold : 0) | (aFont.italic() ? fsItalic : 0) |
               (aFont.underline() ? fsUnderline : 0) | (aFont.strikeOut() ? fsStrikeOut : 0);
  font.Color = aColor;
  return font;
}

// KyRGB packs only red, green and blue; alpha is dropped.
TColor ToTColor(const QColor& aColor) { return KyRGB(aColor.red(), aColor.green(), aColor.blue()); }

std::optional<TColor> ToTColor(const QColor& aColor, std::optional<TColor> aWas) {
  if (!aColor.isValid()) return std::nullopt;
  // Comparing rgb() keeps aWas, which may be a system colour, whenever it still resolves to the
  // colour shown. A box left unchanged therefore does not freeze a system colour to its current
  // RGB.
  if (aWas && ToQColor(*aWas).rgb() == aColor.rgb()) return aWas;
  return ToTColor(aColor);
}

QString FontText(const TKyFont& aFont) {
  // Name and size first, then each style the font has, in the table's order.
  QString text = QStringLiteral("%1 %2号").arg(Q(aFont.Name)).arg(aFont.Size);
  const struct {
    int Style;
    const char* Name;
  } styles[] = {{fsBold, "粗体"}, {fsItalic, "斜体"}, {fsUnderline, "下划线"}, {fsStrikeOut, "删除线"}};
  for (const auto& s : styles)
    if (aFont.Style & s.Style) text += QLatin1Char(' ') + QString::fromUtf8(s.Name);
  return text;
}

} // namespace ky
