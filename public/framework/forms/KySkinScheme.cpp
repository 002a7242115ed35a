/*
 * Converts the colours of the scheme tables to QColor, applies a scheme's form colour and panel
 * gradients to one form, and broadcasts a change of scheme. KyChangeSkinScheme records the theme
 * name and sends a ChangeSkinSchemeEvent synchronously to each open TfrmBase. It stores
 * gCurrSkinScheme only after every form has handled the event. The colour getters turn an invalid
 * index into ssBlue, while the broadcast ignores it.
 */
#include "KySkinScheme.h"

#include "KyFormBase.h"
#include "KyWindowMessages.h"
#include "RzPanel.h"

#include <QApplication>
#include <QPalette>
#include <QPointer>
#include <QWidget>

namespace {

// Holds the blue scheme's name until KyChangeSkinScheme applies a valid scheme.
QString ThemeName = QString::fromUtf8(SkinSchemeNames[ssBlue]);

bool ValidScheme(int aScheme) { return aScheme >= 0 && aScheme < kSkinSchemeCount; }

TSkinScheme Checked(TSkinScheme aScheme) { return ValidScheme(aScheme) ? aScheme : ssBlue; }

} // namespace

namespace ky {

QColor ToQColor(TColor aColor) {
  // A system colour carries all the bits of clSystemColor, so this mask test separates it from a
  // plain RGB value.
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
  // The low byte is red. For example, 0x00336699 gives red 0x99, green 0x66 and blue 0x33.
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
  const QColor from = SkinGradientFrom(aScheme), to = SkinGradientTo(aScheme);
  for (TRzPanel* panel : aForm->findChildren<TRzPanel*>()) panel->SetGradientColors(from, to);
}

} // namespace ky

void KyChangeSkinScheme(TSkinScheme aScheme) {
  if (!ValidScheme(aScheme)) return;
  ThemeName = QString::fromUtf8(SkinSchemeNames[aScheme]);
  // A form may close (and go) while it recolours: each one is guarded.
  QList<QPointer<TfrmBase>> forms;
  // The forms are first copied into guarded pointers. A form deleted while an earlier form handles
  // its event then reads as null and is skipped.
  for (TfrmBase* form : TfrmBase::OpenForms()) forms.append(form);
  for (const QPointer<TfrmBase>& form : forms) {
    if (!form) continue;
    ky::ChangeSkinSchemeEvent message(aScheme);
    QCoreApplication::sendEvent(form, &message);
  }
  gCurrSkinScheme = aScheme;
}
