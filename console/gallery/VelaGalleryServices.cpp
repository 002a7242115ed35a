// The control center's own dialogs for the console gallery: the lock
// dialog, the task reminder and the About box, on the installation the
// gallery has loaded last.
#include "About.h"
#include "KyPassEdit.h"
#include "KyShareUnit.h"
#include "KySysConfig.h"
#include "ShowTask.h"
#include "UserLock.h"

#include <QApplication>
#include <QString>
#include <QWidget>

#include <cstdio>
#include <filesystem>

namespace {

void SaveShot(QWidget& aWindow, const QString& aDir, const char* aName) {
  aWindow.show();
  QApplication::processEvents();
  const QString file = aDir + "/" + QString::fromLatin1(aName) + ".png";
  aWindow.grab().save(file);
  std::printf("%s\n", qPrintable(file));
}

} // namespace

void ServiceDialogShots(const QString& aDir, const std::filesystem::path& aRoot) {
  (void)aRoot; // the dialogs need no installation of their own
  if (!gKySysConfig) return;
  if (gKySysConfig->GetUserName().empty()) gKySysConfig->SetUserName("张录入");
  {
    TfrmUserLock dialog;
    dialog.show();
    dialog.edtPassword->SetPassWord("Abcd1234");
    SaveShot(dialog, aDir, "userlock");
  }
  {
    TfrmShowTask dialog({"尊敬的客户：本月代发工资业务请于25日前提交，逾期将顺延至下一工作日处理。", "586080"},
                        TfrmShowTask::kTaskQuery);
    SaveShot(dialog, aDir, "showtask");
  }
  {
    // The box as a bank's installation shows it: the gallery's installations
    // name no bank, so one is named here (in memory only).
    const std::string cnName = gKySysConfig->GetRegBankCnName(), enName = gKySysConfig->GetRegBankEnName();
    if (cnName.empty()) gKySysConfig->SetRegBankCnName("示范银行");
    if (enName.empty()) gKySysConfig->SetRegBankEnName("Demonstration Bank");
    TfrmAbout dialog;
    SaveShot(dialog, aDir, "about");
    gKySysConfig->SetRegBankCnName(cnName);
    gKySysConfig->SetRegBankEnName(enName);
  }
}
