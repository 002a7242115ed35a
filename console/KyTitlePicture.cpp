/*
 * Builds the title label for a dialog: a picture file from the resource directory when one loads,
 * otherwise a banner painted in memory at the label's size with the product name and the given
 * caption. Also supplies the character set that the console's password edits are limited to.
 */
#include "KyTitlePicture.h"

#include "KyFonts.h"
#include "KyQtText.h"
#include "KyShareUnit.h"
#include "KySkinScheme.h"
#include "KySysConfig.h"
#include "KySysPath.h"

#include <QFileInfo>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPixmap>

namespace ky {

namespace {

// Paints a diagonal blue gradient with a translucent ring, then the product name in the upper two
// thirds (bottom-aligned) and aCaption in the lower third (top-aligned). The product name is the
// registered bank name plus the product name when the product name is non-empty, else "现金管理平台".
QPixmap BuiltInBanner(int aWidth, int aHeight, const QString& aCaption) {
  QPixmap banner(aWidth, aHeight);
  QPainter p(&banner);
  p.setRenderHint(QPainter::Antialiasing);
  QLinearGradient gradient(0, 0, aWidth, aHeight);
  gradient.setColorAt(0, QColor(0x1f, 0x4e, 0x8c));
  gradient.setColorAt(1, QColor(0x4f, 0x8f, 0xd6));
  p.fillRect(banner.rect(), gradient);
  // A light arc to the right, the mark of the product.
  p.setPen(QPen(QColor(255, 255, 255, 60), 10));
  p.drawEllipse(QPoint(aWidth - 40, aHeight / 2), aHeight, aHeight);
  QString product = QStringLiteral("现金管理平台");
  if (gKySysConfig) {
    const QString bank = Q(gKySysConfig->GetRegBankCnName()).trimmed();
    const QString name = Q(gKySysConfig->GetRegProductName()).trimmed();
    if (!name.isEmpty()) product = bank + name;
  }
  // The dialog's own face, larger, with a shadow for weight: a bold face
  // is a second CJK font file to open, which costs the login dialog a
  // noticeable part of its start.
  QFont title = DialogFont();
  title.setPointSize(16);
  p.setFont(title);
  const QRect titleRect(16, 0, aWidth - 32, aHeight * 2 / 3);
  p.setPen(QColor(0x10, 0x2a, 0x50, 160));
  // The shadow pass is drawn one pixel down and to the right before the white text, so the white
  // covers all of it except its edge.
  p.drawText(titleRect.translated(1, 1), Qt::AlignLeft | Qt::AlignBottom, product);
  p.setPen(Qt::white);
  p.drawText(titleRect, Qt::AlignLeft | Qt::AlignBottom, product);
  QFont caption = DialogFont();
  caption.setPointSize(10);
  p.setFont(caption);
  p.setPen(QColor(0xdd, 0xe8, 0xf7));
  p.drawText(QRect(18, aHeight * 2 / 3, aWidth - 36, aHeight / 3), Qt::AlignLeft | Qt::AlignTop, aCaption);
  return banner;
}

} // namespace

QLabel* MakeTitlePicture(QWidget* aParent, const QString& aFileName, int aWidth, int aHeight, const QString& aCaption) {
  auto* label = new QLabel(aParent);
  label->setObjectName(QStringLiteral("imgTitle"));
  label->setFixedHeight(aHeight);
  label->setMinimumWidth(aWidth);
  label->setScaledContents(true);
  const QString file = Q(KyGetResPath()) + aFileName;
  QPixmap picture;
  // A missing file, a directory of that name or a file that fails to load all leave the pixmap
  // null, and a null pixmap selects the banner; setScaledContents stretches a loaded picture to
  // fit the label.
  if (QFileInfo(file).isFile()) picture.load(file);
  label->setPixmap(picture.isNull() ? BuiltInBanner(aWidth, aHeight, aCaption) : picture);
  return label;
}

QString PasswordChars(bool aWithBlank) {
  QString chars = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789");
  if (aWithBlank) chars += QLatin1Char(' ');
  chars += QStringLiteral("`~!@#$%^&*()_+|-=\\{}[]:\";'<>?,./");
  return chars;
}

} // namespace ky
