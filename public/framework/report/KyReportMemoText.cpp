/*
 * Splits a cell's text into literal runs and bracketed expressions, then rebuilds the text at each
 * evaluation. Compile fills FParts in text order, each part either a literal (Expr -1) or an index
 * into FExprs, and replaces whatever an earlier Compile left. Evaluate walks the parts and passes
 * each expression's value through Shown with the cell's display format.
 */
#include "KyReportMemoText.h"

#include "KyError.h"
#include "KyFormatMask.h"

namespace {

QString FromStd(const std::string& aText) { return QString::fromUtf8(aText.data(), qsizetype(aText.size())); }

QString Shown(const TKyReportValue& aValue, const TKyDisplayFormat& aFormat) {
  if (aFormat.Kind == dkNone || aValue.Kind == TKyReportValue::vkBoolean || aValue.Kind == TKyReportValue::vkNull)
    return aValue.ToText();
  // Text that reads as a number is formatted too: the server's tables are all text.
  double number = 0;
  // With a number format, "abc" or blank text prints unchanged; only text that converts to a
  // number reaches the mask.
  if (aValue.Kind == TKyReportValue::vkText && (aValue.Text.trimmed().isEmpty() || !aValue.ToNumber(number)))
    return aValue.Text;
  aValue.ToNumber(number);
  const std::string mask = aFormat.Mask.toStdString();
  return FromStd(aFormat.Kind == dkNumber ? ky::FormatFloat(mask, number) : ky::FormatDateTime(mask, number));
}

} // namespace

void TKyReportMemoText::Compile(const QString& aText, const TKyReportScope& aScope) {
  FParts.clear();
  FExprs.clear();
  qsizetype p = 0;
  while (p < aText.size()) {
    const qsizetype open = aText.indexOf(QLatin1Char('['), p);
    if (open < 0) {
      FParts.push_back({aText.mid(p), -1});
      break;
    }
    if (open > p) FParts.push_back({aText.mid(p, open - p), -1});
    qsizetype close = open + 1;
    bool quoted = false;
    for (; close < aText.size(); ++close) {
      // A doubled quote toggles twice, so in [IIf(x, 'a]', 'b')] the "]" after a is skipped and
      // the last one closes the expression.
      if (aText[close] == QLatin1Char('\'')) quoted = !quoted;
      else if (!quoted && aText[close] == QLatin1Char(']')) break;
    }
    if (close >= aText.size())
      ky::Raise(ky::Format("表达式【%s】错误：缺少“]”", aText.mid(open).toStdString().c_str()));
    TKyReportExpression& expr = FExprs.emplace_back();
    expr.Compile(aText.mid(open + 1, close - open - 1), aScope);
    FParts.push_back({{}, int(FExprs.size()) - 1});
    p = close + 1;
  }
}

QString TKyReportMemoText::Evaluate(const TKyReportEnv& aEnv, const TKyDisplayFormat& aFormat) const {
  // Text without brackets compiles to one literal part, returned directly; empty text has no parts
  // and gives an empty string.
  if (FParts.size() == 1 && FParts[0].Expr < 0) return FParts[0].Literal;
  QString text;
  for (const TPart& part : FParts) {
    if (part.Expr < 0) {
      text += part.Literal;
      continue;
    }
    const TKyReportExpression& expr = FExprs[size_t(part.Expr)];
    const TKyReportValue value = expr.Evaluate(aEnv);
    // Only formatting errors are wrapped here, because Evaluate's own errors already name the
    // expression.
    try {
      text += Shown(value, aFormat);
    } catch (const ky::Error& e) {
      ky::Raise(ky::Format("表达式【%s】计算出错：%s", expr.Text().toStdString().c_str(), e.what()));
    }
  }
  return text;
}

bool TKyReportMemoText::UsesTotalPages() const {
  for (const TKyReportExpression& e : FExprs)
    if (e.UsesTotalPages()) return true;
  return false;
}
