// The form-data loader on whatever a form-data file may hold: a trade's
// screen comes back from the bank's file service, entered on another
// machine, so its file is outside input. Every control class of the forms
// reads it; a load either succeeds or fails with its error text, and the
// file is gone afterwards in every case.
#include "KyFormDataTestForm.h"

#include "KyFormSet.h"
#include "KyGlobalVariable.h"
#include "KySysPath.h"

#include <QApplication>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// The program directory of this process, removed at exit.
std::string& ProgramDir() {
  static std::string dir;
  return dir;
}

kytest::FormDataTestForm* Form() {
  static kytest::FormDataTestForm* form = [] {
    static int argc = 1;
    static char name[] = "fuzz_FormData";
    static char* argv[] = {name, nullptr};
    qputenv("QT_QPA_PLATFORM", "offscreen");
    new QApplication(argc, argv);
    std::string pattern = (fs::temp_directory_path() / "ky_fuzz_formdata_XXXXXX").string();
    if (!::mkdtemp(pattern.data())) std::abort();
    ProgramDir() = pattern;
    std::atexit([] {
      std::error_code ec;
      fs::remove_all(ProgramDir(), ec);
    });
    gAppPath = pattern + "/";
    return new kytest::FormDataTestForm;
  }();
  return form;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* aData, std::size_t aSize) {
  kytest::FormDataTestForm* form = Form();
  const std::string file = KyGetTempPath() + "F1.xml";
  std::FILE* f = std::fopen(file.c_str(), "wb");
  if (!f) std::abort();
  if (aSize > 0 && std::fwrite(aData, 1, aSize, f) != aSize) std::abort();
  std::fclose(f);

  std::string error;
  const int rc = KyLoadFormDataFromXML(form, "F1", error, " edtBank | chkUrgent ");
  if ((rc == 0) != error.empty()) std::abort();
  if (fs::exists(file)) std::abort();
  return 0;
}
