// What the template file and the prepared-report file share: reading
// elements and attributes with their limits, and writing them back. A fault
// is raised as ky::Error with the file kind's prefix ("报表文件格式错误：").
#pragma once

#include "KyReportTemplate.h"

#include <QByteArray>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

namespace ky {

class ReportXmlReader {
public:
  ReportXmlReader(const QByteArray& aData, const char* aPrefix);
  [[noreturn]] void Fail(const QString& aReason) const;
  // The next start element inside the current one; false at its end.
  bool NextChild();
  QStringView Name() const { return FXml.name(); }
  void ExpectRoot(const char* aName);
  void SkipCurrent() { FXml.skipCurrentElement(); }
  // The element's text (no child elements), at most aMaxChars characters.
  QString Text(qsizetype aMaxChars);
  // Attributes: a missing one gives aDefault; a malformed or out-of-range one fails.
  double Number(const char* aName, double aMin, double aMax, double aDefault) const;
  int Integer(const char* aName, int aMin, int aMax, int aDefault) const;
  bool Boolean(const char* aName, bool aDefault) const;
  QColor Color(const char* aName, const QColor& aDefault = QColor()) const;
  QString String(const char* aName, qsizetype aMaxChars = 1024) const;
  bool Has(const char* aName) const { return FXml.attributes().hasAttribute(QLatin1String(aName)); }
  // Base64 element text, at most aMaxBytes decoded.
  QByteArray Base64(qsizetype aMaxBytes);
  // A <Font> element's attributes.
  TKyReportFont Font() const;
  // One of aNames by its text, as its index.
  int Choice(const char* aName, std::initializer_list<const char*> aNames, int aDefault) const;
  // The document ends here (nothing but the end after the root).
  void ExpectEnd();

private:
  QXmlStreamReader FXml;
  const char* FPrefix;
};

// A report file's bytes, at most aMaxBytes + 1 (the reader refuses more).
// aWhat names the file kind in the message ("报表文件").
QByteArray ReadReportFile(const QString& aFileName, qint64 aMaxBytes, const char* aWhat);
// aData replaces the file whole, or the old file stays.
void WriteReportFile(const QString& aFileName, const QByteArray& aData);

// "#rrggbb", "#aarrggbb" when not opaque, "" for no colour.
QString ReportColorName(const QColor& aColor);
QString ReportNumber(double aValue);
void WriteReportFont(QXmlStreamWriter& aXml, const TKyReportFont& aFont, bool aWithColor);
// Text safe for XML: characters XML cannot hold become spaces.
QString ReportXmlText(const QString& aText);
// Element text: a carriage return is written as a character reference, so
// that it reads back as itself instead of as a line feed.
void WriteReportText(QXmlStreamWriter& aXml, const QString& aText);
// Attribute values: tabs and line breaks become spaces (a reader turns
// those written literally into spaces too).
QString ReportXmlAttribute(const QString& aText);

} // namespace ky
