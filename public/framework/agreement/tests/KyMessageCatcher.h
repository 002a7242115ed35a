// For the agreement and rate dialogs' tests: every information and error box
// that comes up while a catcher lives is read and closed, so that a case can
// say which messages it expects (none included) without arming a hand for
// each one.
#pragma once

#include "KyFormError.h"
#include "KyFormInformation.h"
#include "KyQtText.h"

#include <QApplication>
#include <QPushButton>
#include <QTimer>

#include <string>
#include <vector>

namespace kytest {

class MessageCatcher {
public:
  MessageCatcher() {
    QObject::connect(&FTimer, &QTimer::timeout, [this] { Poll(); });
    FTimer.start(5);
  }

  std::vector<std::string> Messages;
  std::vector<std::string> Details; // of the error boxes

private:
  void Poll() {
    QWidget* w = QApplication::activeModalWidget();
    if (!w || !w->isVisible()) return;
    if (auto* info = qobject_cast<TfrmInformation*>(w)) {
      Messages.push_back(ky::S(info->Message));
      info->btnOK->click();
    } else if (auto* error = qobject_cast<TfrmError*>(w)) {
      Messages.push_back(ky::S(error->Message));
      Details.push_back(ky::S(error->Detail));
      error->btnOK->click();
    }
  }

  QTimer FTimer;
};

} // namespace kytest
