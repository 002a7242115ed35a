// The user's data at login: the archive <UserCode>.tar.gz of the user's
// reference tables, fetched from the corporation's directory of the file
// service, unpacked into the temporary directory and loaded into the shared
// tables of the library (gKyPubCodeQuery ... gKyUserOtherBankAccount); and
// the sign-off that ends a session the server had accepted.
//
// The members of the archive are unpacked into a directory of their own below
// the temporary directory (Temp/<UserCode>.data/). A member whose name is not
// a plain file name (a directory, a path, a link) is refused: the archive is
// rejected whole and nothing of it is kept. RemoveUserData deletes the
// archive, the tar and every unpacked file of the user, loaded or not; the
// login calls it at the end of every attempt.
#pragma once

#include <functional>
#include <string>

namespace ky {

// Called at each step of the download and of the load, before it runs (the
// login dialog advances its bar by 3 on each call). May be empty.
using TLoginDataStep = std::function<void()>;

// KyGetTempPath() + aUserCode + ".data/": where the user's tables are
// unpacked. "" when aUserCode is not a plain file name.
std::string UserDataDir(const std::string& aUserCode);

// Download of the configured UserCode's archive: KyGetRemotePath() +
// UserCode + ".tar.gz" into the temporary directory with KyRecvFile, then
// gunzip and untar into UserDataDir; the ".tar.gz" and the ".tar" are deleted
// in every case, and the directory is emptied first. aOnStep is called at the
// start and after the transfer.
// 0, or -1 with aErrMsg "下载系统数据出错！" and aErrDetail:
//   "下载用户数据文件出错！错误原因：%s" (the transfer failed; the
//   configuration's NetworkCheckFlag is then cleared and saved), or
//   "解压缩用户数据文件出错！\r\n文件名：<local .tar.gz>" followed by the reason
//   (not an archive, a member that is not a plain file name), or
//   "用户代码【%s】无效！" (no user code, or one that is no plain file name).
int DownloadUserData(std::string& aErrMsg, std::string& aErrDetail, const TLoginDataStep& aOnStep = {});

// Loads the unpacked tables, each emptied first, in this order, aOnStep
// before each step:
//    1 "dict"                         gKyPubCodeQuery
//    2 TKySysParam::Refresh, log "初始化系统参数成功"
//    3 "trade_code"                   gKyTradeCodeQuery
//    4 UserCode + "fun_rights"        gKyUserPopedomQuery
//  on a corporate console (ky::IsBankConsole false, judged after step 2):
//    5 UserCode + "corp_accno"        gKyCorpAccount
//    6 UserCode + "corp_rel"          gKyCorpRelation
//    7 UserCode + "cust_account"      gKyOftenAccount
//    8 UserCode + "partner_account"   gKyPartnerAccount
//    9 UserCode + "acc_rights"        gKyUserAuthAccount
//   10 UserCode + "userasaccnolimit"  gKyUserAccountBook
//  and, when system parameter 207 is 1 (other-bank accounts in use):
//   11 UserCode + "ob_acnoinfo"       gKyCorpOtherBankAccount
//   12 UserCode + "ob_useracnolimit"  gKyUserOtherBankAccount
// The first failure ends the load: -1 with aErrMsg "加载系统数据出错！" and
// aErrDetail the step's message ("加载公共代码数据出错！错误原因：%s", ...); a
// missing file is such a failure. 0 when every step ran.
int LoadUserData(std::string& aErrMsg, std::string& aErrDetail, const TLoginDataStep& aOnStep = {});

// How many steps LoadUserData runs on this console with the current
// parameters (4, 10 or 12), for the progress bar.
int UserDataStepCount();

// Deletes Temp/<UserCode>.tar.gz, Temp/<UserCode>.tar and UserDataDir with all
// it holds, for the configured UserCode (or aUserCode when given). Never fails
// loudly: what cannot be deleted stays.
void RemoveUserData(const std::string& aUserCode = "");

// The sign-off of an accepted user: a fresh head with tr_code "190002" and no
// body, short KySubmitTrade; "用户签退成功" is logged. 0, or -1 with the
// submission's message and detail ("初始化报文头出错！" when the head could
// not be made).
int UserSignOff(std::string& aErrMsg, std::string& aErrDetail);

} // namespace ky
