/*
 * Runs the start page's to-do query on a worker thread. Start reads the corporation and user codes
 * on the calling thread and gives copies to a new thread. It connects Answered to the handler with
 * a queued connection, so the handler runs on aReceiver's thread, and then starts the thread. run
 * calls Query, which builds and submits the request and collects the header fields and every
 * record into a TTodoAnswer. The query number travels unchanged so the receiver can tell which
 * query an answer belongs to.
 */
#include "TodoThread.h"

#include "KyEnvelope.h"
#include "KyShareUnit.h"
#include "KyStrQuery.h"
#include "KySysConfig.h"
#include "KyXMLDoc.h"

#include <exception>
#include <memory>

TTodoThread::TTodoThread(int aQueryNo, std::string aCorpCode, std::string aUserCode)
    : FQueryNo(aQueryNo), FCorpCode(std::move(aCorpCode)), FUserCode(std::move(aUserCode)) {
  // Nothing else keeps the thread object, so deleteLater after finished is what frees it.
  connect(this, &QThread::finished, this, &QObject::deleteLater);
}

void TTodoThread::Start(QObject* aReceiver, std::function<void(int, const TTodoAnswer&)> aHandler,
                        int aQueryNo) {
  // The codes are read here, on the main thread, never by the worker.
  auto* thread = new TTodoThread(aQueryNo, gKySysConfig->GetCorpCode(), gKySysConfig->GetUserCode());
  // Using aReceiver as the connection's context makes Qt drop the connection when the receiver is
  // destroyed, so a late answer reaches no handler.
  connect(thread, &TTodoThread::Answered, aReceiver, std::move(aHandler), Qt::QueuedConnection);
  thread->start();
}

TTodoAnswer TTodoThread::Query(const std::string& aCorpCode, const std::string& aUserCode) {
  TTodoAnswer answer;
  try {
    std::unique_ptr<TKyXMLDoc> request;
    // On any early return Result keeps its default of -1, with ErrMsg filled in by the failing
    // call.
    if (KyInitXMLHead(request, answer.ErrMsg) != 0) return answer;
    request->UpdateChildNodeText("head", "tr_code", "586091");
    request->AppendChildNode("body", "vela_corp_no", aCorpCode);
    request->AppendChildNode("body", "user_no", aUserCode);
    std::unique_ptr<TKyStrQuery> table;
    if (KySubmitTrade(request, table, answer.ErrMsg, answer.ErrDetail, nullptr, false, nullptr, nullptr) != 0)
      return answer;
    // These fields are read back from the same document that was passed to KySubmitTrade.
    answer.PrivilegeFlag = request->GetChildNodeText("body", "privilege_flag");
    answer.UserKind = request->GetChildNodeText("body", "user_kind");
    answer.CertBeginTime = request->GetChildNodeText("body", "cert_begin_time");
    answer.CertEndTime = request->GetChildNodeText("body", "cert_end_time");
    // Records are numbered from 1 to RecordCount. A missing or empty table leaves Items empty, yet
    // Result is still 0.
    if (table && !table->IsEmpty())
      for (int r = 1; r <= table->RecordCount(); ++r)
        answer.Items.push_back({table->GetFieldValue("info", r), table->GetFieldValue("tr_code", r)});
    answer.Result = 0;
  } catch (const std::exception& e) {
    answer.Result = -1;
    // A thrown exception still produces an answer, with Result -1, so the worker always emits
    // Answered.
    answer.ErrMsg = e.what();
  }
  return answer;
}

void TTodoThread::run() { emit Answered(FQueryNo, Query(FCorpCode, FUserCode)); }
