/*
 * Helpers shared by the save and load walks: picking a form's named components, normalising and
 * checking data-file names, finding elements, and reading typed attributes that fall back on
 * defaults. Both walks pair each component from FormComponents with its element through
 * ChildElement. After every pump of events they call CheckFormAlive, which aborts the walk by
 * raising.
 */
#include "KyFormDataParts.h"

#include "KyError.h"
#include "KyText.h"

#include <QWidget>

#include <charconv>

namespace ky {

// The first character must be an ASCII letter or underscore, and the rest letters, digits or
// underscores. "edt1" passes; "1edt" and "" fail. Only such names are written as element and
// attribute names.
bool IsComponentName(const QString& aName) {
  if (aName.isEmpty()) return false;
  for (qsizetype i = 0; i < aName.size(); ++i) {
    const char16_t c = aName[i].unicode();
    const bool letter = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'_';
    if (!letter && !(i > 0 && c >= u'0' && c <= u'9')) return false;
  }
  return true;
}

// findChildren searches at every depth, not only direct children.
QList<QWidget*> FormComponents(QWidget* aForm) {
  QList<QWidget*> out;
  for (QWidget* w : aForm->findChildren<QWidget*>())
    if (IsComponentName(w->objectName())) out.append(w);
  return out;
}

// Uses the object name, or else the class name without a leading T, cut at the first underscore.
// "frmTrade_2" gives "frmTrade".
std::string FormKey(const QWidget* aForm) {
  QString name = aForm->objectName();
  if (name.isEmpty()) {
    name = QString::fromLatin1(aForm->metaObject()->className());
    if (name.startsWith(QLatin1Char('T'))) name.remove(0, 1);
  }
  return name.section(QLatin1Char('_'), 0, 0).toStdString();
}

std::string FormDataFileName(const std::string& aName) {
  if (aName.size() >= 4 && SameTextAZ(aName.substr(aName.size() - 4), ".xml")) return aName;
  return aName + ".xml";
}

// Rejects padded or empty names, "." and "..", control characters and path separators, so the name
// cannot point outside the directory it is joined to.
bool IsPlainDataFileName(const std::string& aName) {
  const std::string name = Trim(aName);
  if (name.empty() || name != aName || name == "." || name == "..") return false;
  for (const unsigned char c : aName)
    if (c < 32 || c == 127 || c == '/' || c == '\\') return false;
  return true;
}

TKyXMLNode ChildElement(TKyXMLNode aParent, const QString& aName) {
  const std::string name = aName.toStdString();
  for (TKyXMLNode c = aParent.first_child(); c; c = c.next_sibling())
    if (c.type() == pugi::node_element && SameTextAZ(c.name(), name)) return c;
  return {};
}

QString AttrText(TKyXMLNode aNode, const char* aName) {
  return QString::fromUtf8(aNode.attribute(aName).as_string());
}

// Parses the whole text strictly, allowing a leading '+'. "12" gives 12 and "+7" gives 7, while
// "12a", "+", "" and values that overflow int give aDefault.
int AttrInt(TKyXMLNode aNode, const char* aName, int aDefault) {
  const std::string text = aNode.attribute(aName).as_string();
  int value = 0;
  const char* begin = text.c_str();
  if (!text.empty() && text[0] == '+') ++begin;
  const auto [end, ec] = std::from_chars(begin, text.c_str() + text.size(), value);
  return (ec == std::errc() && end == text.c_str() + text.size() && begin != end) ? value : aDefault;
}

double AttrFloat(TKyXMLNode aNode, const char* aName, double aDefault) {
  bool ok = false;
  const double value = AttrText(aNode, aName).trimmed().toDouble(&ok);
  return ok ? value : aDefault;
}

// Only "true" in any case gives true; anything else, a missing attribute included, gives false.
bool AttrBool(TKyXMLNode aNode, const char* aName) {
  return AttrText(aNode, aName).toUpper() == QLatin1String("TRUE");
}

// Tries the three layouts in turn and returns a null date when none of them fits.
QDate AttrDate(TKyXMLNode aNode, const char* aName) {
  const QString text = AttrText(aNode, aName).trimmed();
  for (const char* format : {"yyyy-MM-dd", "yyyy/MM/dd", "yyyyMMdd"}) {
    const QDate d = QDate::fromString(text, QLatin1String(format));
    if (d.isValid()) return d;
  }
  return {};
}

} // namespace ky

namespace ky {

// Raises when the form has been deleted, or when it was visible at the start and is now hidden.
void CheckFormAlive(const QPointer<QWidget>& aForm, bool aWasShown) {
  if (!aForm || (aWasShown && !aForm->isVisible())) Raise("窗体已关闭！");
}

} // namespace ky
