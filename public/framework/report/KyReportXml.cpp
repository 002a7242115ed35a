/*
 * Wraps QXmlStreamReader to read report files as outside input. The caller moves through elements
 * with ExpectRoot, NextChild and ExpectEnd. The bounded typed getters read attributes of the
 * current start tag. Any fault raises a ky::Error carrying the prefix and the line. The writing
 * helpers emit numbers, colours, fonts and text in forms those getters read back, replacing
 * characters XML cannot hold. File helpers read with a byte cap and write through an atomic file.
 */
#include "KyReportXml.h"

#include "KyAtomicFile.h"
#include "KyError.h"

#include <QFile>

#include <QLocale>

#include <cmath>

ky::ReportXmlReader::ReportXmlReader(const QByteArray& aData, const char* aPrefix) : FXml(aData), FPrefix(aPrefix) {}

void ky::ReportXmlReader::Fail(const QString& aReason) const {
  QString where;
  // A line number of 0 means no position is known, so none is added.
  if (FXml.lineNumber() > 0) where = QStringLiteral("（第 %1 行）").arg(FXml.lineNumber());
  ky::Raise(std::string(FPrefix) + (aReason + where).toStdString());
}

// Returns true at the start of the next child and false at the end tag of the current element. The
// caller must consume each child through its end tag (via Text, SkipCurrent or its own NextChild
// loop) before calling again. Otherwise the child's end tag would be taken as the parent's.
bool ky::ReportXmlReader::NextChild() {
  for (;;) {
    const QXmlStreamReader::TokenType token = FXml.readNext();
    switch (token) {
    case QXmlStreamReader::StartElement: return true;
    case QXmlStreamReader::EndElement: return false;
    // Fail throws, so these cases do not fall through.
    case QXmlStreamReader::DTD: Fail(QStringLiteral("不允许文档类型定义"));
    case QXmlStreamReader::EntityReference: Fail(QStringLiteral("不允许实体引用"));
    case QXmlStreamReader::Invalid: Fail(QStringLiteral("XML 格式错误（%1）").arg(FXml.errorString()));
    case QXmlStreamReader::EndDocument: Fail(QStringLiteral("文件不完整"));
    // Whitespace between elements is skipped; comments and processing instructions fall to the
    // default case.
    case QXmlStreamReader::Characters:
      if (!FXml.isWhitespace()) Fail(QStringLiteral("元素 %1 中有多余的文本").arg(FXml.name()));
      break;
    default: break;
    }
  }
}

void ky::ReportXmlReader::ExpectRoot(const char* aName) {
  // Skips the prolog up to the first element. An empty input surfaces as a premature-end error or
  // as the end of the document.
  for (;;) {
    const QXmlStreamReader::TokenType token = FXml.readNext();
    if (token == QXmlStreamReader::StartElement) break;
    if (token == QXmlStreamReader::DTD) Fail(QStringLiteral("不允许文档类型定义"));
    if (token == QXmlStreamReader::Invalid && FXml.error() == QXmlStreamReader::PrematureEndOfDocumentError)
      Fail(QStringLiteral("文件为空"));
    if (token == QXmlStreamReader::Invalid) Fail(QStringLiteral("XML 格式错误（%1）").arg(FXml.errorString()));
    if (token == QXmlStreamReader::EndDocument) Fail(QStringLiteral("文件为空"));
  }
  if (FXml.name() != QLatin1String(aName)) Fail(QStringLiteral("根元素不是 %1").arg(QLatin1String(aName)));
}

void ky::ReportXmlReader::ExpectEnd() {
  // A premature-end error here is not a fault, since the root has already closed.
  while (!FXml.atEnd()) {
    const QXmlStreamReader::TokenType token = FXml.readNext();
    if (token == QXmlStreamReader::Invalid && FXml.error() != QXmlStreamReader::PrematureEndOfDocumentError)
      Fail(QStringLiteral("XML 格式错误（%1）").arg(FXml.errorString()));
    if (token == QXmlStreamReader::StartElement) Fail(QStringLiteral("根元素之后还有内容"));
  }
}

// Called on a start tag. Gathers its text pieces up to the matching end tag, and fails on any
// child element or once the total passes aMaxChars.
QString ky::ReportXmlReader::Text(qsizetype aMaxChars) {
  QString text;
  for (;;) {
    const QXmlStreamReader::TokenType token = FXml.readNext();
    if (token == QXmlStreamReader::Characters) {
      text += FXml.text();
      if (text.size() > aMaxChars) Fail(QStringLiteral("文本超过 %1 个字符").arg(aMaxChars));
    } else if (token == QXmlStreamReader::EndElement) {
      return text;
    } else if (token == QXmlStreamReader::StartElement) {
      Fail(QStringLiteral("文本中不能有元素 %1").arg(FXml.name()));
    } else if (token == QXmlStreamReader::Invalid) {
      Fail(QStringLiteral("XML 格式错误（%1）").arg(FXml.errorString()));
    } else if (token == QXmlStreamReader::EntityReference) {
      Fail(QStringLiteral("不允许实体引用"));
    } else if (token == QXmlStreamReader::EndDocument) {
      Fail(QStringLiteral("文件不完整"));
    }
  }
}

// A missing attribute gives aDefault. A present one must parse as a finite number within aMin to
// aMax inclusive.
double ky::ReportXmlReader::Number(const char* aName, double aMin, double aMax, double aDefault) const {
  const QStringView text = FXml.attributes().value(QLatin1String(aName));
  if (!Has(aName)) return aDefault;
  bool ok = false;
  const double value = text.toDouble(&ok);
  if (!ok || !std::isfinite(value) || value < aMin || value > aMax)
    Fail(QStringLiteral("属性 %1 的值“%2”无效").arg(QLatin1String(aName), text.left(40)));
  return value;
}

int ky::ReportXmlReader::Integer(const char* aName, int aMin, int aMax, int aDefault) const {
  const QStringView text = FXml.attributes().value(QLatin1String(aName));
  if (!Has(aName)) return aDefault;
  bool ok = false;
  const int value = text.toInt(&ok);
  if (!ok || value < aMin || value > aMax)
    Fail(QStringLiteral("属性 %1 的值“%2”无效").arg(QLatin1String(aName), text.left(40)));
  return value;
}

bool ky::ReportXmlReader::Boolean(const char* aName, bool aDefault) const {
  // Only "0" and "1" pass, since the range is 0 to 1.
  return Integer(aName, 0, 1, aDefault ? 1 : 0) != 0;
}

QColor ky::ReportXmlReader::Color(const char* aName, const QColor& aDefault) const {
  if (!Has(aName)) return aDefault;
  const QString text = FXml.attributes().value(QLatin1String(aName)).toString();
  // An empty value means no colour (invalid), even when aDefault is a colour.
  if (text.isEmpty()) return {};
  const QColor color = QColor::fromString(text);
  // Only #RRGGBB and #AARRGGBB pass, the forms ReportColorName writes; names such as "red" parse
  // but are refused.
  if (!color.isValid() || !text.startsWith(QLatin1Char('#')) || (text.size() != 7 && text.size() != 9))
    Fail(QStringLiteral("属性 %1 的颜色“%2”无效").arg(QLatin1String(aName), text.left(40)));
  return color;
}

QString ky::ReportXmlReader::String(const char* aName, qsizetype aMaxChars) const {
  const QStringView text = FXml.attributes().value(QLatin1String(aName));
  if (text.size() > aMaxChars) Fail(QStringLiteral("属性 %1 超过 %2 个字符").arg(QLatin1String(aName)).arg(aMaxChars));
  // A missing attribute reads as empty. The value is normalised as ReportXmlAttribute writes it,
  // so control characters become spaces.
  return ReportXmlAttribute(text.toString());
}

QByteArray ky::ReportXmlReader::Base64(qsizetype aMaxBytes) {
  // The text cap comes from the byte cap. For 8388608 bytes it is 2796202 × 4 + 8 + 220752 =
  // 11405568 characters.
  const QString text = Text(aMaxBytes / 3 * 4 + 8 + aMaxBytes / 38);
  // Any character outside the base64 alphabet aborts decoding instead of being skipped.
  const auto result = QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
  if (!result) Fail(QStringLiteral("图片数据不是有效的 Base64"));
  return *result;
}

TKyReportFont ky::ReportXmlReader::Font() const {
  TKyReportFont font;
  font.Name = String("Name", 64);
  // An empty or missing Name falls back to the default face name.
  if (font.Name.isEmpty()) font.Name = QStringLiteral("新宋体");
  font.Size = Number("Size", 1, 500, 9);
  const QString style = String("Style", 8);
  // Style has up to 8 letters from B, I, U and S; repeats are allowed and order does not matter.
  for (QChar c : style)
    if (!QStringLiteral("BIUS").contains(c)) Fail(QStringLiteral("字体样式“%1”无效").arg(style));
  font.Bold = style.contains(QLatin1Char('B'));
  font.Italic = style.contains(QLatin1Char('I'));
  font.Underline = style.contains(QLatin1Char('U'));
  font.StrikeOut = style.contains(QLatin1Char('S'));
  font.Color = Color("Color", Qt::black);
  return font;
}

// Returns the position of the exactly matching name in aNames, which callers cast to an enum
// listed in the same order.
int ky::ReportXmlReader::Choice(const char* aName, std::initializer_list<const char*> aNames, int aDefault) const {
  if (!Has(aName)) return aDefault;
  const QStringView text = FXml.attributes().value(QLatin1String(aName));
  int i = 0;
  for (const char* name : aNames) {
    if (text == QLatin1String(name)) return i;
    ++i;
  }
  Fail(QStringLiteral("属性 %1 的值“%2”无效").arg(QLatin1String(aName), text.left(40)));
}

QString ky::ReportColorName(const QColor& aColor) {
  if (!aColor.isValid()) return {};
  // Opaque colours are written as #RRGGBB and others as #AARRGGBB; Color accepts both.
  return aColor.name(aColor.alpha() == 255 ? QColor::HexRgb : QColor::HexArgb);
}

// The shortest text that reads back as the same double.
QString ky::ReportNumber(double aValue) { return QString::number(aValue, 'g', QLocale::FloatingPointShortest); }

void ky::WriteReportFont(QXmlStreamWriter& aXml, const TKyReportFont& aFont, bool aWithColor) {
  aXml.writeStartElement(QStringLiteral("Font"));
  aXml.writeAttribute(QStringLiteral("Name"), ReportXmlAttribute(aFont.Name));
  aXml.writeAttribute(QStringLiteral("Size"), ReportNumber(aFont.Size));
  QString style;
  if (aFont.Bold) style += QLatin1Char('B');
  if (aFont.Italic) style += QLatin1Char('I');
  if (aFont.Underline) style += QLatin1Char('U');
  if (aFont.StrikeOut) style += QLatin1Char('S');
  // A plain font gets no Style attribute; the reader treats a missing one as empty.
  if (!style.isEmpty()) aXml.writeAttribute(QStringLiteral("Style"), style);
  // Without a colour, the reader's Color default applies on reading.
  if (aWithColor) aXml.writeAttribute(QStringLiteral("Color"), ReportColorName(aFont.Color));
  aXml.writeEndElement();
}

QString ky::ReportXmlText(const QString& aText) {
  QString text = aText;
  // Keeps only characters XML 1.0 allows. Other control characters, U+FFFE, U+FFFF and unpaired
  // surrogates become spaces, while a valid surrogate pair is stepped over as a whole.
  for (qsizetype i = 0; i < text.size(); ++i) {
    const char16_t u = text[i].unicode();
    if (QChar::isHighSurrogate(u) && i + 1 < text.size() && QChar::isLowSurrogate(text[i + 1].unicode())) {
      ++i;
      continue;
    }
    if ((u < 0x20 && u != '\t' && u != '\n' && u != '\r') || u == 0xFFFE || u == 0xFFFF || QChar::isSurrogate(u))
      text[i] = QLatin1Char(' ');
  }
  return text;
}

void ky::WriteReportText(QXmlStreamWriter& aXml, const QString& aText) {
  // Each CR is written as the character reference &#13;, because a literal CR in text would be
  // normalised to a line feed when parsed.
  const QStringList parts = ReportXmlText(aText).split(QLatin1Char('\r'));
  for (qsizetype i = 0; i < parts.size(); ++i) {
    if (i > 0) aXml.writeEntityReference(QStringLiteral("#13"));
    if (!parts[i].isEmpty()) aXml.writeCharacters(parts[i]);
  }
}

QString ky::ReportXmlAttribute(const QString& aText) {
  QString text = ReportXmlText(aText);
  // Tab, CR and LF also become spaces, as attribute-value normalisation would do when the file is
  // parsed.
  for (QChar& c : text)
    if (c == QLatin1Char('\t') || c == QLatin1Char('\n') || c == QLatin1Char('\r')) c = QLatin1Char(' ');
  return text;
}

QByteArray ky::ReadReportFile(const QString& aFileName, qint64 aMaxBytes, const char* aWhat) {
  QFile file(aFileName);
  if (!file.open(QIODevice::ReadOnly))
    ky::Raise(ky::Format("打开%s【%s】出错！错误原因：%s", aWhat, aFileName.toStdString().c_str(),
                         file.errorString().toStdString().c_str()));
  // Reads one byte past aMaxBytes, so the caller can tell the file is too large without reading
  // all of it.
  return file.read(aMaxBytes + 1);
}

void ky::WriteReportFile(const QString& aFileName, const QByteArray& aData) {
  ky::AtomicFile file(aFileName.toStdString(), ky::NonRegularTarget::Refuse);
  file.Write(aData.constData(), size_t(aData.size()));
  // Only Commit puts the data in place; if Write throws, the function leaves without it.
  file.Commit();
}
