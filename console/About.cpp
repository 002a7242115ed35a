#include "About.h"

#include "KyConsoleStart.h"
#include "KyDialogParts.h"
#include "KyFonts.h"
#include "KyMessage.h"
#include "KyQtText.h"
#include "KyScreen.h"
#include "KyShareUnit.h"
#include "KySysConfig.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QRadialGradient>
#include <QVBoxLayout>

namespace {

constexpr int kWidth = 425;
constexpr int kHeight = 278;

QString ConfigText(std::string (TKySysConfig::*aGetter)() const) {
  // Calls the given getter through the member pointer and trims the result. With no gKySysConfig
  // the result is an empty QString, which the callers below treat as "not configured": the product
  // falls back to the default name, the version shows "-", and the bank lines are skipped.
  return gKySysConfig ? ky::Q((gKySysConfig->*aGetter)()).trimmed() : QString();
}

// The product's mark: two interlocking arcs, the flow of funds between the
// bank and its customer.
void DrawMark(QPainter& aPainter, const QPointF& aCentre, qreal aRadius) {
  aPainter.save();
  aPainter.setBrush(Qt::NoBrush);
  // The stroke width scales with the radius. With the 26 px radius AboutPicture passes, the pen is
  // 5.72 px wide. Qt arc angles are in sixteenths of a degree, so this arc starts at 30° and
  // sweeps 200°.
  aPainter.setPen(QPen(QColor(0xff, 0xff, 0xff, 230), aRadius * 0.22, Qt::SolidLine, Qt::RoundCap));
  const QRectF box(aCentre.x() - aRadius, aCentre.y() - aRadius, 2 * aRadius, 2 * aRadius);
  aPainter.drawArc(box, 30 * 16, 200 * 16);
  aPainter.setPen(QPen(QColor(0xf6, 0xc9, 0x4a), aRadius * 0.22, Qt::SolidLine, Qt::RoundCap));
  // The inner arc's box is inset by 0.35 × radius on every side, 9.1 px for radius 26, which
  // shrinks 52 px to 33.8 px. It starts at 210°, opposite the outer arc's start, and also sweeps
  // 200°.
  aPainter.drawArc(box.adjusted(aRadius * 0.35, aRadius * 0.35, -aRadius * 0.35, -aRadius * 0.35), 210 * 16,
                   200 * 16);
  // Restoring the painter gives the caller back its own pen and brush, so the text drawn next is
  // not affected by the arc pens.
  aPainter.restore();
}

} // namespace

QPixmap TfrmAbout::AboutPicture(int aWidth, int aHeight) {
  QPixmap picture(aWidth, aHeight);
  QPainter p(&picture);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);

  // The upper part in the product's blue, the lower part light.
  const int band = aHeight * 58 / 100;
  // band is computed with integer arithmetic: for the box's 278 px height it is 278 × 58 / 100 =
  // 161. This gradient runs diagonally from the top-left corner to the band's lower-right corner.
  QLinearGradient blue(0, 0, aWidth, band);
  blue.setColorAt(0, QColor(0x1f, 0x4e, 0x8c));
  blue.setColorAt(1, QColor(0x4f, 0x8f, 0xd6));
  p.fillRect(QRect(0, 0, aWidth, band), blue);
  // The lower part fades vertically, from the band's edge down to the bottom of the picture.
  QLinearGradient light(0, band, 0, aHeight);
  light.setColorAt(0, QColor(0xf7, 0xf9, 0xfc));
  light.setColorAt(1, QColor(0xe4, 0xea, 0xf2));
  p.fillRect(QRect(0, band, aWidth, aHeight - band), light);
  // A 2 px line is drawn along the border between the two parts.
  p.setPen(QPen(QColor(0xf6, 0xc9, 0x4a), 2));
  p.drawLine(0, band, aWidth, band);
  // A soft light to the right.
  QRadialGradient glow(QPointF(aWidth * 0.85, band * 0.2), aWidth * 0.45);
  // The glow is centred at 85% of the width and 20% of the band, which is (361.25, 32.2) for 425 ×
  // 161, with a radius of 191.25. It fades to fully transparent, and the fillRect keeps it inside
  // the band.
  glow.setColorAt(0, QColor(255, 255, 255, 50));
  glow.setColorAt(1, QColor(255, 255, 255, 0));
  p.fillRect(QRect(0, 0, aWidth, band), glow);

  // The mark is centred at x 58 and at half the band's height (80.5), with radius 26. It therefore
  // spans x 32–84, left of the title, which starts at x 100.
  DrawMark(p, QPointF(58, band / 2.0), 26);

  QString product = ConfigText(&TKySysConfig::GetRegProductName);
  if (product.isEmpty()) product = QString::fromUtf8(ky::kDefaultProductName);
  const QString bank = ConfigText(&TKySysConfig::GetRegBankCnName);
  const QString bankEn = ConfigText(&TKySysConfig::GetRegBankEnName);
  const QString version = ConfigText(&TKySysConfig::GetVersion);

  QFont title = ky::DialogFont();
  title.setPointSize(18);
  p.setFont(title);
  // For 425 × 278 the title box is x 100, width 309 and height 88. The text is bottom-aligned, so
  // the title sits just above the middle of the band.
  const QRect titleRect(100, 0, aWidth - 116, band / 2 + 8);
  p.setPen(QColor(0x10, 0x2a, 0x50, 160));
  // The title is drawn twice. The first pass is offset by one pixel in a translucent dark pen, and
  // the white pass over it leaves that copy showing as a shadow.
  p.drawText(titleRect.translated(1, 1), Qt::AlignLeft | Qt::AlignBottom, product);
  p.setPen(Qt::white);
  p.drawText(titleRect, Qt::AlignLeft | Qt::AlignBottom, product);
  QFont subtitle = ky::DialogFont();
  subtitle.setPointSize(10);
  p.setFont(subtitle);
  p.setPen(QColor(0xdd, 0xe8, 0xf7));
  // The bank's names under the product, as many as the configuration has.
  int line = band / 2 + 14;
  // Each name begins at y = band / 2 + 14 = 94, and only a drawn name advances the line by 20 px.
  // If the Chinese name is missing, the English name moves up into the first line.
  for (const QString& name : {bank, bankEn}) {
    if (name.isEmpty()) continue;
    p.drawText(QRect(102, line, aWidth - 118, 20), Qt::AlignLeft | Qt::AlignTop, name);
    line += 20;
  }

  QFont text = ky::DialogFont();
  p.setFont(text);
  p.setPen(QColor(0x30, 0x3a, 0x48));
  const int left = 24;
  // The lower texts start 16 px below the band, at y 177 for the default size. Each line drawn
  // moves y down by 22.
  int y = band + 16;
  // An empty version is shown as "-" rather than leaving the label bare.
  p.drawText(QRect(left, y, aWidth - 2 * left, 18), Qt::AlignLeft | Qt::AlignVCenter,
             QStringLiteral("版本号: %1").arg(version.isEmpty() ? QStringLiteral("-") : version));
  y += 22;
  p.setPen(QColor(0x60, 0x6a, 0x78));
  if (!bank.isEmpty()) {
    p.drawText(QRect(left, y, aWidth - 2 * left, 18), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("版权所有 © %1").arg(bank));
    y += 22;
  }
  // The warning is word-wrapped in a box 285 px wide, narrower than the other lines. It ends at x
  // 309, which keeps text out of the lower-right corner where the constructor's layout places the
  // button.
  p.drawText(QRect(left, y, aWidth - 140, 36), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
             QStringLiteral("警告: 本程序受著作权法保护，未经授权不得复制或分发本程序的全部或部分。"));
  return picture;
}

TfrmAbout::TfrmAbout(QWidget* aParent) : TfrmBase(aParent) {
  setObjectName(QStringLiteral("frmAbout"));
  setWindowTitle(QStringLiteral("关于系统"));
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
  // The dialog's size is fixed and equal to the picture's, so the pixmap always covers it exactly.
  setFixedSize(kWidth, kHeight);

  // The label is positioned by hand over the whole dialog and is never added to the layout. The
  // layout therefore cannot move or resize it.
  imgAbout = new QLabel(this);
  imgAbout->setObjectName(QStringLiteral("imgAbout"));
  imgAbout->setGeometry(0, 0, kWidth, kHeight);
  imgAbout->setPixmap(AboutPicture(kWidth, kHeight));

  // The button sits on the picture, at its lower right.
  auto* layout = new QVBoxLayout(this);
  // The stretch above the row pushes the row to the bottom edge, and the row's own stretch pushes
  // the button to the right. The margins keep the button 20 px from the right and 16 px from the
  // bottom.
  layout->setContentsMargins(0, 0, 20, 16);
  layout->addStretch();
  auto* row = new QHBoxLayout;
  row->addStretch();
  btnOK = ky::AddButton(row, QStringLiteral("确定(&O)"), "btnOK");
  layout->addLayout(row);
  // "确定(&O)" is the default and the Escape button alike: both close.
  connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
  // Being the default button, it is also triggered by Enter.
  btnOK->setDefault(true);
}

// ky::CheckCanShowDialog runs before the dialog is built. An exception from it, from construction
// or from exec is shown with "加载系统关于窗体出错！" and gives -1. The dialog lives on the stack, so it is
// destroyed when the function returns.
int LoadAbout() {
  try {
    ky::CheckCanShowDialog();
    TfrmAbout dialog;
    dialog.exec();
    return 0;
  } catch (const std::exception& e) {
    KyMessageError("加载系统关于窗体出错！", e.what());
    return -1;
  }
}
