// Shared pieces of the framework's tests: the application object on Qt's
// offscreen platform, a hand that works the next modal dialog, and a fresh
// program directory whose log can be read back.
#pragma once

#include "KyGlobalVariable.h"
#include "KyLog.h"
#include "KyLogApi.h"

#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

namespace kytest {

inline QApplication* App() {
  static QApplication* app = [] {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "kytest";
    static char* argv[] = {name, nullptr};
    return new QApplication(argc, argv);
  }();
  return app;
}

// Runs aHand on the next modal dialog as soon as it is up (from inside its
// own event loop). aHand must close the dialog; if no dialog comes up within
// a few seconds the hand is dropped and the test fails.
inline void OnNextModal(std::function<void(QWidget*)> aHand) {
  auto* timer = new QTimer;
  auto* waited = new int(0);
  QObject::connect(timer, &QTimer::timeout, [timer, waited, aHand] {
    QWidget* w = QApplication::activeModalWidget();
    if (!w || !w->isVisible()) {
      if (++*waited > 1000) {
        ADD_FAILURE() << "no modal dialog came up";
        timer->stop();
        timer->deleteLater();
        delete waited;
      }
      return;
    }
    timer->stop();
    timer->deleteLater();
    delete waited;
    aHand(w);
  });
  timer->start(5);
}

// As OnNextModal, for the next modal dialog of class aClassName (its
// metaObject's class name): dialogs of other classes that are up meanwhile
// are left alone. For chains of dialogs (a comment, its question, the
// report), each hand arming the next one.
inline void OnNextModalOf(const char* aClassName, std::function<void(QWidget*)> aHand) {
  auto* timer = new QTimer;
  auto* waited = new int(0);
  const std::string name = aClassName;
  QObject::connect(timer, &QTimer::timeout, [timer, waited, aHand, name] {
    QWidget* w = QApplication::activeModalWidget();
    if (!w || !w->isVisible() || name != w->metaObject()->className()) {
      if (++*waited > 2000) {
        ADD_FAILURE() << "no modal " << name << " came up";
        timer->stop();
        timer->deleteLater();
        delete waited;
      }
      return;
    }
    timer->stop();
    timer->deleteLater();
    delete waited;
    aHand(w);
  });
  timer->start(5);
}

// A program directory of its own, so that the log written is this test's.
class AppDirTest : public ::testing::Test {
protected:
  void SetUp() override {
    App();
    dir = std::filesystem::temp_directory_path() /
          ("ky_gui_" + std::to_string(::getpid()) + "_" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    savedAppPath = gAppPath;
    gAppPath = dir.string() + "/";
  }
  void TearDown() override {
    gAppPath = savedAppPath;
    std::filesystem::remove_all(dir);
  }

  // Today's log entries, in order.
  std::vector<TLogInfo> LogEntries() {
    std::vector<TLogInfo> entries;
    const std::string file = ky::LogFileName(ky::LogDateToday());
    if (!std::filesystem::exists(file)) return entries;
    int count = 0;
    std::string error;
    EXPECT_EQ(KyGetLogCount(file, count, error), 0) << error;
    for (int i = 1; i <= count; ++i) {
      TLogInfo info;
      EXPECT_EQ(KyReadLogIndex(file, i, info, error), 0) << error;
      EXPECT_EQ(KyReadLogContent(file, i, info.Detail, error), 0) << error;
      entries.push_back(info);
    }
    return entries;
  }

  std::filesystem::path dir;
  std::string savedAppPath;
};

} // namespace kytest
