#include "KySkinScheme.h"

#include "KyWindowMessages.h"

#include <QApplication>
#include <QFrame>
#include <QPalette>
#include <QPointer>
#include <QWidget>

namespace {

QString ThemeName = QString::fromUtf8(SkinSchemeNames[ssBlue]);

bool ValidScheme(int aScheme) { return aScheme >= 0 && aScheme < kSkinSchemeCount; }

TSkinScheme Checked(TSkinScheme aScheme) { return ValidScheme(aScheme) ? aScheme : ssBlue; }

} // namespace

namespace ky {

QColor ToQColor(TColor aColor) {
  if ((aColor & clSystemColor) == clSystemColor) {
    // Only the button face occurs in the scheme tables; other system colours
    // map to the nearest role of the palette.
    const QPalette pal = qobject_cast<QApplication*>(QCoreApplication::instance()) ? QApplication::palette()
                                                                                   : QPalette(QColor(240, 240, 240));
    switch (aColor) {
    case clBtnFace: return pal.color(QPalette::Button);
    case clWindowText: return pal.color(QPalette::WindowText);
    case clInfoBk: return pal.color(QPalette::ToolTipBase);
    default: return pal.color(QPalette::Window);
    }
  }
  return QColor(int(aColor & 0xFF), int((aColor >> 8) & 0xFF), int((aColor >> 16) & 0xFF));
}

QColor SkinGradientFrom(TSkinScheme aScheme) { return ToQColor(SkinSchemeColors[Checked(aScheme)].BackgroundFrom); }
QColor SkinGradientTo(TSkinScheme aScheme) { return ToQColor(SkinSchemeColors[Checked(aScheme)].BackgroundTo); }
QColor SkinFormColor(TSkinScheme aScheme) { return ToQColor(SkinSchemeColors[Checked(aScheme)].GroupBar); }

QString CurrentSkinThemeName() { return ThemeName; }

void ApplySkinScheme(QWidget* aForm, TSkinScheme aScheme) {
  if (!aForm) return;
  QPalette pal = aForm->palette();
  pal.setColor(QPalette::Window, SkinFormColor(aScheme));
  aForm->setPalette(pal);
  aForm->setAutoFillBackground(true);
  // A panel may ask for its own border ("kyPanelBorder", style sheet
  // declarations) beside the gradient.
  for (QFrame* panel : aForm->findChildren<QFrame*>()) {
    if (!panel->property("kyGradientPanel").toBool()) continue;
    panel->setStyleSheet(QStringLiteral("QFrame[kyGradientPanel=\"true\"] { background: qlineargradient("
                                        "x1:0, y1:0, x2:0, y2:1, stop:0 %1, stop:1 %2); %3 }")
                             .arg(SkinGradientFrom(aScheme).name(), SkinGradientTo(aScheme).name(),
                                  panel->property("kyPanelBorder").toString()));
  }
}

} // namespace ky

void KyChangeSkinScheme(TSkinScheme aScheme) {
  if (!ValidScheme(aScheme)) return;
  ThemeName = QString::fromUtf8(SkinSchemeNames[aScheme]);
  if (qobject_cast<QApplication*>(QCoreApplication::instance())) {
    // A form may close (and go) while it recolours; guard every one.
    QList<QPointer<QWidget>> forms;
    // Docked module forms live inside the console's pages, not as windows
    // of their own: every open form is reached, wherever it sits.
    for (QWidget* w : QApplication::allWidgets())
      if (w->property(ky::kSkinAwareProperty).toBool()) forms.append(w);
    for (const QPointer<QWidget>& w : forms) {
      if (!w) continue;
      ky::WindowMessageEvent message(WM_CHANGESKINSCHEME, aScheme);
      QCoreApplication::sendEvent(w, &message);
    }
  }
  gCurrSkinScheme = aScheme;
}
