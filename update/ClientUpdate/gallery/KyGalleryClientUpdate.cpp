// The upgrade wizard's pages as a clerk sees them: the ready page, the file
// list in the middle of a download (rows done, failed, working and waiting,
// the progress bar), and the three panels of the complete page. Shown as a
// window, or, with "--shots <dir>", grabbed into <dir>/client_update_*.png.
#include "ClientUpdate.h"
#include "KyClientUpdateSteps.h"
#include "KyGlobalVariable.h"
#include "UpdateComplete.h"
#include "UpdateFile.h"

#include <QApplication>
#include <QDir>
#include <QPlainTextEdit>
#include <QTemporaryDir>

#include <cstdio>

namespace {

// Seven files with backslash paths and sizes in KB. They range from a few KB to over ten thousand,
// so the list shows both short sizes and thousands separators.
TFileInfoList SampleList() {
  const struct {
    const char* Name;
    const char* Path;
    long double Size;
  } files[] = {{"KyAutoUpdate", "\\", 812.4L},      {"libKyPublic.so", "\\", 14523.75L},
               {"KyFundOnLine.so", "\\", 2210.5L},  {"KyUserEncrypt.so", "\\Plugin\\", 96.0L},
               {"KyFormSet.xml", "\\Config\\", 3.2L}, {"Vela", "\\", 6120.0L},
               {"BankLogo.ico", "\\Res\\", 12.8L}};
  TFileInfoList list;
  for (const auto& f : files) {
    TFileInfo info;
    info.FileName = f.Name;
    info.FilePath = f.Path;
    info.FileSize = f.Size;
    info.FileVersion = "2.1.0";
    list.push_back(info);
  }
  return list;
}

// Pending layout and paint events are processed first so the grab shows the page as it was just
// set up; the saved path is printed for the caller.
void Grab(TfrmClientUpdate& aForm, const QString& aDir, const char* aName) {
  QApplication::processEvents();
  const QString file = aDir + "/client_update_" + QLatin1String(aName) + ".png";
  aForm.grab().save(file);
  std::printf("%s\n", qPrintable(file));
}

} // namespace

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  // Paths built from gAppPath point into this temporary directory, which is deleted when home goes
  // out of scope at the end of main.
  QTemporaryDir home;
  gAppPath = home.path().toStdString() + "/";
  ky::TClientUpdateState& s = ky::gClientUpdate;
  s.LocalVersion = "2.0.9";
  s.LocalReleaseDate = "2026-11-02 09:30:00";
  s.ServerVersion = "2.1.0";
  s.ServerReleaseDate = "2026-12-01 09:00:00";
  s.UpdateList = SampleList();

  auto* form = new TfrmClientUpdate;
  form->show();
  const QStringList args = app.arguments();
  // indexOf gives -1 when the option is absent; index 0 is the program itself, and a directory
  // argument must follow.
  const int shots = int(args.indexOf(QStringLiteral("--shots")));
  if (shots > 0 && shots + 1 < args.size()) {
    const QString dir = args[shots + 1];
    QDir().mkpath(dir);
    Grab(*form, dir, "ready");

    form->ShowPage(1);
    Grab(*form, dir, "file_list");
    // Busy mode shows the buttons as they are during a download. The first four rows get the
    // states listed and the others keep the ones they were shown with.
    form->SetBusy(true);
    form->SetCurrState(1);
    const ky::TFileState states[] = {ky::fsDone, ky::fsDone, ky::fsError, ky::fsWorking};
    for (int row = 0; row < 4; ++row) form->FileState(row, states[row]);
    form->Status("正在下载KyUserEncrypt.so...");
    form->Progress(62, 100);
    Grab(*form, dir, "downloading");
    form->SetBusy(false);

    const struct {
      int Result;
      const char* Name;
    } panels[] = {{ky::urAlreadyLast, "already_last"}, {ky::urFailed, "failed"}, {ky::urUpdated, "complete"}};
    for (const auto& panel : panels) {
      // Each panel is chosen from s.Result when page 2 is shown. The errors are cleared every
      // time, so only the failed panel lists any.
      s.Result = panel.Result;
      s.Errors.clear();
      if (panel.Result == ky::urFailed) {
        s.Errors = {"KyFundOnLine.so下载错误",
                    "KyUserEncrypt.so校验码不一致, 远程校验码: 3F2A9C0D4E5B6A7182930A1B2C3D4E5F60718293, "
                    "本地校验码: 0C1D2E3F405162738495A6B7C8D9EAFB0C1D2E3F"};
      }
      form->ShowPage(2);
      Grab(*form, dir, panel.Name);
    }
    form->EndProgram();
    delete form;
    return 0;
  }
  const int rc = app.exec();
  delete form;
  return rc;
}
