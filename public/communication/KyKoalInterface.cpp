/*
 * Implements the Koal channel, which gets each request signed by a remote signing server, sends it
 * over a plain socket and checks answers with OpenSSL against a configured root certificate file.
 * Koal_ServerSign builds the server's XML request, reads the unframed answer up to its closing tag
 * and passes it to ParseKoalSignAnswer. SignOutcome then turns the code and the signature into the
 * channel's result. VerifyWithRoot loads the root certificates and decodes the Base64 CMS
 * signature. It checks a detached signature against a given source, or returns the content an
 * attached one carries. Both file transfers share one plain-socket routine that reports progress
 * through the channel's handler.
 */
#include "KyKoalInterface.h"

#include "KyEncoding.h"
#include "KyError.h"
#include "KyOpenSslText.h"
#include "KyShareUnit.h"
#include "KySocket.h"
#include "KySysConfig.h"
#include "KyText.h"
#include "KyXMLDoc.h"

#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <exception>
#include <memory>

namespace {

constexpr const char* kAttachWords = "Attach签名";
constexpr const char* kDetachWords = "Detach签名";
// The signing server's answer is a small XML message; anything larger is
// not one of its answers.
constexpr std::size_t kMaxServerAnswer = 1024 * 1024;
constexpr const char* kMsgEnd = "</msg>";

using CmsPtr = std::unique_ptr<CMS_ContentInfo, decltype(&CMS_ContentInfo_free)>;
using BioPtr = std::unique_ptr<BIO, decltype(&BIO_free)>;
using StorePtr = std::unique_ptr<X509_STORE, decltype(&X509_STORE_free)>;

// Drops spaces, line breaks and every other byte up to 0x20 first, then requires a nonempty
// multiple of four characters.
bool Unbase64(const std::string& aText, std::string& aOut) {
  std::string clean;
  for (const char c : aText)
    if (static_cast<unsigned char>(c) > 0x20) clean += c;
  if (clean.empty() || clean.size() % 4 != 0) return false;
  // EVP_DecodeBlock writes three bytes for every four characters, and counts padding as zero
  // bytes.
  aOut.assign(clean.size() / 4 * 3, '\0');
  const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(aOut.data()),
                                reinterpret_cast<const unsigned char*>(clean.data()), static_cast<int>(clean.size()));
  if (n < 0) return false;
  std::size_t size = static_cast<std::size_t>(n);
  // Each trailing '=' removes one of those zero bytes: an 8-character text ending in "==" decodes
  // to 6 bytes and keeps 4.
  for (std::size_t i = clean.size(); i > 0 && clean[i - 1] == '='; --i) --size;
  aOut.resize(size);
  return true;
}

} // namespace

namespace ky {

std::string KoalServerErrorText(int aCode) {
  switch (aCode) {
  case -6810: return "请求格式错误";
  case -6811: return "Attach签名错误";
  case -6813: return "Detach签名错误";
  default: return "未知错误";
  }
}

// origin_data_len carries the byte length of aSource, which is inserted as it is.
std::string KoalSignRequest(const std::string& aMessageId, const std::string& aSource) {
  return "<?xml version=\"1.0\" encoding=\"gb2312\"?><msg>  <msg_head>    <msg_type>0</msg_type>    <msg_id>" +
         aMessageId +
         "</msg_id>    <msg_sn>0</msg_sn>    <version>1</version>  </msg_head>  <msg_body>    <origin_data_len>" +
         std::to_string(aSource.size()) + "</origin_data_len>    <origin_data>" + aSource +
         "</origin_data>  </msg_body></msg>";
}

int ParseKoalSignAnswer(const std::string& aAnswer, std::string& aSignature, int& aErrorNo, std::string& aReason) {
  aSignature.clear();
  aErrorNo = 0;
  aReason.clear();
  try {
    // The answer is converted from GB18030 before parsing; a document without a root node is a
    // format error and returns -1.
    TKyXMLDoc doc(ky::FromGB18030(aAnswer));
    if (!doc.RootNode()) ky::Raise("应答报文格式错误");
    const std::string error = ky::Trim(doc.GetChildNodeText("msg_body", "error_no"));
    if (!error.empty()) {
      // A code that is no number is still the server's refusal.
      aErrorNo = ky::ParseInteger(error).value_or(-1);
      // A server that answers "no error" and no signature has given none.
      if (aErrorNo != 0) return 1;
    }
    // With no error_no, or with 0, the signature is whatever signed_data holds, possibly empty;
    // SignOutcome rejects an empty one.
    aSignature = ky::Trim(doc.GetChildNodeText("msg_body", "signed_data"));
    return 0;
  } catch (const std::exception& e) {
    aSignature.clear();
    aReason = ky::Format("签名服务应答报文格式错误: %s", e.what());
    return -1;
  }
}

} // namespace ky

TKyKoal::TKyKoal() : TKyBiSafe("Koal", false) {}

// ---------------------------------------------------------------------------
// The signing server

int TKyKoal::Koal_ServerSign(const std::string& aSource, bool aDetached, std::string& aSignature,
                             std::string& aErrMsg) {
  aSignature.clear();
  aErrMsg.clear();
  const char* words = aDetached ? kDetachWords : kAttachWords;
  auto commFailed = [&](const std::string& aReason) {
    aErrMsg = ky::Format("与签名服务通讯出错，错误原因：%s", aReason.c_str());
    return -1;
  };
  try {
    TKyClientSocket socket;
    socket.SetHost(GetSignHost());
    // A negative configured port is sent as 0.
    socket.SetPort(static_cast<std::uint32_t>(GetSignPort() < 0 ? 0 : GetSignPort()));
    std::string msg, detail;
    // The socket's detail text is preferred when it gives one.
    if (socket.Initialize(msg, detail) != 0) return commFailed(detail.empty() ? msg : detail);
    socket.SetTimeout(GetTimeout());
    const std::string request = ky::KoalSignRequest(aDetached ? "1005" : "1040", aSource);
    std::string answer;
    int rc = socket.SendBuf(request.data(), static_cast<std::int64_t>(request.size()), msg);
    if (rc == 0) {
      // The server's answer is not framed: it ends with its closing tag.
      char c = 0;
      // Reads one byte per call until the last six bytes are "</msg>"; a peer that closes early
      // ends the loop with RecvBuf's error.
      while (rc == 0) {
        rc = socket.RecvBuf(&c, 1, msg);
        if (rc != 0) break;
        answer += c;
        if (answer.size() >= 6 && answer.compare(answer.size() - 6, 6, kMsgEnd) == 0) break;
        // Past 1 MiB without the closing tag the loop ends with -1 rather than growing without
        // limit.
        if (answer.size() > kMaxServerAnswer) {
          msg = "签名服务应答报文过长";
          rc = -1;
        }
      }
    }
    std::string closeMsg, closeDetail;
    // The socket is closed before any result is judged, and errors from closing it are not
    // reported.
    socket.Finalize(closeMsg, closeDetail);
    if (rc != 0) return commFailed(msg);
    KyWriteLog(ltSecurity, "签名服务应答报文", ky::FromGB18030(answer));

    int errorNo = 0;
    std::string reason;
    // A parser result of -1 means the text was no answer and is reported as a communication error.
    // A result of 1 carries the server's code into SignOutcome, where any code other than 0 fails.
    const int parsed = ky::ParseKoalSignAnswer(answer, aSignature, errorNo, reason);
    if (parsed < 0) return commFailed(reason);
    return SignOutcome(errorNo, ky::KoalServerErrorText(errorNo), words, aSignature, aErrMsg);
  } catch (const std::exception& e) {
    aSignature.clear();
    aErrMsg = ky::VendorCallRaised(words, e);
    return -1;
  }
}

int TKyKoal::SignOutcome(int aCode, const std::string& aCodeText, const char* aWords, std::string& aSignature,
                         std::string& aErrMsg) {
  // A failing code always clears the signature, so the caller keeps no text from a refused call;
  // aWords is used only in the empty-signature message.
  if (aCode != 0) {
    aSignature.clear();
    aErrMsg = ky::VendorCallFailed("签名", aCode, aCodeText);
    return -1;
  }
  if (aSignature.empty()) {
    aErrMsg = ky::Format("%s出错, 详细信息: 签名数据为空", aWords);
    return -1;
  }
  return 0;
}

int TKyKoal::AttachSign(const std::string& aSource, std::string& aSignature, std::string& aErrMsg) {
  return Koal_ServerSign(aSource, false, aSignature, aErrMsg);
}

int TKyKoal::DetachSign(const std::string& aSource, std::string& aSignature, std::string& aErrMsg) {
  return Koal_ServerSign(aSource, true, aSignature, aErrMsg);
}

// ---------------------------------------------------------------------------
// Answers

int TKyKoal::VerifyWithRoot(const char* aWords, const std::string& aSignature, const std::string* aSource,
                            std::string& aContent, std::string& aErrMsg) {
  aContent.clear();
  aErrMsg.clear();
  // fail clears OpenSSL's error queue after its reason text has been built, so later calls see no
  // stale errors.
  auto fail = [&](const std::string& aReason) {
    ERR_clear_error();
    aErrMsg = ky::Format("%s出错, 返回值: %d, 详细信息: %s", aWords, -1, aReason.c_str());
    return -1;
  };
  try {
    const std::string root = GetRootCertFile();
    // Without a configured root certificate no signature is accepted.
    if (root.empty()) return fail("未配置根证书, 无法验证签名");
    StorePtr store(X509_STORE_new(), X509_STORE_free);
    {
      BioPtr in(BIO_new_file(root.c_str(), "rb"), BIO_free);
      if (!in) return fail(ky::Format("根证书文件不存在, 文件名: %s", root.c_str()));
      int count = 0;
      // Every PEM certificate in the file is added, so one file can hold several roots; the store
      // takes its own reference, so each copy read here is freed.
      while (X509* cert = PEM_read_bio_X509(in.get(), nullptr, nullptr, nullptr)) {
        X509_STORE_add_cert(store.get(), cert);
        X509_free(cert);
        ++count;
      }
      ERR_clear_error(); // the end of the file reads as an error
      // A file with no PEM certificate in it is rejected.
      if (count == 0) return fail(ky::Format("根证书文件格式错误, 文件名: %s", root.c_str()));
    }
    std::string der;
    if (!Unbase64(aSignature, der)) return fail("签名数据不是Base64编码");
    const unsigned char* p = reinterpret_cast<const unsigned char*>(der.data());
    CmsPtr cms(d2i_CMS_ContentInfo(nullptr, &p, static_cast<long>(der.size())), CMS_ContentInfo_free);
    if (!cms) return fail("签名数据不是PKCS7签名");
    const bool detached = CMS_is_detached(cms.get()) == 1;
    // The signature's form must match the call: a detached signature needs aSource, and an
    // attached one must come without it.
    if (detached != (aSource != nullptr)) return fail(detached ? "签名不含原文" : "签名含有原文, 不是分离签名");
    // For an attached signature the content BIO stays null, and CMS_verify reads the content
    // embedded in the signature.
    BioPtr content(aSource ? BIO_new_mem_buf(aSource->data(), static_cast<int>(aSource->size())) : nullptr, BIO_free);
    BioPtr out(BIO_new(BIO_s_mem()), BIO_free);
    // No extra certificates are supplied, so the signer's certificate must come from the signature
    // itself; CMS_BINARY keeps line endings in the content unchanged.
    if (CMS_verify(cms.get(), nullptr, store.get(), content.get(), out.get(), CMS_BINARY) != 1)
      return fail("签名无效或签名证书不受信任: " + ky::OpenSslErrorText());
    char* data = nullptr;
    const long n = BIO_get_mem_data(out.get(), &data);
    // out holds the verified content, which for a detached signature is the given source.
    aContent.assign(data, static_cast<std::size_t>(n));
  } catch (const std::exception& e) {
    aContent.clear();
    aErrMsg = ky::VendorCallRaised(aWords, e);
    return -1;
  }
  return 0;
}

// The plain Koal channel never accepts an attached answer.
int TKyKoal::AttachSignVerify(const std::string&, std::string& aSource, std::string& aErrMsg) {
  aSource.clear();
  aErrMsg = "安全接口不支持签名验证";
  return -1;
}

int TKyKoal::DetachSignVerify(const std::string& aSignature, const std::string& aSource, std::string& aErrMsg) {
  std::string ignored;
  const int rc = VerifyWithRoot("Detach签名验证", aSignature, &aSource, ignored, aErrMsg);
  // Both outcomes are logged, with the signature as the detail.
  KyWriteLog(ltSecurity, rc == 0 ? "Detach签名验证成功" : aErrMsg, aSignature);
  return rc;
}

// ---------------------------------------------------------------------------
// The exchanges, over the plain socket

int TKyKoal::SendAndRecv(const std::string& aHost, int aPort, const std::string& aRequest, std::string& aAnswer,
                         std::string& aErrMsg) {
  aAnswer.clear();
  aErrMsg.clear();
  try {
    std::string signedText;
    // The request is signed before any connection is made, so a signing failure never opens a
    // socket.
    if (SignRequest(aRequest, signedText, aErrMsg) != 0) return -1;
    TKyClientSocket socket;
    socket.SetHost(aHost);
    socket.SetPort(static_cast<std::uint32_t>(aPort < 0 ? 0 : aPort));
    std::string msg, detail, answer;
    int rc = socket.Initialize(msg, detail);
    if (rc != 0)
      aErrMsg = msg + "\r\n" + detail;
    else
      rc = socket.SendAndRecv(signedText, answer, aErrMsg);
    // A close error counts only when the exchange itself succeeded, so the first error's message
    // is the one kept.
    if (socket.Finalize(msg, detail) != 0 && rc == 0) {
      aErrMsg = msg + "\r\n" + detail;
      rc = -1;
    }
    if (rc != 0) {
      KyWriteLog(ltSecurity, aErrMsg, "");
      return -1;
    }
    std::string verified;
    // The answer reaches the caller only once it has verified; on failure aAnswer stays empty.
    if (VerifyAnswer(answer, verified, aErrMsg) != 0) return -1;
    aAnswer = verified;
  } catch (const std::exception& e) {
    aAnswer.clear();
    aErrMsg = ky::ReceiveErrorText(e.what());
    return -1;
  }
  return 0;
}

namespace {

// Shared by SendFile and RecvFile: aUpload picks both the socket call and the message format
// ServiceCall uses for errors.
int PlainTransfer(TKySecurity& aChannel, bool aUpload, const std::string& aHost, int aPort,
                  const std::string& aRemoteFile, const std::string& aLocalFile, std::string& aErrMsg) {
  return ky::ServiceCall(aErrMsg, aUpload ? "上传文件出错, 错误原因: %s" : "下载文件出错, 错误原因: %s", [&] {
    TKyClientSocket socket;
    socket.SetHost(aHost);
    socket.SetPort(static_cast<std::uint32_t>(aPort < 0 ? 0 : aPort));
    // The channel's progress handler goes to the socket, so a transfer reports its progress
    // through it.
    socket.SetOnFileProcess(aChannel.GetOnFileProcess());
    std::string msg, detail;
    int rc = socket.Initialize(msg, detail);
    if (rc != 0)
      aErrMsg = msg + "\r\n" + detail;
    else
      rc = aUpload ? socket.SendFile(aRemoteFile, aLocalFile, aErrMsg) : socket.RecvFile(aRemoteFile, aLocalFile, aErrMsg);
    // As in SendAndRecv, a close error counts only when the transfer itself succeeded.
    if (socket.Finalize(msg, detail) != 0 && rc == 0) {
      aErrMsg = msg + "\r\n" + detail;
      rc = -1;
    }
    // Any nonzero socket result becomes -1.
    return rc == 0 ? 0 : -1;
  });
}

} // namespace

int TKyKoal::SendFile(const std::string& aHost, int aPort, const std::string& aRemoteFile,
                      const std::string& aLocalFile, std::string& aErrMsg) {
  return PlainTransfer(*this, true, aHost, aPort, aRemoteFile, aLocalFile, aErrMsg);
}

int TKyKoal::RecvFile(const std::string& aHost, int aPort, const std::string& aRemoteFile,
                      const std::string& aLocalFile, std::string& aErrMsg) {
  return PlainTransfer(*this, false, aHost, aPort, aRemoteFile, aLocalFile, aErrMsg);
}
