// TfrmBase: the form every window of the system descends from. It gives all
// forms the same start-up (stored settings when created; cleared inputs,
// code lists, read-only look and colour scheme when first shown), the same
// way of reporting a failed initialisation (InitError and tmrClose), and the
// colour-scheme message WM_CHANGESKINSCHEME.
#pragma once

#include "KyExport.h"
#include "KyGlobalVariable.h"

#include <QDialog>
#include <QList>
#include <QString>

#include <string>

class QTimer;

class KY_EXPORT TfrmBase : public QDialog {
  Q_OBJECT
public:
  explicit TfrmBase(QWidget* aParent = nullptr);
  ~TfrmBase() override;

  // Fires once, 500 ms after a failed Init started it.
  QTimer* tmrClose = nullptr;
  // The error text of a failed Init.
  QString InitError;
  // Outcome of the last work-flow action: set when it failed or was
  // cancelled.
  bool ActionFailed = false;
  // The topic of the form's help.
  std::string HelpKeyword;

  // Recolours the form with aScheme: the form colour, the gradient of its
  // panels, its page and tab controls.
  virtual void ChangeSkinScheme(TSkinScheme aScheme);
  // The start-up step of the form, run once when it is first shown (never
  // again when its page is selected again or its window restored, so what
  // the user typed stays). Returns the error text, empty on success.
  // Derived forms call it first and stop on error.
  virtual QString Init();

  // Reports a failed initialisation 500 ms from now (InitError := aError).
  void StartInitFailure(const QString& aError);

  // Every form of the shared base that exists now, in order of creation:
  // the forms the colour-scheme message goes to.
  static const QList<TfrmBase*>& OpenForms();

protected:
  // Run once, before the form is first shown (the form is complete then):
  // applies the form settings.
  virtual void FormCreate();
  // Run once, when the form is first shown, after FormCreate: Init, whose
  // failure a derived Init reports itself through InitError and tmrClose.
  virtual void FormShow();
  // tmrClose's handler: stops the timer and, when InitError is set, shows
  // the error dialog with InitErrorMessage() and closes with CloseAfterInitError().
  virtual void tmrCloseTimer();
  // The message of the error dialog after a failed Init.
  virtual QString InitErrorMessage() const;
  // How the form closes after a failed Init; the base rejects.
  virtual void CloseAfterInitError();

  // Centre top-level windows on the screen when first shown; a form placed
  // by its caller turns it off.
  bool FCentreOnShow = true;
  // Forms with the title bar's help button: the context-help command (that
  // button, or F1) shows the HelpKeyword topic.
  bool FContextHelp = false;

  // Makes the form a fixed-size dialog of aWidth x aHeight whose title bar
  // has the system menu, the close box and the help button (showing
  // aHelpKeyword's topic, when given).
  void SetFixedDialog(int aWidth, int aHeight, const std::string& aHelpKeyword = {});

  void showEvent(QShowEvent* aEvent) override;
  bool event(QEvent* aEvent) override;
  void keyPressEvent(QKeyEvent* aEvent) override;

private:
  bool FShown = false;
};
