// The button edit of the forms: a code-carrying edit with a button at its
// right end that opens whatever look-up the form attaches to it. Alt+Down
// opens it from the keyboard, as a drop-down list opens, while the button
// is enabled.
#pragma once

#include "KyExport.h"
#include "RzEdit.h"

class QAction;

class KY_EXPORT TRzButtonEdit : public TRzEdit {
  Q_OBJECT
public:
  explicit TRzButtonEdit(QWidget* aParent = nullptr);

  QAction* Button() const { return FButton; }

signals:
  void ButtonClick();

protected:
  void keyPressEvent(QKeyEvent* aEvent) override;

private:
  QAction* FButton = nullptr;
};
