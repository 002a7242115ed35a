/*
 * Renders a prepared report to PDF through QPdfWriter. The writer's output goes through
 * TAtomicDevice into a ky::AtomicFile. That file is committed only after painting finished and no
 * write failed. The device turns the file's ky::Error into a -1 write result and keeps the
 * message, which is raised once the writer is done.
 */
#include "KyReportPdf.h"

#include "KyAtomicFile.h"
#include "KyError.h"
#include "KyReportPainter.h"

#include <QIODevice>
#include <QPdfWriter>

#include <optional>

namespace {

// QPdfWriter writes front to back: a sequential device over the atomic file.
class TAtomicDevice : public QIODevice {
public:
  explicit TAtomicDevice(ky::AtomicFile& aFile) : FFile(aFile) {}
  bool isSequential() const override { return true; }
  std::optional<std::string> Error;

protected:
  qint64 readData(char*, qint64) override { return -1; }
  // A failed write reports -1 to Qt and records the reason only if none is recorded yet, so later
  // failures do not replace the first one.
  qint64 writeData(const char* aData, qint64 aSize) override {
    try {
      FFile.Write(aData, size_t(aSize));
      return aSize;
    } catch (const ky::Error& e) {
      if (!Error) Error = e.what();
      return -1;
    }
  }

private:
  ky::AtomicFile& FFile;
};

// PDF resolution: fine enough for frame lines and pictures.
constexpr int kPdfDpi = 600;

} // namespace

bool KyWritePreparedReportPdf(const TKyPreparedReport& aReport, const QString& aFileName,
                              const TKyReportProgress& aProgress, const QString& aTitle) {
  // An empty report is refused before the atomic file is opened.
  if (aReport.Pages.empty()) ky::Raise("报表没有页面！");
  ky::AtomicFile file(aFileName.toStdString(), ky::NonRegularTarget::WriteThrough);
  TAtomicDevice device(file);
  device.open(QIODevice::WriteOnly);
  {
    // The writer lives in its own scope so it is destroyed, with all its output passed through
    // writeData, before the device is closed and its Error read.
    QPdfWriter writer(&device);
    writer.setResolution(kPdfDpi);
    writer.setCreator(QStringLiteral("Vela"));
    if (!aTitle.isEmpty()) writer.setTitle(aTitle);
    // On cancel the function returns before Commit.
    if (!KyPaintPreparedReport(aReport, writer, aProgress)) return false;
  }
  device.close();
  if (device.Error)
    ky::Raise(ky::Format("写入PDF文件【%s】出错！错误原因：%s", aFileName.toStdString().c_str(), device.Error->c_str()));
  file.Commit();
  return true;
}
