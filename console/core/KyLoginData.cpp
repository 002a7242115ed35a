#include "KyLoginData.h"

#include "KyArchive.h"
#include "KyEnvelope.h"
#include "KyError.h"
#include "KyFileTransfer.h"
#include "KyLogApi.h"
#include "KyModuleLookup.h"
#include "KyShareUnit.h"
#include "KyStrQuery.h"
#include "KySysConfig.h"
#include "KySysParam.h"
#include "KySysPath.h"
#include "KyText.h"
#include "KyXMLDoc.h"

#include <exception>
#include <filesystem>

namespace fs = std::filesystem;

namespace ky {

namespace {

// One table of the user's data: its file (after the user code when
// aPerUser), the shared table it fills and the message of its failure.
struct TableStep {
  const char* File;
  bool PerUser;
  TKyStrQuery** Table;
  const char* Failure;
};

const TableStep kPubCodes{"dict", false, &gKyPubCodeQuery, "加载公共代码数据出错！错误原因：%s"};
const TableStep kUserTables[] = {
    {"trade_code", false, &gKyTradeCodeQuery, "加载交易码数据出错！错误原因：%s"},
    {"fun_rights", true, &gKyUserPopedomQuery, "加载用户权限数据出错！错误原因：%s"},
};
const TableStep kCorpTables[] = {
    {"corp_accno", true, &gKyCorpAccount, "加载企业账户数据出错！错误原因：%s"},
    {"corp_rel", true, &gKyCorpRelation, "加载企业关系数据出错！错误原因：%s"},
    {"cust_account", true, &gKyOftenAccount, "加载常用账户数据出错！错误原因：%s"},
    {"partner_account", true, &gKyPartnerAccount, "加载配对账户数据出错！错误原因：%s"},
    {"acc_rights", true, &gKyUserAuthAccount, "加载用户授权账户数据出错！错误原因：%s"},
    {"userasaccnolimit", true, &gKyUserAccountBook, "加载用户账簿数据出错！错误原因：%s"},
};
const TableStep kOtherBankTables[] = {
    {"ob_acnoinfo", true, &gKyCorpOtherBankAccount, "加载企业他行账户数据出错！错误原因：%s"},
    {"ob_useracnolimit", true, &gKyUserOtherBankAccount, "加载用户他行授权账户数据出错！错误原因：%s"},
};

void Step(const TLoginDataStep& aOnStep) {
  if (!aOnStep) return;
  try {
    aOnStep();
  } catch (...) {
    // The progress bar is a courtesy; the work goes on without it.
  }
}

void RemoveQuietly(const std::string& aPath) {
  std::error_code ec;
  fs::remove_all(aPath, ec);
}

TKySysConfig& Config() {
  if (!gKySysConfig) Raise("系统配置未加载！");
  return *gKySysConfig;
}

// The configured user code, which names the user's files: refused when it
// could name anything but a file directly in the temporary directory.
std::string CheckedUserCode() {
  const std::string user = Trim(Config().GetUserCode());
  if (!IsPlainFileName(user)) Raise(Format("用户代码【%s】无效！", user.c_str()));
  return user;
}

// Every member of the archive must have been a plain file directly in the
// directory: a sub-directory (a member with a path) or a link refuses the
// archive whole.
void CheckMembers(const std::string& aDir) {
  for (const fs::directory_entry& entry : fs::directory_iterator(aDir)) {
    if (!entry.is_symlink() && entry.is_regular_file()) continue;
    Raise(Format("压缩文件成员【%s】不是普通文件名！", entry.path().filename().string().c_str()));
  }
}

// Empties aStep's table and loads its file from aDir; false with the
// step's message on failure.
bool LoadTable(const TableStep& aStep, const std::string& aDir, const std::string& aUser, std::string& aErrDetail) {
  try {
    TKyStrQuery* table = *aStep.Table;
    if (!table) Raise("数据表未创建！");
    table->Clear();
    const std::string file = aDir + (aStep.PerUser ? aUser : std::string()) + aStep.File;
    if (table->LoadFromFile(file, 0, 0) != 0) Raise(Format("文件%s不存在！", file.c_str()));
    return true;
  } catch (const std::exception& e) {
    aErrDetail = Format(aStep.Failure, e.what());
    return false;
  }
}

bool OtherBankInUse() { return gKySysParam && gKySysParam->GetOtherBankEnabled() == 1; }

} // namespace

std::string UserDataDir(const std::string& aUserCode) {
  const std::string user = Trim(aUserCode);
  if (!IsPlainFileName(user)) return {};
  const std::string temp = KyGetTempPath();
  return temp.empty() ? std::string() : temp + user + ".data/";
}

void RemoveUserData(const std::string& aUserCode) {
  try {
    const std::string user = Trim(aUserCode.empty() && gKySysConfig ? gKySysConfig->GetUserCode() : aUserCode);
    if (!IsPlainFileName(user)) return;
    const std::string temp = KyGetTempPath();
    if (temp.empty()) return;
    RemoveQuietly(temp + user + ".tar.gz");
    RemoveQuietly(temp + user + ".tar");
    RemoveQuietly(temp + user + ".data");
  } catch (const std::exception&) {
    // Nothing more can be done; the next attempt removes them again.
  }
}

int DownloadUserData(std::string& aErrMsg, std::string& aErrDetail, const TLoginDataStep& aOnStep) {
  return ServiceCall(aErrMsg, aErrDetail, "下载系统数据出错！", [&] {
    Step(aOnStep);
    const std::string user = CheckedUserCode();
    const std::string temp = KyGetTempPath();
    if (temp.empty()) Raise("取临时文件目录出错！");
    RemoveUserData(user);
    const std::string archive = temp + user + ".tar.gz";
    const std::string tar = temp + user + ".tar";
    const std::string dir = UserDataDir(user);
    struct Cleanup {
      const std::string& Archive;
      const std::string& Tar;
      ~Cleanup() {
        RemoveQuietly(Archive);
        RemoveQuietly(Tar);
      }
    } cleanup{archive, tar};

    std::string error;
    if (KyRecvFile(KyGetRemotePath() + user + ".tar.gz", archive, error) != 0) {
      // The network may be what failed: the upgrade wizard checks it again.
      TKySysConfig& config = Config();
      config.SetNetworkCheckFlag(false);
      aErrMsg = "下载系统数据出错！";
      aErrDetail = Format("下载用户数据文件出错！错误原因：%s", error.c_str());
      std::string saveError;
      if (config.SaveToFile(saveError) != 0) aErrDetail += "\r\n保存系统参数配置出错！" + saveError;
      return -1;
    }
    Step(aOnStep);
    try {
      KyUnGZipFile(archive, temp);
      if (!KyCreateDirectory(dir)) Raise(Format("创建目录%s出错！", dir.c_str()));
      KyUnTarFile(tar, dir);
      CheckMembers(dir);
    } catch (const std::exception& e) {
      RemoveQuietly(dir);
      aErrMsg = "下载系统数据出错！";
      aErrDetail = "解压缩用户数据文件出错！\r\n文件名：" + archive + "\r\n" + e.what();
      return -1;
    }
    return 0;
  });
}

int UserDataStepCount() {
  if (IsBankConsole()) return 4;
  return OtherBankInUse() ? 12 : 10;
}

int LoadUserData(std::string& aErrMsg, std::string& aErrDetail, const TLoginDataStep& aOnStep) {
  return ServiceCall(aErrMsg, aErrDetail, "加载系统数据出错！", [&] {
    const std::string user = CheckedUserCode();
    const std::string dir = UserDataDir(user);
    if (dir.empty()) Raise("取临时文件目录出错！");
    auto load = [&](const TableStep& aStep) {
      Step(aOnStep);
      if (LoadTable(aStep, dir, user, aErrDetail)) return true;
      aErrMsg = "加载系统数据出错！";
      return false;
    };

    if (!load(kPubCodes)) return -1;
    Step(aOnStep);
    if (!gKySysParam) Raise("系统参数未创建！");
    gKySysParam->Refresh();
    KyWriteLog(ltSystem, "初始化系统参数成功");
    for (const TableStep& step : kUserTables)
      if (!load(step)) return -1;
    // The console kind after the parameters: they carry the bank's own
    // corporate code.
    if (IsBankConsole()) return 0;
    for (const TableStep& step : kCorpTables)
      if (!load(step)) return -1;
    if (!OtherBankInUse()) return 0;
    for (const TableStep& step : kOtherBankTables)
      if (!load(step)) return -1;
    return 0;
  });
}

int UserSignOff(std::string& aErrMsg, std::string& aErrDetail) {
  return ServiceCall(aErrMsg, aErrDetail, "交易提交出错！", [&] {
    std::unique_ptr<TKyXMLDoc> request;
    std::string error;
    if (KyInitXMLHead(request, error) != 0) {
      aErrMsg = "初始化报文头出错！";
      aErrDetail = error;
      return -1;
    }
    request->UpdateChildNodeText("head", "tr_code", "190002");
    if (KySubmitTrade(request, aErrMsg, aErrDetail) != 0) return -1;
    KyWriteLog(ltSystem, "用户签退成功");
    return 0;
  });
}

} // namespace ky
