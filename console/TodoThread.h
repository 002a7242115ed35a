// TTodoThread: the start page's to-do query ("586091") off the main thread.
// The worker touches no widget: it hands its answer to the main thread with
// the number of the query it ran, and the start page drops an answer whose
// query is no longer the latest (a re-login started a newer one) or whose
// page has gone. The thread frees itself when it ends.
#pragma once

#include <QThread>

#include <functional>
#include <string>
#include <vector>

struct TTodoItem {
  std::string Info;
  std::string TradeCode;
};

struct TTodoAnswer {
  int Result = -1;
  std::string ErrMsg;
  std::string ErrDetail;
  std::string PrivilegeFlag;
  std::string UserKind;
  std::string CertBeginTime;
  std::string CertEndTime;
  std::vector<TTodoItem> Items; // every record of the answer, in order
};
Q_DECLARE_METATYPE(TTodoAnswer)

class TTodoThread : public QThread {
  Q_OBJECT
public:
  // Starts the query for the configured corporation and user; aHandler gets
  // the answer on aReceiver's thread, and never once aReceiver has gone.
  static void Start(QObject* aReceiver, std::function<void(int, const TTodoAnswer&)> aHandler, int aQueryNo);

  // The exchange itself, on the calling thread.
  static TTodoAnswer Query(const std::string& aCorpCode, const std::string& aUserCode);

signals:
  void Answered(int aQueryNo, const TTodoAnswer& aAnswer);

protected:
  void run() override;

private:
  TTodoThread(int aQueryNo, std::string aCorpCode, std::string aUserCode);
  int FQueryNo;
  std::string FCorpCode;
  std::string FUserCode;
};
