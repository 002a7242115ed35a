/*
 * The base dialog of the framework's forms. The first showEvent runs FormCreate and centring once;
 * every showEvent then runs FormShow, which runs Init, so a form shown again is reset again. Init
 * turns any std::exception into returned text. A subclass reporting a start-up error calls
 * StartInitFailure, and the single-shot timer then shows the error box and rejects the dialog.
 */
#include "KyFormBase.h"

#include "KyDialogParts.h"
#include "KyFormFunction.h"
#include "KyFormSeams.h"
#include "KyHelp.h"
#include "KyMessage.h"
#include "KyShareUnit.h"
#include "KySkinScheme.h"
#include "KySysParam.h"
#include "KyWindowMessages.h"

#include <QKeyEvent>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>

TfrmBase::TfrmBase(QWidget* aParent) : QDialog(aParent) {
  setWindowTitle(QStringLiteral("基类窗体"));
  resize(800, 600);
  setFont(ky::DialogFont());
  setProperty(ky::kSkinAwareProperty, true);
  // Owned by the form; because a timer fires from the event loop, the error box and the close run
  // only after the call that started it has returned.
  tmrClose = new QTimer(this);
  tmrClose->setObjectName(QStringLiteral("tmrClose"));
  tmrClose->setSingleShot(true);
  tmrClose->setInterval(500);
  connect(tmrClose, &QTimer::timeout, this, [this] { tmrCloseTimer(); });
  // The look is right before the first Init (which applies it again).
  ky::ApplySkinScheme(this, gCurrSkinScheme);
}

TfrmBase::~TfrmBase() = default;

void TfrmBase::ChangeSkinScheme(TSkinScheme aScheme) {
  ky::ApplySkinScheme(this, aScheme);
  const QColor form = ky::SkinFormColor(aScheme);
  const QColor stop = ky::SkinGradientTo(aScheme);
  // Page and tab controls: the control in the form colour, the tabs running
  // into the gradient's stop colour, the chosen tab in the form colour.
  const QString tabs = QStringLiteral("QTabBar::tab { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, "
                                      "stop:0 %1, stop:1 %2); padding: 4px 10px; border: 1px solid %3; }"
                                      "QTabBar::tab:selected { background: %1; border-bottom: none; }")
                           .arg(form.name(), stop.name(), stop.darker(120).name());
  auto colour = [&](QWidget* aControl) {
    QPalette pal = aControl->palette();
    pal.setColor(QPalette::Window, form);
    aControl->setPalette(pal);
  };
  for (QTabWidget* pages : findChildren<QTabWidget*>()) {
    colour(pages);
    pages->tabBar()->setStyleSheet(tabs);
  }
  // Only tab bars standing alone: those inside a page control already got the style in the loop
  // above.
  for (QTabBar* bar : findChildren<QTabBar*>())
    if (!qobject_cast<QTabWidget*>(bar->parentWidget())) {
      colour(bar);
      bar->setStyleSheet(tabs);
    }
}

QString TfrmBase::Init() {
  try {
    KyInitImeName(this);
    KyClearFormData(this);
    KyInitFormPubCode(this);
    // Without the system parameter object the read-only colour falls back to clInfoBk.
    std::optional<TColor> readOnly;
    if (gKySysParam) readOnly = gKySysParam->GetFormColor();
    KyInitFormControlReadOnly(this, readOnly.value_or(clInfoBk));
    ChangeSkinScheme(gCurrSkinScheme);
  } catch (const std::exception& e) {
    return QString::fromUtf8(e.what());
  }
  return {};
}

void TfrmBase::StartInitFailure(const QString& aError) {
  InitError = aError;
  tmrClose->start();
}

void TfrmBase::FormCreate() { KyInitFormSet(this); }

void TfrmBase::FormShow() { Init(); }

void TfrmBase::tmrCloseTimer() {
  tmrClose->stop();
  // A timeout with no error stored does nothing.
  if (InitError.isEmpty()) return;
  KyMessageError(ky::S(InitErrorMessage()), ky::S(InitError));
  CloseAfterInitError();
}

// With the base title "基类窗体" this gives "初始化基类窗体窗体出错！".
QString TfrmBase::InitErrorMessage() const { return QStringLiteral("初始化%1窗体出错！").arg(windowTitle()); }

void TfrmBase::CloseAfterInitError() { reject(); }

void TfrmBase::showEvent(QShowEvent* aEvent) {
  // FormCreate and centring run on the first show only; FormShow, and so Init, runs on every show.
  if (!FCreated) {
    FCreated = true;
    FormCreate();
    // Only a top-level window is centred; a form embedded in another widget stays where its parent
    // puts it.
    if (FCentreOnShow && isWindow()) ky::CentreOnScreen(this);
  }
  QDialog::showEvent(aEvent);
  FormShow();
}

bool TfrmBase::event(QEvent* aEvent) {
  if (aEvent->type() == WM_CHANGESKINSCHEME) {
    // Only the low 8 bits of WParam carry the scheme.
    ChangeSkinScheme(TSkinScheme(static_cast<ky::WindowMessageEvent*>(aEvent)->WParam & 0xFF));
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
