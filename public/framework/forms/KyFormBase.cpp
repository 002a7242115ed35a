/*
 * Base dialog for every form. It registers itself in a shared list for its lifetime and sets the
 * default font and skin. On its first show event it runs FormCreate and then FormShow, which calls
 * the virtual Init. A subclass Init that fails calls StartInitFailure. That stores the error and
 * starts a 500 ms single-shot timer, whose handler shows InitErrorMessage with the stored error
 * and then rejects the dialog. The form also handles skin-change events and the help key, and
 * reports the title-bar help button through HelpKeyword.
 */
#include "KyFormBase.h"

#include "KyFonts.h"
#include "KyFormFunction.h"
#include "KyFormSet.h"
#include "KyHelp.h"
#include "KyMessage.h"
#include "KyQtText.h"
#include "KyScreen.h"
#include "KySkinScheme.h"
#include "KyShareUnit.h"
#include "KySysParam.h"
#include "KyWindowMessages.h"

#include <QKeyEvent>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>

namespace {

QList<TfrmBase*>& Forms() {
  // Function-local static list, filled by the constructor and emptied by the destructor. OpenForms
  // exposes it.
  static QList<TfrmBase*> forms;
  return forms;
}

// A page or tab control in the form colour; its tabs take the form colour
// through the palette (buttons on the pages keep theirs).
void ColourTabs(QWidget* aControl, QTabBar* aBar, const QColor& aForm) {
  QPalette pal = aControl->palette();
  pal.setColor(QPalette::Window, aForm);
  aControl->setPalette(pal);
  if (!aBar) return;
  QPalette tabs = aBar->palette();
  tabs.setColor(QPalette::Window, aForm);
  tabs.setColor(QPalette::Button, aForm);
  aBar->setPalette(tabs);
}

} // namespace

TfrmBase::TfrmBase(QWidget* aParent) : QDialog(aParent) {
  Forms().append(this);
  setWindowTitle(QStringLiteral("基类窗体"));
  resize(800, 600);
  setFont(ky::DialogFont());
  tmrClose = new QTimer(this);
  tmrClose->setObjectName(QStringLiteral("tmrClose"));
  tmrClose->setSingleShot(true);
  // The 500 ms delay lets a failing form finish showing before the error dialog and the close.
  tmrClose->setInterval(500);
  connect(tmrClose, &QTimer::timeout, this, [this] { tmrCloseTimer(); });
  // The look is right before the first Init (which applies it again).
  ky::ApplySkinScheme(this, gCurrSkinScheme);
}

void TfrmBase::SetFixedDialog(int aWidth, int aHeight, const std::string& aHelpKeyword) {
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowCloseButtonHint | Qt::WindowContextHelpButtonHint | Qt::MSWindowsFixedSizeDialogHint);
  setFixedSize(aWidth, aHeight);
  // An empty keyword keeps the one the form already had.
  if (!aHelpKeyword.empty()) HelpKeyword = aHelpKeyword;
  FContextHelp = true;
}

TfrmBase::~TfrmBase() { Forms().removeOne(this); }

const QList<TfrmBase*>& TfrmBase::OpenForms() { return Forms(); }

void TfrmBase::ChangeSkinScheme(TSkinScheme aScheme) {
  ky::ApplySkinScheme(this, aScheme);
  const QColor form = ky::SkinFormColor(aScheme);
  for (QTabWidget* pages : findChildren<QTabWidget*>()) ColourTabs(pages, pages->tabBar(), form);
  // Bars inside a QTabWidget were already coloured through tabBar() on the line above, so only
  // standalone bars are handled here.
  for (QTabBar* bar : findChildren<QTabBar*>())
    if (!qobject_cast<QTabWidget*>(bar->parentWidget())) ColourTabs(bar, bar, form);
}

QString TfrmBase::Init() {
  try {
    KyInitImeName(this);
    KyClearFormData(this);
    KyInitFormPubCode(this);
    std::optional<TColor> readOnly;
    // With no system parameters loaded, read-only controls get clInfoBk.
    if (gKySysParam) readOnly = gKySysParam->GetFormColor();
    KyInitFormControlReadOnly(this, readOnly.value_or(clInfoBk));
    ChangeSkinScheme(gCurrSkinScheme);
  } catch (const std::exception& e) {
    // A failing step stops the remaining steps, and its text becomes the returned error.
    return QString::fromUtf8(e.what());
  }
  return {};
}

void TfrmBase::StartInitFailure(const QString& aError) {
  InitError = aError;
  tmrClose->start();
}

void TfrmBase::FormCreate() { KyInitFormSet(this); }

// Init's result is discarded here. A failure is reported only when the Init override hands it to
// StartInitFailure.
void TfrmBase::FormShow() { Init(); }

void TfrmBase::tmrCloseTimer() {
  tmrClose->stop();
  // With no stored error the timer does nothing.
  if (InitError.isEmpty()) return;
  KyMessageError(ky::S(InitErrorMessage()), ky::S(InitError));
  CloseAfterInitError();
}

QString TfrmBase::InitErrorMessage() const { return QStringLiteral("初始化%1窗体出错！").arg(windowTitle()); }

void TfrmBase::CloseAfterInitError() { reject(); }

void TfrmBase::showEvent(QShowEvent* aEvent) {
  // A docked form gets a show event each time its page is selected again
  // and each time the window is restored; the first-show step runs once.
  const bool first = !FShown;
  // FShown is set before FormCreate runs, so a show event raised during it does not repeat the
  // first-show steps.
  FShown = true;
  if (first) {
    FormCreate();
    if (FCentreOnShow && isWindow()) ky::CentreOnScreen(this);
  }
  QDialog::showEvent(aEvent);
  // Init runs only after QDialog has handled the show, so the form is on screen while it loads.
  if (first) FormShow();
}

bool TfrmBase::event(QEvent* aEvent) {
  if (aEvent->type() == WM_CHANGESKINSCHEME) {
    ChangeSkinScheme(static_cast<ky::ChangeSkinSchemeEvent*>(aEvent)->Scheme);
    return true;
  }
  if (FContextHelp && aEvent->type() == QEvent::EnterWhatsThisMode) {
    KyShowHelp(HelpKeyword);
    return true;
  }
  return QDialog::event(aEvent);
}

void TfrmBase::keyPressEvent(QKeyEvent* aEvent) {
  if (FContextHelp && aEvent->matches(QKeySequence::HelpContents)) {
    KyShowHelp(HelpKeyword);
    return;
  }
  QDialog::keyPressEvent(aEvent);
}
