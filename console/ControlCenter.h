// TfrmControlCenter: the console's main window. For now the window that
// follows a login: the application title, the user, the corporation (or the
// bank's organ on a bank console) and the accounting date; closing it signs
// the user off ("190002") and releases the secure channel. The function
// tree, the work area and the services join it later.
#pragma once

#include <QMainWindow>

class QLabel;
class TRzPanel;

class TfrmControlCenter : public QMainWindow {
  Q_OBJECT
public:
  explicit TfrmControlCenter(QWidget* aParent = nullptr);
  ~TfrmControlCenter() override;

  QLabel* lblWelcome = nullptr;
  QLabel* stbUser = nullptr;
  QLabel* stbCorp = nullptr;
  QLabel* stbAccDate = nullptr;
  TRzPanel* pnlBackground = nullptr;

  // Rewrites the accounting date panel ("会计日期: yyyy-MM-dd").
  void RefreshAccDate();

protected:
  bool event(QEvent* aEvent) override;
  void closeEvent(QCloseEvent* aEvent) override;

private:
  bool FSignedOff = false;
};

// Creates the main window and shows it. 0, or -1 after "加载控制中心窗体出错！".
int LoadControlCenter(TfrmControlCenter*& aWindow);
