// The request envelope and trade submission: every business request of the
// client is an XML document "ap" with a "head" (who sends, which trade, when,
// flags) and a "body" (the trade's own fields). KyInitXMLHead stamps the
// head, KySendAndRecv carries the text to the trade server and back, and the
// KySubmitTrade family sends a document, puts the answer in its place, turns
// a failed answer into the user's message and fetches the tabular result.
//
// A request document is held by the caller as std::unique_ptr<TKyXMLDoc>:
// KyInitXMLHead creates it when the pointer is empty, and after a submission
// the same object holds the server's answer. Result tables are held the same
// way and created when empty.
//
// Every function returns 0 on success and -1 on failure, with the message
// for the user (and, where there is one, the reason behind it) in output
// strings that are cleared on entry; nothing throws. Texts are UTF-8.
#pragma once

#include "KyExport.h"
#include "KyGlobalVariable.h"
#include "KyProgress.h"
#include "KyTradeViews.h"

#include <memory>
#include <string>

class TKyXMLDoc;
class TKyStrQuery;

// Creates the document if aXMLDoc is empty, clears it and appends the twelve
// head elements: tr_code (empty), org_code, vela_corp_no, user_no, serial_no
// (empty), req_no, tr_acdt, tr_time, channel, sign "0", file_flag "0",
// reserved (empty).
KY_EXPORT int KyInitXMLHead(std::unique_ptr<TKyXMLDoc>& aXMLDoc, std::string& aErrMsg);

// Sends one request text to the trade server and returns its answer text;
// both are written to the trade log.
KY_EXPORT int KySendAndRecv(const std::string& aRequest, std::string& aAnswer, std::string& aErrMsg);

// The full submission: uploads aForm's screen data (when aForm is given) and
// the attached trade file (head file_flag "1" with a body file_name), sends
// the document, replaces it by the answer, and loads the answer's table into
// aStrQuery (created when empty) and from there into aGrid (when given).
// aProgress, when given, is the progress window each step reports to.
KY_EXPORT int KySubmitTrade(std::unique_ptr<TKyXMLDoc>& aXMLDoc, std::unique_ptr<TKyStrQuery>& aStrQuery,
                  std::string& aErrMsg, std::string& aErrDetail, IKyDataGrid* aGrid, bool aGridOption,
                  IKyFormData* aForm, IKyProgress* aProgress);

// The short form: no table kept, no grid, no form, no progress.
KY_EXPORT int KySubmitTrade(std::unique_ptr<TKyXMLDoc>& aXMLDoc, std::string& aErrMsg, std::string& aErrDetail);

// Acts on an existing trade of the trade list (abort, confirm, undo, verify,
// approve and their reversals): a fresh head, the trade code the action
// calls for, and the body serial_no, tr_acdt, message (and deal_flag).
KY_EXPORT int KySubmitTrade(std::unique_ptr<TKyXMLDoc>& aXMLDoc, const TTradeSerialInfo& aSerialInfo,
                  TActionKind aActionKind, const std::string& aMessage, std::string& aErrMsg,
                  std::string& aErrDetail);

// Check and approval of a trade: trade code aTrCode, body serial_no, tr_acdt
// and deal_flag. The two behave alike.
KY_EXPORT int KySubmitVerifyTrade(std::unique_ptr<TKyXMLDoc>& aXMLDoc, const std::string& aTrCode,
                        const TTradeSerialInfo& aSerialInfo, int aDealFlag, std::string& aErrMsg,
                        std::string& aErrDetail);
KY_EXPORT int KySubmitAuditingTrade(std::unique_ptr<TKyXMLDoc>& aXMLDoc, const std::string& aTrCode,
                          const TTradeSerialInfo& aSerialInfo, int aDealFlag, std::string& aErrMsg,
                          std::string& aErrDetail);

// A request to the certificate-update service (SecuOption "CertUpdateHost",
// "CertUpdatePort"): always over the secure channel, whatever SecuOption
// "Enabled" says, with the channel's time-out set to SecuOption
// "CertUpdateTimeout" seconds for this call. The answer is taken as
// KySubmitTrade takes it; there is no form upload.
KY_EXPORT int KySubmitCert(std::unique_ptr<TKyXMLDoc>& aXMLDoc, std::unique_ptr<TKyStrQuery>& aStrQuery, std::string& aErrMsg,
                 std::string& aErrDetail, IKyDataGrid* aGrid, bool aGridOption, IKyProgress* aProgress);
// The short form: no table kept, no grid, no progress.
KY_EXPORT int KySubmitCert(std::unique_ptr<TKyXMLDoc>& aXMLDoc, std::string& aErrMsg, std::string& aErrDetail);

// Turns an answer into a table: the body's serial_record text, or, when the
// head's file_flag is "1", the file named in file_name, fetched from the
// corporation's directory of the file service into the temporary directory
// and deleted again once loaded.
KY_EXPORT int KyLoadTradeRecvData(TKyXMLDoc& aXMLDoc, std::unique_ptr<TKyStrQuery>& aStrQuery, IKyProgress* aProgress,
                        std::string& aErrMsg);

// Looks up the account aAccountInfo.AccNo in currency aAccountInfo.CurrCode
// (trade 200014) and fills its number, name, currency, corporation number
// and corporation name from the server's first record. A blank number is
// an unknown account ("账户【】不存在！"), never sent: the server would list
// every account of the corporation for it.
KY_EXPORT int KyQueryAccInfo(TAccountInfo& aAccountInfo, std::string& aErrMsg);

namespace ky {

// True when aName can only name a file directly inside one directory: not
// blank, not "." or "..", no "/" or "\", no control characters. The server's
// file names are checked with it before anything is fetched or written.
KY_EXPORT bool IsPlainFileName(const std::string& aName);

} // namespace ky
