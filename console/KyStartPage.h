// The console's start page "nbStart": the welcome picture and, on corporate
// consoles, three boxes: "尊敬的用户" (the last login, the user's role and
// the certificate's validity), "待办事项" (up to five functions with trades
// awaiting the user's step; a click opens the function) and "最新公告" (the
// bank's latest notices, one at a time with "上一条"/"下一条").
//
// Notices are plain text: they are shown escaped, and only the http and
// https addresses in them become links, opened by the desktop.
#pragma once

#include "TodoThread.h"

#include <QPixmap>
#include <QWidget>

#include <array>
#include <string>
#include <vector>

class QLabel;
class QFrame;
class QTextBrowser;

namespace ky {

class StartPage : public QWidget {
  Q_OBJECT
public:
  static constexpr int kTodoLines = 5;

  explicit StartPage(QWidget* aParent = nullptr);

  // The picture behind the boxes (Welcome.jpg of the resources when set).
  void SetWelcomePicture(const QPixmap& aPicture);
  // Shows or hides the three boxes (hidden on bank consoles).
  void SetBoxesVisible(bool aVisible);

  // Starts the to-do query: the box reads "待办事项查询中..." until the
  // answer is in. A query started earlier is forgotten.
  void StartTodoQuery();
  // Applies a to-do answer (the main thread's half of the query).
  void ApplyTodoAnswer(const TTodoAnswer& aAnswer);
  // Requests the latest notices ("586092") and shows the first.
  void LoadNotices();
  void ShowPriorNotice();
  void ShowNextNotice();
  // Opens the function of to-do line aLine (0-based).
  void OpenTodo(int aLine);

  // The controls, by the names the console gives them.
  QFrame* pnlUserInfo = nullptr;
  QFrame* pnlTodo = nullptr;
  QFrame* pnlNotice = nullptr;
  QLabel* lblTodoCaption = nullptr;
  std::array<QLabel*, 3> lblUserLines{};
  std::array<QLabel*, kTodoLines> lblTodoLines{};
  QTextBrowser* reNotice = nullptr;
  QLabel* lblPrior = nullptr;
  QLabel* lblNext = nullptr;

  // The notices as the bank sent them, and the one shown.
  const std::vector<std::string>& Notices() const { return FNotices; }
  int NoticeIndex() const { return FNoticeIndex; }

protected:
  void paintEvent(QPaintEvent* aEvent) override;

private:
  QFrame* NewBox(const QString& aName, const QString& aCaption, QLabel** aCaptionLabel);
  void ShowNotice(int aIndex);

  QPixmap FPicture;
  int FQueryNo = 0;
  std::array<std::string, kTodoLines> FTodoCodes;
  std::vector<std::string> FNotices;
  int FNoticeIndex = -1;
};

// A notice as the rich-text box shows it: the text escaped, line breaks
// kept, http and https addresses as links.
QString NoticeHtml(const std::string& aText);

} // namespace ky
