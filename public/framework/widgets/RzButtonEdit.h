// The button edit of the forms: a code-carrying edit with a button at its
// right end that opens whatever look-up the form attaches to it.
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

private:
  QAction* FButton = nullptr;
};
