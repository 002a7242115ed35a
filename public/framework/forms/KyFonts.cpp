/*
 * Builds the 9-point dialog font with a list of fallback CJK families.
 */
#include "KyFonts.h"

#include <QStringList>

QFont ky::DialogFont() {
  QFont font;
  font.setFamilies({QStringLiteral("宋体"), QStringLiteral("SimSun"), QStringLiteral("Noto Serif CJK SC"),
                    QStringLiteral("Noto Sans CJK SC")});
  font.setPointSize(9);
  return font;
}
