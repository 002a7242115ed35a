/*
 * Writes a prepared report to one of ten formats. KyExportPreparedReport picks a path by format:
 * the PDF writer, a picture per page (BMP, JPEG, GIF), one multi-page TIFF, or a table writer that
 * rebuilds rows and columns from the texts' positions. The picture, TIFF and table paths work page
 * by page and call the progress callback before each page; a false answer returns false before
 * anything is committed. Their finished bytes go into TExportFiles, which writes every atomic file
 * first and commits them together only at the end. Any ky::Error raised inside the switch is
 * raised again under a general export message.
 */
#include "KyReportExport.h"

#include "KyAtomicFile.h"
#include "KyError.h"
#include "KyReportExportTable.h"
#include "KyReportPainter.h"
#include "KyReportPdf.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImageWriter>
#include <QTemporaryDir>

#include <gif_lib.h>
#include <tiffio.h>

#include <memory>

namespace {

using ky::Format;
using ky::Raise;

// The files of one export, each in its temporary file until all of them are
// complete.
class TExportFiles {
public:
  // The data is written into the atomic file at once. The file stays pending here, uncommitted,
  // until Commit runs, so a failure on a later page never commits the earlier pages' files.
  void Add(const QString& aFileName, const QByteArray& aData) {
    auto file = std::make_unique<ky::AtomicFile>(aFileName.toStdString(), ky::NonRegularTarget::WriteThrough);
    file->Write(aData.constData(), size_t(aData.size()));
    FFiles.push_back(std::move(file));
  }
  // Commits in the order the files were added. Call it only after every file of the export has
  // been added.
  void Commit() {
    for (auto& file : FFiles) file->Commit();
  }

private:
  // The vector holds pointers, so it can grow without moving the AtomicFile objects themselves.
  std::vector<std::unique_ptr<ky::AtomicFile>> FFiles;
};

// With no callback the export goes on. The callback gets the page number 1-based: page index 0 is
// reported as 1.
bool Proceed(const TKyReportProgress& aProgress, int aPage) { return !aProgress || aProgress(aPage + 1); }

// A page as a picture of 96 pixels per inch, on white.
QImage PageImage(const TKyPreparedReport& aReport, int aPage, QImage::Format aFormat) {
  // A null image means the page could not be rendered. The message names the page 1-based.
  const QImage image = KyRenderPreparedPage(aReport, aPage, 1.0);
  if (image.isNull()) Raise(Format("报表第 %d 页太大，无法生成图片！", aPage + 1));
  // GIF and TIFF read three bytes per pixel straight from the scan lines, so they ask for RGB888.
  // The Qt writers take RGB32.
  return image.convertToFormat(aFormat);
}

// Encodes into an in-memory buffer. Only JPEG gets quality 90; BMP keeps the writer's default. A
// failed write raises with the writer's error string.
QByteArray QtImageBytes(const QImage& aImage, const char* aFormat) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, aFormat);
  if (qstrcmp(aFormat, "JPEG") == 0) writer.setQuality(90);
  if (!writer.write(aImage)) Raise(Format("生成图片出错！错误原因：%s", writer.errorString().toStdString().c_str()));
  return bytes;
}

// GIF: the page quantized to 256 colours (giflib's median cut), one image.
QByteArray GifBytes(const QImage& aImage) {
  const int width = aImage.width(), height = aImage.height();
  // A GIF stores its width and height in 16-bit fields, so neither may exceed 65535.
  if (width > 65535 || height > 65535) Raise("报表页面太大，无法生成GIF图片！");
  // The product is taken in size_t so that large pages such as 65535 by 65535 do not overflow int.
  const size_t pixels = size_t(width) * size_t(height);
  // The giflib quantizer takes separate red, green and blue planes and fills one palette index per
  // pixel into indexes.
  std::vector<GifByteType> red(pixels), green(pixels), blue(pixels), indexes(pixels);
  for (int y = 0; y < height; ++y) {
    const uchar* line = aImage.constScanLine(y); // RGB888
    for (int x = 0; x < width; ++x) {
      const size_t at = size_t(y) * size_t(width) + size_t(x);
      red[at] = line[3 * x];
      green[at] = line[3 * x + 1];
      blue[at] = line[3 * x + 2];
    }
  }
  // The zero-filled colours array and GifMakeMapObject(256, ...) always give a palette of 256
  // entries.
  int colorCount = 256;
  GifColorType colors[256] = {};
  if (GifQuantizeBuffer(unsigned(width), unsigned(height), &colorCount, red.data(), green.data(), blue.data(),
                        indexes.data(), colors) == GIF_ERROR)
    Raise("生成GIF图片调色板出错！");
  // The map is freed through the unique_ptr on every exit, including the Raise calls below.
  std::unique_ptr<ColorMapObject, decltype(&GifFreeMapObject)> map(GifMakeMapObject(256, colors), GifFreeMapObject);
  if (!map) Raise("生成GIF图片调色板出错！");

  QByteArray bytes;
  // The captureless lambda converts to giflib's output function pointer. It appends to the
  // QByteArray passed to EGifOpen as user data. Returning aSize reports every byte as taken.
  auto write = [](GifFileType* aGif, const GifByteType* aData, int aSize) {
    static_cast<QByteArray*>(aGif->UserData)->append(reinterpret_cast<const char*>(aData), aSize);
    return aSize;
  };
  int error = 0;
  GifFileType* gif = EGifOpen(&bytes, write, &error);
  if (!gif) Raise(Format("生成GIF图片出错！错误原因：%s", GifErrorString(error)));
  // The screen and the single image both cover the whole page from the origin. The screen uses
  // 8-bit colour resolution, background index 0 and the global palette. No local map is passed, so
  // the image uses the global palette.
  bool ok = EGifPutScreenDesc(gif, width, height, 8, 0, map.get()) != GIF_ERROR &&
            EGifPutImageDesc(gif, 0, 0, width, height, false, nullptr) != GIF_ERROR;
  // One row of palette indexes per line, stopping at the first failing line.
  for (int y = 0; ok && y < height; ++y)
    ok = EGifPutLine(gif, indexes.data() + size_t(y) * size_t(width), width) != GIF_ERROR;
  // Saves the failing step's error now, because EGifCloseFile frees gif.
  if (!ok) error = gif->Error;
  int closeError = 0;
  // The file is closed whether or not the writing succeeded. The close error replaces the saved
  // one only when everything before it succeeded, so the first failure is the one reported.
  if (EGifCloseFile(gif, &closeError) == GIF_ERROR && ok) {
    ok = false;
    error = closeError;
  }
  if (!ok) Raise(Format("生成GIF图片出错！错误原因：%s", GifErrorString(error)));
  return bytes;
}

// BMP, JPEG, GIF: a file per page.
bool ExportPictures(const TKyPreparedReport& aReport, TKyReportExportFormat aFormat, const QString& aFileName,
                    const TKyReportProgress& aProgress) {
  TExportFiles files;
  const int count = int(aReport.Pages.size());
  for (int p = 0; p < count; ++p) {
    if (!Proceed(aProgress, p)) return false;
    // The pixel format is chosen per format, as PageImage explains.
    const QImage image = PageImage(aReport, p, aFormat == refGIF ? QImage::Format_RGB888 : QImage::Format_RGB32);
    const QByteArray bytes = aFormat == refGIF ? GifBytes(image) : QtImageBytes(image, aFormat == refBMP ? "BMP" : "JPEG");
    // Page 1 keeps the name. With three pages, "a.gif" gives "a.gif", "a_2.gif" and "a_3.gif".
    files.Add(KyReportExportPageFileName(aFileName, p + 1, count), bytes);
  }
  // Reached only after every page has been rendered and encoded.
  files.Commit();
  return true;
}

// TIFF: every page a directory of one file (RGB, deflate, 96 pixels per
// inch), written by libtiff into a scratch directory.
bool ExportTiff(const TKyPreparedReport& aReport, const QString& aFileName, const TKyReportProgress& aProgress) {
  // libtiff writes to a real file path. The file goes into a scratch directory that QTemporaryDir
  // removes when this function ends, and its bytes are then read back so the target is written
  // through TExportFiles like the other formats.
  QTemporaryDir scratch;
  if (!scratch.isValid()) Raise(Format("创建临时目录出错！错误原因：%s", scratch.errorString().toStdString().c_str()));
  const QString scratchFile = scratch.filePath(QStringLiteral("report.tif"));
  // TIFFClose is the deleter, so the file is closed on every exit, including Raise.
  std::unique_ptr<TIFF, decltype(&TIFFClose)> tiff(TIFFOpen(QFile::encodeName(scratchFile).constData(), "w"), TIFFClose);
  if (!tiff) Raise("创建TIFF图片出错！");
  const int count = int(aReport.Pages.size());
  for (int p = 0; p < count; ++p) {
    if (!Proceed(aProgress, p)) return false;
    const QImage image = PageImage(aReport, p, QImage::Format_RGB888);
    TIFF* t = tiff.get();
    // Every tag is set again for each page because each TIFFWriteDirectory starts a new directory.
    // The page number is given 0-based, together with the page count.
    TIFFSetField(t, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
    TIFFSetField(t, TIFFTAG_PAGENUMBER, uint16_t(p), uint16_t(count));
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, uint32_t(image.width()));
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, uint32_t(image.height()));
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, uint16_t(8));
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, uint16_t(3));
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
    // Passing 0 lets libtiff choose the number of rows per strip.
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(t, 0));
    TIFFSetField(t, TIFFTAG_XRESOLUTION, 96.0f);
    TIFFSetField(t, TIFFTAG_YRESOLUTION, 96.0f);
    TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    // Rows are written in order. The const_cast is needed only because TIFFWriteScanline takes a
    // non-const buffer.
    for (int y = 0; y < image.height(); ++y)
      if (TIFFWriteScanline(t, const_cast<uchar*>(image.constScanLine(y)), uint32_t(y), 0) < 0)
        Raise(Format("写入TIFF图片第 %d 页出错！", p + 1));
    if (!TIFFWriteDirectory(t)) Raise(Format("写入TIFF图片第 %d 页出错！", p + 1));
  }
  // The file must be closed and flushed before it is read back below.
  tiff.reset();
  QFile file(scratchFile);
  if (!file.open(QIODevice::ReadOnly))
    Raise(Format("读取TIFF图片出错！错误原因：%s", file.errorString().toStdString().c_str()));
  TExportFiles files;
  files.Add(aFileName, file.readAll());
  files.Commit();
  return true;
}

// RTF, Excel, CSV, HTML, TXT: the table rebuilt from the texts' positions.
bool ExportTable(const TKyPreparedReport& aReport, ky::ReportTableFormat aFormat, const QString& aFileName,
                 const TKyReportProgress& aProgress) {
  // The table is built once over all pages, so every page shares the same columns. It is declared
  // before the writer, which keeps a reference to it, so it is destroyed after the writer.
  const ky::ReportTable table(aReport);
  const std::unique_ptr<ky::ReportTableWriter> writer = ky::MakeReportTableWriter(aFormat, table);
  for (int p = 0; p < int(aReport.Pages.size()); ++p) {
    if (!Proceed(aProgress, p)) return false;
    // Pages go in order: the writers use the page index to decide which separator goes before a
    // page.
    writer->WritePage(p, table.PageRows(p));
  }
  TExportFiles files;
  // Finish returns the whole file's bytes, and they are written as one atomic file.
  files.Add(aFileName, writer->Finish());
  files.Commit();
  return true;
}

} // namespace

// The list is built once, on first use, in the order of the rows below. Each filter is the kind,
// then "(*", the extension and ")", for example "RTF 文件(*.rtf)".
const std::vector<TKyReportExportFormatInfo>& KyReportExportFormats() {
  static const std::vector<TKyReportExportFormatInfo> formats = [] {
    struct TRow {
      TKyReportExportFormat Format;
      const char *Menu, *Extension, *Kind;
    };
    const TRow rows[] = {
        {refRTF, "RTF 文件...", ".rtf", "RTF 文件"},         {refExcel, "Excel 表格...", ".xlsx", "Excel 表格"},
        {refCSV, "CSV 表格...", ".csv", "CSV 表格"},         {refPDF, "PDF 文件...", ".pdf", "PDF 文件"},
        {refHTML, "HTML 文件...", ".html", "HTML 文件"},     {refTXT, "TXT 文本文件...", ".txt", "TXT 文本文件"},
        {refBMP, "BMP 位图文件...", ".bmp", "BMP 位图文件"}, {refJPEG, "JPEG 图像文件...", ".jpg", "JPEG 图像文件"},
        {refGIF, "GIF 图像文件...", ".gif", "GIF 图像文件"}, {refTIFF, "TIFF 图像文件...", ".tif", "TIFF 图像文件"},
    };
    std::vector<TKyReportExportFormatInfo> list;
    for (const TRow& row : rows) {
      const QString extension = QString::fromUtf8(row.Extension);
      list.push_back({row.Format, QString::fromUtf8(row.Menu), extension,
                      QString::fromUtf8(row.Kind) + QStringLiteral("(*") + extension + QLatin1Char(')')});
    }
    return list;
  }();
  return formats;
}

// Only '/' counts as a separator. For page 2 of 3: "out/list.bmp" gives "out/list_2.bmp", and
// "out/list" gives "out/list_2". "out/.hidden" has its dot just after the slash, so it gives
// "out/.hidden_2". "a.d/list" has its last dot before the last slash, so it gives "a.d/list_2".
QString KyReportExportPageFileName(const QString& aFileName, int aPage, int aPageCount) {
  if (aPage <= 1 || aPageCount <= 1) return aFileName;
  const qsizetype slash = aFileName.lastIndexOf(QLatin1Char('/'));
  const qsizetype dot = aFileName.lastIndexOf(QLatin1Char('.'));
  const QString suffix = QStringLiteral("_%1").arg(aPage);
  if (dot <= slash + 1) return aFileName + suffix; // no extension (a leading dot names a hidden file)
  return aFileName.left(dot) + suffix + aFileName.mid(dot);
}

bool KyExportPreparedReport(const TKyPreparedReport& aReport, TKyReportExportFormat aFormat, const QString& aFileName,
                            const TKyReportProgress& aProgress) {
  // This check sits outside the try, so its message reaches the caller without the general export
  // wrapper.
  if (aReport.Pages.empty()) Raise("报表没有可导出的页面！");
  try {
    // The cases cover every enumerator. Any other value falls through to the Raise after the
    // switch, which is also wrapped.
    switch (aFormat) {
    case refPDF:
      return KyWritePreparedReportPdf(aReport, aFileName, aProgress);
    case refBMP:
    case refJPEG:
    case refGIF:
      return ExportPictures(aReport, aFormat, aFileName, aProgress);
    case refTIFF:
      return ExportTiff(aReport, aFileName, aProgress);
    case refRTF:
      return ExportTable(aReport, ky::ReportTableFormat::Rtf, aFileName, aProgress);
    case refExcel:
      return ExportTable(aReport, ky::ReportTableFormat::Excel, aFileName, aProgress);
    case refCSV:
      return ExportTable(aReport, ky::ReportTableFormat::Csv, aFileName, aProgress);
    case refHTML:
      return ExportTable(aReport, ky::ReportTableFormat::Html, aFileName, aProgress);
    case refTXT:
      return ExportTable(aReport, ky::ReportTableFormat::Txt, aFileName, aProgress);
    }
    Raise("未知的导出格式！");
  } catch (const ky::Error& e) {
    Raise(Format("导出报表数据出错！错误原因：%s", e.what()));
  }
}
