#include "RzButtonEdit.h"

#include <QAction>
#include <QStyle>

TRzButtonEdit::TRzButtonEdit(QWidget* aParent) : TRzEdit(aParent) {
  FButton = addAction(style()->standardIcon(QStyle::SP_FileDialogContentsView), QLineEdit::TrailingPosition);
  connect(FButton, &QAction::triggered, this, &TRzButtonEdit::ButtonClick);
}
