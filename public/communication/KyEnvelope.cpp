/*
 * Builds the XML trade envelope (a "head" and a "body" node), sends it to the trade server and
 * turns the server's answer into a message, a table and a grid. KySubmitTrade uploads the form's
 * screen data and the trade's own file first, then exchanges the request through KySendAndRecv
 * (the secure channel or a plain socket, as the configuration says), and TakeAnswer loads the
 * answer into the same document and then into the query and grid. KyInitXMLHead must fill a
 * document before its body fields are added, since it clears whatever the document held.
 * Certificate requests take the same answer path but go to the certificate-update host with their
 * own time-out. All settings come from the process-wide gKySysConfig, and every exchange logs its
 * request and answer.
 */
#include "KyEnvelope.h"

#include "KyArchive.h"
#include "KyError.h"
#include "KyFileTransfer.h"
#include "KySecurityInterface.h"
#include "KyShareUnit.h"
#include "KySocket.h"
#include "KyStrQuery.h"
#include "KySysConfig.h"
#include "KySysPath.h"
#include "KyText.h"
#include "KyXMLDoc.h"

#include <algorithm>
#include <climits>
#include <ctime>
#include <exception>
#include <filesystem>
#include <initializer_list>
#include <vector>

namespace {

// Every field of the envelope is a child of one of these two nodes.
constexpr const char* kHead = "head";
constexpr const char* kBody = "body";

const char* const kMsgHeadInit = "初始化报文头出错！";
const char* const kMsgSubmit = "交易提交出错！";
const char* const kMsgProgress = "更新系统等待窗口出错！";

// Deletes the named files when it goes out of scope, so a temporary file
// never outlives the call whatever path the call takes.
class TempFiles {
public:
  TempFiles() = default;
  TempFiles(const TempFiles&) = delete;
  TempFiles& operator=(const TempFiles&) = delete;
  ~TempFiles() {
    // Each listed file is removed, including one already removed on the way, which Remove
    // tolerates.
    for (const std::string& f : FFiles) Remove(f);
  }
  void Add(const std::string& aFileName) { FFiles.push_back(aFileName); }
  // The error_code overload keeps a missing or locked file from raising, so the destructor never
  // throws.
  static void Remove(const std::string& aFileName) {
    std::error_code ec;
    std::filesystem::remove(aFileName, ec);
  }

private:
  std::vector<std::string> FFiles;
};


TKySysConfig& Config() {
  // Every public entry point goes through here, so a missing configuration becomes the caller's
  // message rather than a null dereference.
  if (!gKySysConfig) ky::Raise("系统参数配置未初始化！");
  return *gKySysConfig;
}

std::string TempPath() {
  const std::string path = KyGetTempPath();
  // File names are appended straight to this text, so the returned path serves as a prefix.
  if (path.empty()) ky::Raise("取临时目录出错！");
  return path;
}

// Trimmed, so flags such as "0" and "1" still match when the server pads them with spaces.
std::string HeadText(TKyXMLDoc& aDoc, const char* aName) { return ky::Trim(aDoc.GetChildNodeText(kHead, aName)); }
std::string BodyText(TKyXMLDoc& aDoc, const char* aName) { return ky::Trim(aDoc.GetChildNodeText(kBody, aName)); }

// Shows a step in the progress window. The trade is under way once the
// first step is shown, so a Cancel pressed meanwhile does not stop it.
bool Progress(IKyProgress* aProgress, const char* aMessage, std::string& aErrMsg, std::string& aErrDetail) {
  if (!aProgress) return true;
  bool cancel = false;
  std::string error;
  // Only a negative result from the window is a failure; the cancel flag it sets is not read.
  if (aProgress->Update(aMessage, cancel, error, 0) < 0) {
    aErrMsg = kMsgProgress;
    aErrDetail = error;
    return false;
  }
  return true;
}

// Returns -1 so callers can write return Fail(...) in one step.
int Fail(std::string& aErrMsg, std::string& aErrDetail, const std::string& aMessage, const std::string& aDetail) {
  aErrMsg = aMessage;
  aErrDetail = aDetail;
  return -1;
}

// The forms without a table of the caller's: the answer's table is loaded
// into one of their own and dropped after.
template <typename F>
int WithOwnQuery(std::string& aErrMsg, std::string& aErrDetail, F&& aSubmit) {
  std::unique_ptr<TKyStrQuery> query;
  try {
    // Creating the query is guarded on its own so that a failure there gets the submit message
    // with the exception's text as detail.
    query = std::make_unique<TKyStrQuery>();
  } catch (const std::exception& e) {
    return Fail(aErrMsg, aErrDetail, kMsgSubmit, e.what());
  }
  // The query dies when this returns, so these forms report success or failure but give the caller
  // no table.
  return aSubmit(query);
}

// Screen data of the form: saved as <req_no>.xml in the temporary
// directory, gzip-compressed beside it and uploaded as <req_no>.xml.gz into
// the corporation's directory.
int UploadFormData(TKyXMLDoc& aDoc, IKyFormData& aForm, std::string& aErrMsg, std::string& aErrDetail) {
  // Example: req_no "U01X" gives U01X.xml and U01X.xml.gz in the temporary directory, uploaded as
  // KyGetRemotePath() + "U01X.xml.gz".
  const std::string fileName = HeadText(aDoc, "req_no") + ".xml";
  const std::string xmlFile = TempPath() + fileName;
  const std::string gzFile = xmlFile + ".gz";
  TempFiles temp;
  temp.Add(xmlFile);
  temp.Add(gzFile);

  std::string error;
  // The form gets only the bare name, yet compression reads TempPath() + fileName, so the form
  // must write into the temporary directory.
  if (aForm.SaveFormDataToXML(fileName, error) != 0)
    return Fail(aErrMsg, aErrDetail, "生成界面数据文件出错！", error);

  bool compressed = false;
  try {
    // An exception from compression becomes the detail; compressed stays false and the upload is
    // skipped.
    compressed = KyCompressFile(xmlFile, gzFile);
  } catch (const std::exception& e) {
    error = e.what();
  }
  // The XML copy is not needed once the archive exists; the guard's later attempt on it is
  // harmless.
  TempFiles::Remove(xmlFile);
  if (!compressed) return Fail(aErrMsg, aErrDetail, "压缩界面数据文件出错！", error);

  const int rc = KySendFile(KyGetRemotePath() + fileName + ".gz", gzFile, error);
  TempFiles::Remove(gzFile);
  if (rc != 0) return Fail(aErrMsg, aErrDetail, "上传界面数据文件出错！", error);
  return 0;
}

// The trade's own file (an import batch, say), prepared by the form in the
// temporary directory under the body's file_name.
int UploadTradeFile(const std::string& aFileName, std::string& aErrMsg, std::string& aErrDetail) {
  const std::string localFile = TempPath() + aFileName;
  TempFiles temp;
  // The trade file is deleted after the upload whether or not it succeeded.
  temp.Add(localFile);
  std::string error;
  if (KySendFile(KyGetRemotePath() + aFileName, localFile, error) != 0)
    return Fail(aErrMsg, aErrDetail, "上传交易数据文件出错！", error);
  return 0;
}

// Declared ahead because SubmitTrade, and KySubmitCert further down, hand the answer to it.
int TakeAnswer(TKyXMLDoc& doc, const std::string& answer, std::unique_ptr<TKyStrQuery>& aStrQuery,
               std::string& aErrMsg, std::string& aErrDetail, IKyDataGrid* aGrid, bool aGridOption,
               IKyProgress* aProgress);

int SubmitTrade(std::unique_ptr<TKyXMLDoc>& aXMLDoc, std::unique_ptr<TKyStrQuery>& aStrQuery, std::string& aErrMsg,
                std::string& aErrDetail, IKyDataGrid* aGrid, bool aGridOption, IKyFormData* aForm,
                IKyProgress* aProgress) {
  if (!aXMLDoc) ky::Raise("交易报文数据不能为空！");
  TKyXMLDoc& doc = *aXMLDoc;

  // Both uploads come before the request, so the files are on the server when the request that
  // names them is sent.
  if (aForm) {
    if (!Progress(aProgress, "正在上传界面数据文件, 请稍候...", aErrMsg, aErrDetail)) return -1;
    if (UploadFormData(doc, *aForm, aErrMsg, aErrDetail) != 0) return -1;
  }

  const std::string tradeFile = BodyText(doc, "file_name");
  // Only when file_flag is "1" and file_name is not blank; file_flag "1" with an empty name sends
  // the request without an upload.
  if (HeadText(doc, "file_flag") == "1" && !tradeFile.empty()) {
    if (!Progress(aProgress, "正在上传交易数据文件, 请稍候...", aErrMsg, aErrDetail)) return -1;
    if (UploadTradeFile(tradeFile, aErrMsg, aErrDetail) != 0) return -1;
  }

  if (!Progress(aProgress, "正在提交交易, 请稍候...", aErrMsg, aErrDetail)) return -1;
  std::string answer;
  std::string error;
  // The whole document is the request; the exchange's text becomes the detail under the
  // communication message.
  if (KySendAndRecv(doc.GetXMLText(), answer, error) != 0) return Fail(aErrMsg, aErrDetail, "通讯出错！", error);
  return TakeAnswer(doc, answer, aStrQuery, aErrMsg, aErrDetail, aGrid, aGridOption, aProgress);
}

// What every submission does with the server's answer: it takes the
// request's place in the document, a failure becomes the user's message, a
// table (inline or as a file) is loaded into the query and the grid.
int TakeAnswer(TKyXMLDoc& doc, const std::string& answer, std::unique_ptr<TKyStrQuery>& aStrQuery,
               std::string& aErrMsg, std::string& aErrDetail, IKyDataGrid* aGrid, bool aGridOption,
               IKyProgress* aProgress) {
  std::string error;
  // A text that is not XML raises the document's load error, which becomes
  // the caller's detail.
  doc.LoadFromString(answer);

  // Any succ_flag but "0", an absent one included, is a refusal: ret_info plus "！" is the message,
  // ret_code and ext_info the detail.
  if (HeadText(doc, "succ_flag") != "0")
    return Fail(aErrMsg, aErrDetail, HeadText(doc, "ret_info") + "！",
                ky::Format("错误代码: %s\r\n错误原因: %s", HeadText(doc, "ret_code").c_str(),
                           HeadText(doc, "ext_info").c_str()));

  // An answer with no file and no inline records succeeds without touching the query or the grid.
  if (HeadText(doc, "file_flag") != "1" && !doc.ChildNodeIsExists(kBody, "serial_record")) return 0;

  if (!Progress(aProgress, "正在下载交易数据, 请稍候...", aErrMsg, aErrDetail)) return -1;
  // KyLoadTradeRecvData picks inline records or a downloaded file by the answer's own file_flag.
  if (KyLoadTradeRecvData(doc, aStrQuery, aProgress, error) != 0)
    return Fail(aErrMsg, aErrDetail, "下载交易数据出错！", error);

  if (aGrid) {
    if (!Progress(aProgress, "正在加载交易数据, 请稍候...", aErrMsg, aErrDetail)) return -1;
    if (aGrid->LoadFromQuery(*aStrQuery, aGridOption, error) != 0)
      return Fail(aErrMsg, aErrDetail, "加载表格数据出错！", error);
  }
  return 0;
}

// A fresh head with a trade code and the two body fields that name an
// existing trade.
int InitTradeOnSerial(std::unique_ptr<TKyXMLDoc>& aXMLDoc, const std::string& aTrCode,
                      const TTradeSerialInfo& aSerialInfo, std::string& aErrMsg, std::string& aErrDetail) {
  std::string error;
  // KyInitXMLHead creates the document when it is null and clears it otherwise, so anything the
  // caller put in before is lost.
  if (KyInitXMLHead(aXMLDoc, error) != 0) return Fail(aErrMsg, aErrDetail, kMsgHeadInit, error);
  // tr_code already exists, empty, after head initialisation, so it is updated rather than
  // appended.
  aXMLDoc->UpdateChildNodeText(kHead, "tr_code", aTrCode);
  aXMLDoc->AppendChildNode(kBody, "serial_no", aSerialInfo.SerialNo);
  aXMLDoc->AppendChildNode(kBody, "tr_acdt", aSerialInfo.TradeDate);
  return 0;
}

int SubmitDealTrade(std::unique_ptr<TKyXMLDoc>& aXMLDoc, const std::string& aTrCode,
                    const TTradeSerialInfo& aSerialInfo, int aDealFlag, std::string& aErrMsg,
                    std::string& aErrDetail) {
  // Building the document runs under ServiceCall; the submission runs only when that returned 0.
  const int rc = ky::ServiceCall(aErrMsg, aErrDetail, kMsgSubmit, [&] {
    if (InitTradeOnSerial(aXMLDoc, aTrCode, aSerialInfo, aErrMsg, aErrDetail) != 0) return -1;
    // The flag goes as decimal text, e.g. 1 becomes "1".
    aXMLDoc->AppendChildNode(kBody, "deal_flag", std::to_string(aDealFlag));
    return 0;
  });
  return rc != 0 ? rc : KySubmitTrade(aXMLDoc, aErrMsg, aErrDetail);
}

// Restores the channel's time-out however the call ends: a certificate
// request's time-out is its own, the next exchange has the usual one.
class TimeoutOverride {
public:
  // The old value is read before the new one is set, so the destructor restores what was in force
  // before.
  TimeoutOverride(TKySecurity& aSecurity, int aTimeout) : FSecurity(aSecurity), FSaved(aSecurity.GetTimeout()) {
    FSecurity.SetTimeout(aTimeout);
  }
  // Runs on every exit, including an exception from SendAndRecv.
  ~TimeoutOverride() { FSecurity.SetTimeout(FSaved); }
  TimeoutOverride(const TimeoutOverride&) = delete;
  TimeoutOverride& operator=(const TimeoutOverride&) = delete;

private:
  TKySecurity& FSecurity;
  int FSaved;
};

// The process-wide secure channel, initialised (once) for an exchange; null
// with the message and its detail when it cannot be.
TKySecurity* InitializedSecurity(std::string& aErrMsg) {
  TKySecurity* security = KySecurity();
  std::string message;
  std::string detail;
  // Called on each exchange; the channel's message and detail are joined into one text because the
  // exchange callers carry a single error string.
  if (security->Initialize(message, detail) != 0) {
    aErrMsg = message + "\r\n" + detail;
    return nullptr;
  }
  return security;
}

// One exchange with the certificate-update service: always over the secure
// channel, logged like any trade.
int SendCertRequest(const std::string& aRequest, std::string& aAnswer, std::string& aErrMsg) {
  KyWriteLog(ltTrade, "交易请求报文", aRequest);
  TKySysConfig& config = Config();
  TKySecurity* security = InitializedSecurity(aErrMsg);
  if (!security) return -1;
  // The setting is in seconds and is clamped to [0, INT_MAX / 1000] so the product in milliseconds
  // fits an int: 30 gives 30000 ms, a negative value 0, and anything above 2147483 becomes
  // 2147483000 ms.
  const long long seconds = std::clamp<long long>(config.GetSecuCertUpdateTimeout(), 0, INT_MAX / 1000);
  const TimeoutOverride timeout(*security, static_cast<int>(seconds * 1000));
  if (security->SendAndRecv(config.GetSecuCertUpdateHost(), config.GetSecuCertUpdatePort(), aRequest, aAnswer,
                            aErrMsg) != 0) {
    // No part of a failed answer is handed back.
    aAnswer.clear();
    return -1;
  }
  KyWriteLog(ltTrade, "交易应答报文", aAnswer);
  return 0;
}

} // namespace

namespace ky {

bool IsPlainFileName(const std::string& aName) {
  // The name is checked after trimming, the form it will be used in.
  const std::string name = ky::Trim(aName);
  // Empty, "." and ".." would name the temporary directory itself or its parent.
  if (name.empty() || name == "." || name == "..") return false;
  for (const char c : name) {
    // Cast so that bytes 0x80 and above, as in GB18030 or UTF-8 names, are not negative and pass
    // the control-character test.
    const unsigned char u = static_cast<unsigned char>(c);
    // Any separator is refused, so "../x" or "sub\\x" cannot leave the temporary directory.
    if (c == '/' || c == '\\') return false;
    if (u < 0x20 || u == 0x7F) return false;
  }
  return true;
}

} // namespace ky

int KyInitXMLHead(std::unique_ptr<TKyXMLDoc>& aXMLDoc, std::string& aErrMsg) {
  return ky::ServiceCall(aErrMsg, "错误原因：%s", [&] {
    TKySysConfig& config = Config();
    // A null document is created here, so callers may pass an empty pointer.
    if (!aXMLDoc) aXMLDoc = std::make_unique<TKyXMLDoc>();
    TKyXMLDoc& doc = *aXMLDoc;
    // A document that last received an unreadable answer has no root; it
    // starts again as an empty envelope.
    if (!doc.RootNode()) doc.LoadFromString("");
    // Every earlier head and body field is dropped; callers add their body fields after this call.
    doc.Clear();
    const std::string userCode = config.GetUserCode();
    // Nodes are appended in this order; tr_code stays empty for the caller to set. req_no is the
    // user code followed by KyGetSerialNoByNow(), e.g. "U01" and "X" give "U01X", and it also
    // names the screen-data file.
    const std::pair<const char*, std::string> fields[] = {
        {"tr_code", ""},
        {"org_code", config.GetOrganCode()},
        {"vela_corp_no", config.GetCorpCode()},
        {"user_no", userCode},
        {"serial_no", ""},
        {"req_no", userCode + KyGetSerialNoByNow()},
        {"tr_acdt", config.GetAccDateText()},
        {"tr_time", ky::LocalTimeText("%H%M%S")},
        {"channel", config.GetChannelCode()},
        {"sign", "0"},
        {"file_flag", "0"},
        {"reserved", ""},
    };
    // A node that cannot be added raises with its name, and ServiceCall turns that into the
    // message.
    for (const auto& [name, value] : fields)
      if (!doc.AppendChildNode(kHead, name, value)) ky::Raise(ky::Format("添加报文头节点%s失败", name));
  });
}

int KySendAndRecv(const std::string& aRequest, std::string& aAnswer, std::string& aErrMsg) {
  // Both outputs are cleared first, so neither keeps text from an earlier call.
  aAnswer.clear();
  aErrMsg.clear();
  try {
    KyWriteLog(ltTrade, "交易请求报文", aRequest);
    TKySysConfig& config = Config();
    // With security enabled the process-wide channel carries the exchange; otherwise a plain
    // socket to the same host and trade port does.
    if (config.GetSecuEnabled()) {
      TKySecurity* security = InitializedSecurity(aErrMsg);
      if (!security) return -1;
      if (security->SendAndRecv(config.GetServerHost(), config.GetTradePort(), aRequest, aAnswer, aErrMsg) != 0) {
        aAnswer.clear();
        return -1;
      }
      KyWriteLog(ltTrade, "交易应答报文", aAnswer);
      return 0;
    }
    TKyClientSocket socket;
    socket.SetHost(config.GetServerHost());
    socket.SetPort(static_cast<std::uint32_t>(config.GetTradePort()));
    std::string message;
    std::string detail;
    int rc = socket.Initialize(message, detail);
    if (rc != 0) {
      aErrMsg = message + "\r\n" + detail;
    } else {
      rc = socket.SendAndRecv(aRequest, aAnswer, aErrMsg);
    }
    // Finalize runs even when Initialize failed; its failure replaces the message and makes the
    // call fail.
    if (socket.Finalize(message, detail) != 0) {
      aErrMsg = message + "\r\n" + detail;
      rc = -1;
    }
    if (rc != 0) {
      aAnswer.clear();
      return -1;
    }
    KyWriteLog(ltTrade, "交易应答报文", aAnswer);
  } catch (const std::exception& e) {
    aAnswer.clear();
    aErrMsg = e.what();
    return -1;
  }
  return 0;
}

int KySubmitTrade(std::unique_ptr<TKyXMLDoc>& aXMLDoc, std::unique_ptr<TKyStrQuery>& aStrQuery,
                  std::string& aErrMsg, std::string& aErrDetail, IKyDataGrid* aGrid, bool aGridOption,
                  IKyFormData* aForm, IKyProgress* aProgress) {
  // The full form: uploads, progress steps and a grid are all optional through null pointers.
  return ky::ServiceCall(aErrMsg, aErrDetail, kMsgSubmit, [&] {
    return SubmitTrade(aXMLDoc, aStrQuery, aErrMsg, aErrDetail, aGrid, aGridOption, aForm, aProgress);
  });
}

// Answer table discarded; no grid, no form data, no progress window.
int KySubmitTrade(std::unique_ptr<TKyXMLDoc>& aXMLDoc, std::string& aErrMsg, std::string& aErrDetail) {
  return WithOwnQuery(aErrMsg, aErrDetail, [&](std::unique_ptr<TKyStrQuery>& aQuery) {
    return KySubmitTrade(aXMLDoc, aQuery, aErrMsg, aErrDetail, nullptr, true, nullptr, nullptr);
  });
}

int KySubmitTrade(std::unique_ptr<TKyXMLDoc>& aXMLDoc, const TTradeSerialInfo& aSerialInfo,
                  TActionKind aActionKind, const std::string& aMessage, std::string& aErrMsg,
                  std::string& aErrDetail) {
  std::string trCode;
  switch (aActionKind) {
  // akAbort, akConfirm and akUndo use these fixed trade codes; the four review kinds reuse the
  // trade's own code.
  case akAbort: trCode = "100040"; break;
  case akConfirm: trCode = "130001"; break;
  case akUndo: trCode = "130000"; break;
  case akVerify:
  case akAuditing:
  case akUnVerify:
  case akUnAuditing: trCode = aSerialInfo.TradeCode; break;
  default: break; // akQuery, akReEdit and the rest go without a trade code
  }
  const int rc = ky::ServiceCall(aErrMsg, aErrDetail, kMsgSubmit, [&] {
    if (InitTradeOnSerial(aXMLDoc, trCode, aSerialInfo, aErrMsg, aErrDetail) != 0) return -1;
    aXMLDoc->AppendChildNode(kBody, "message", aMessage);
    // Verify and auditing send deal_flag "0", their reversals "1"; other kinds send none. Example:
    // akUnVerify sends the trade's own code with deal_flag "1".
    if (aActionKind == akVerify || aActionKind == akAuditing)
      aXMLDoc->AppendChildNode(kBody, "deal_flag", "0");
    else if (aActionKind == akUnVerify || aActionKind == akUnAuditing)
      aXMLDoc->AppendChildNode(kBody, "deal_flag", "1");
    return 0;
  });
  return rc != 0 ? rc : KySubmitTrade(aXMLDoc, aErrMsg, aErrDetail);
}

int KySubmitVerifyTrade(std::unique_ptr<TKyXMLDoc>& aXMLDoc, const std::string& aTrCode,
                        const TTradeSerialInfo& aSerialInfo, int aDealFlag, std::string& aErrMsg,
                        std::string& aErrDetail) {
  // Same shape as the auditing form: the caller's code and flag on an existing trade.
  return SubmitDealTrade(aXMLDoc, aTrCode, aSerialInfo, aDealFlag, aErrMsg, aErrDetail);
}

int KySubmitAuditingTrade(std::unique_ptr<TKyXMLDoc>& aXMLDoc, const std::string& aTrCode,
                          const TTradeSerialInfo& aSerialInfo, int aDealFlag, std::string& aErrMsg,
                          std::string& aErrDetail) {
  return SubmitDealTrade(aXMLDoc, aTrCode, aSerialInfo, aDealFlag, aErrMsg, aErrDetail);
}

int KyLoadTradeRecvData(TKyXMLDoc& aXMLDoc, std::unique_ptr<TKyStrQuery>& aStrQuery, IKyProgress* aProgress,
                        std::string& aErrMsg) {
  return ky::ServiceCall(aErrMsg, "取交易返回数据出错！错误原因：%s", [&] {
    // A null query is created here, so the query is never null after this call.
    if (!aStrQuery) aStrQuery = std::make_unique<TKyStrQuery>();
    // A missing or unparsable count becomes 0.
    const int recordNum = ky::ParseInteger(BodyText(aXMLDoc, "record_num")).value_or(0);
    const int fieldNum = ky::ParseInteger(BodyText(aXMLDoc, "field_num")).value_or(0);
    bool cancelled = false;
    // Without a file the records come inline in the body's serial_record text.
    if (HeadText(aXMLDoc, "file_flag") != "1") {
      aStrQuery->LoadFromString(aXMLDoc.GetChildNodeText(kBody, "serial_record"), fieldNum, recordNum, aProgress,
                                true, cancelled);
      return 0;
    }
    // The name comes from the server and becomes a local path: only a plain
    // name inside the temporary directory is fetched.
    const std::string rawName = aXMLDoc.GetChildNodeText(kBody, "file_name");
    if (!ky::IsPlainFileName(rawName)) {
      aErrMsg = ky::Format("交易数据文件名无效，文件名: %s", rawName.c_str());
      return -1;
    }
    // The trimmed name, the same text that was checked, is used from here on.
    const std::string fileName = ky::Trim(rawName);
    const std::string localFile = TempPath() + fileName;
    // The downloaded file is deleted when this returns, after loading.
    TempFiles temp;
    temp.Add(localFile);
    if (KyRecvFile(KyGetRemotePath() + fileName, localFile, aErrMsg) != 0) return -1;
    aStrQuery->LoadFromFile(localFile, fieldNum, recordNum, aProgress, true, cancelled);
    return 0;
  });
}

int KyQueryAccInfo(TAccountInfo& aAccountInfo, std::string& aErrMsg) {
  aErrMsg.clear();
  try {
    // Copied first because the fields are cleared next and the inputs are still needed for the
    // request.
    const std::string accNo = aAccountInfo.AccNo;
    const std::string currCode = aAccountInfo.CurrCode;
    aAccountInfo.AccNo.clear();
    aAccountInfo.AccName.clear();
    aAccountInfo.CurrCode.clear();
    aAccountInfo.CorpCode.clear();
    aAccountInfo.CorpName.clear();
    // A blank account number is refused before any exchange; the message quotes it as given.
    if (ky::TrimView(accNo).empty()) {
      aErrMsg = ky::Format("账户【%s】不存在！", accNo.c_str());
      return -1;
    }

    std::unique_ptr<TKyXMLDoc> doc;
    std::string error;
    // Only the head message is kept; this form has no detail for the head initialiser's text.
    if (KyInitXMLHead(doc, error) != 0) {
      aErrMsg = kMsgHeadInit;
      return -1;
    }
    doc->UpdateChildNodeText(kHead, "tr_code", "200014");
    doc->AppendChildNode(kBody, "corp_list", "");
    doc->AppendChildNode(kBody, "acno", accNo);
    doc->AppendChildNode(kBody, "acname", "");
    doc->AppendChildNode(kBody, "cur_code", currCode);
    doc->AppendChildNode(kBody, "op_flag", "1");

    auto query = std::make_unique<TKyStrQuery>();
    std::string detail;
    // The server's refusal text reaches the caller; its detail is dropped.
    if (KySubmitTrade(doc, query, aErrMsg, detail, nullptr, true, nullptr, nullptr) != 0) return -1;
    // An answer with no record means the account is unknown.
    if (query->RecordCount() < 1) {
      aErrMsg = ky::Format("账户【%s】不存在！", accNo.c_str());
      return -1;
    }
    // Records are numbered from 1; only the first is read.
    aAccountInfo.AccNo = query->GetFieldValue("acno", 1);
    aAccountInfo.AccName = query->GetFieldValue("acname", 1);
    aAccountInfo.CurrCode = query->GetFieldValue("cur_code", 1);
    aAccountInfo.CorpCode = query->GetFieldValue("vela_corp_no", 1);
    aAccountInfo.CorpName = query->GetFieldValue("corp_cn_name", 1);
  } catch (const std::exception&) {
    aErrMsg = "查询账户信息出错！";
    return -1;
  }
  return 0;
}

int KySubmitCert(std::unique_ptr<TKyXMLDoc>& aXMLDoc, std::unique_ptr<TKyStrQuery>& aStrQuery, std::string& aErrMsg,
                 std::string& aErrDetail, IKyDataGrid* aGrid, bool aGridOption, IKyProgress* aProgress) {
  // Unlike KySubmitTrade, nothing is uploaded and no progress is shown before the exchange, which
  // goes to the certificate-update host; the answer takes the same path as a trade's.
  return ky::ServiceCall(aErrMsg, aErrDetail, kMsgSubmit, [&] {
    if (!aXMLDoc) ky::Raise("交易报文数据不能为空！");
    std::string answer;
    std::string error;
    if (SendCertRequest(aXMLDoc->GetXMLText(), answer, error) != 0)
      return Fail(aErrMsg, aErrDetail, "通讯出错！", error);
    return TakeAnswer(*aXMLDoc, answer, aStrQuery, aErrMsg, aErrDetail, aGrid, aGridOption, aProgress);
  });
}

// The answer table is discarded, as in the short KySubmitTrade.
int KySubmitCert(std::unique_ptr<TKyXMLDoc>& aXMLDoc, std::string& aErrMsg, std::string& aErrDetail) {
  return WithOwnQuery(aErrMsg, aErrDetail, [&](std::unique_ptr<TKyStrQuery>& aQuery) {
    return KySubmitCert(aXMLDoc, aQuery, aErrMsg, aErrDetail, nullptr, true, nullptr);
  });
}
