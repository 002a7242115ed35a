#include "KyExportWriter.h"

#include "KyEncoding.h"
#include "KyError.h"
#include "KyXMLDoc.h"

#include <xlsxwriter.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

namespace ky {

namespace fs = std::filesystem;

namespace {

std::string LowerExtension(const std::string& aFileName) {
  std::string ext = fs::path(aFileName).extension().string();
  for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
  return ext;
}

// ---------------------------------------------------------------------------
// Delimited text: header captions, the rows, the footer; every item followed
// by the separator. CR LF, in the system's code page.

class DelimitedWriter : public ExportWriter {
public:
  DelimitedWriter(std::string aFileName, std::vector<ExportColumn> aColumns, char aSeparator)
      : ExportWriter(std::move(aFileName), std::move(aColumns)), FSeparator(aSeparator) {
    FOut.open(TempName(), std::ios::binary | std::ios::trunc);
    if (!FOut) Raise(Format("创建文件出错！文件名: %s", TempName().c_str()));
    std::vector<ExportCell> header(Columns().size());
    for (size_t i = 0; i < header.size(); ++i) header[i].Text = Columns()[i].Caption;
    WriteRow(header);
  }
  void WriteRow(const std::vector<ExportCell>& aCells) override {
    FLine.clear();
    for (const ExportCell& c : aCells) {
      FLine += DelimitedItem(c.Text, FSeparator);
      FLine += FSeparator;
    }
    // The comma and tab forms drop the final separator. An empty last item
    // is then written as "" so that the line still reads as all its items
    // (the comma import would otherwise take one item fewer).
    if (FSeparator != '|' && !aCells.empty()) {
      FLine.pop_back();
      if (aCells.back().Text.empty()) FLine += "\"\"";
    }
    FLine += "\r\n";
    FOut << ToGB18030(FLine);
    if (!FOut) Raise(Format("写入文件出错！文件名: %s", TempName().c_str()));
  }
  void WriteFooter(const std::vector<ExportCell>& aCells) override { WriteRow(aCells); }

protected:
  void Finish() override {
    FOut.close();
    if (FOut.fail()) Raise(Format("写入文件出错！文件名: %s", TempName().c_str()));
  }

private:
  char FSeparator;
  std::ofstream FOut;
  std::string FLine;
};

// ---------------------------------------------------------------------------
// The sheet: row 1 the captions in the text format "@" aligned as the
// headers, vertically centred; a sixth of each column's pixel width; numbers
// as numbers in the column's number format, every other cell a string in
// the text format (never a formula).

class SpreadsheetWriter : public ExportWriter {
public:
  SpreadsheetWriter(std::string aFileName, std::vector<ExportColumn> aColumns)
      : ExportWriter(std::move(aFileName), std::move(aColumns)) {
    lxw_workbook_options options{};
    options.constant_memory = LXW_TRUE; // rows go out as they come
    FBook = workbook_new_opt(TempName().c_str(), &options);
    if (!FBook) Raise("创建Excel表格对象出错！");
    FSheet = workbook_add_worksheet(FBook, nullptr);
    if (!FSheet) Raise("创建Excel表格对象出错！");
    const auto& columns = Columns();
    for (size_t c = 0; c < columns.size(); ++c) {
      const ExportColumn& col = columns[c];
      Check(worksheet_set_column(FSheet, lxw_col_t(c), lxw_col_t(c), double(col.Width) / 6.0, nullptr));
      Check(worksheet_write_string(FSheet, 0, lxw_col_t(c), col.Caption.c_str(),
                                   FormatOf("@", col.HeaderAlign, true)));
      FCellFormats.push_back(FormatOf(col.Numeric ? col.NumberFormat : "@", col.DataAlign, false));
    }
  }
  ~SpreadsheetWriter() override {
    if (FBook) workbook_close(FBook); // an abandoned sheet: its file is removed next
  }
  void WriteRow(const std::vector<ExportCell>& aCells) override {
    ++FRow;
    for (size_t c = 0; c < aCells.size() && c < FCellFormats.size(); ++c) {
      const ExportCell& cell = aCells[c];
      if (cell.IsNumber && Columns()[c].Numeric && std::isfinite(cell.Value))
        Check(worksheet_write_number(FSheet, FRow, lxw_col_t(c), cell.Value, FCellFormats[c]));
      else
        WriteText(c, cell.Text);
    }
  }
  void WriteFooter(const std::vector<ExportCell>& aCells) override {
    ++FRow;
    for (size_t c = 0; c < aCells.size() && c < FCellFormats.size(); ++c) {
      const ExportCell& cell = aCells[c];
      if (cell.IsNumber && std::isfinite(cell.Value))
        Check(worksheet_write_number(FSheet, FRow, lxw_col_t(c), cell.Value,
                                     FormatOf(cell.NumberFormat, Columns()[c].DataAlign, false)));
      else
        WriteText(c, cell.Text);
    }
  }

protected:
  void Finish() override {
    lxw_workbook* book = FBook;
    FBook = nullptr;
    Check(workbook_close(book));
  }

private:
  void WriteText(size_t aCol, const std::string& aText) {
    if (aText.empty()) return; // an empty string cell is a blank cell
    Check(worksheet_write_string(FSheet, FRow, lxw_col_t(aCol), aText.c_str(),
                                 Columns()[aCol].Numeric ? FormatOf("@", Columns()[aCol].DataAlign, false)
                                                         : FCellFormats[aCol]));
  }
  static void Check(lxw_error aError) {
    if (aError != LXW_NO_ERROR) Raise(Format("写入Excel表格出错！错误原因：%s", lxw_strerror(aError)));
  }
  lxw_format* FormatOf(const std::string& aNumberFormat, int aAlign, bool aCentreVertically) {
    const std::string key = aNumberFormat + '\x01' + char('0' + aAlign) + (aCentreVertically ? "v" : "");
    auto it = FFormats.find(key);
    if (it != FFormats.end()) return it->second;
    lxw_format* f = workbook_add_format(FBook);
    if (!f) Raise("创建Excel表格对象出错！");
    if (!aNumberFormat.empty()) format_set_num_format(f, aNumberFormat.c_str());
    format_set_align(f, aAlign == 1 ? LXW_ALIGN_RIGHT : aAlign == 2 ? LXW_ALIGN_CENTER : LXW_ALIGN_LEFT);
    if (aCentreVertically) format_set_align(f, LXW_ALIGN_VERTICAL_CENTER);
    FFormats.emplace(key, f);
    return f;
  }

  lxw_workbook* FBook = nullptr;
  lxw_worksheet* FSheet = nullptr;
  lxw_row_t FRow = 0;
  std::vector<lxw_format*> FCellFormats;
  std::map<std::string, lxw_format*> FFormats;
};

// ---------------------------------------------------------------------------
// "GridData": "Columns" (Name, Caption), "Rows" with one attribute per
// column, "Footer" the same way.

class XmlWriter : public ExportWriter {
public:
  XmlWriter(std::string aFileName, std::vector<ExportColumn> aColumns)
      : ExportWriter(std::move(aFileName), std::move(aColumns)), FDoc("", "GridData") {
    TKyXMLNode root = FDoc.RootNode();
    TKyXMLNode columns = root.append_child("Columns");
    for (const ExportColumn& c : Columns()) {
      TKyXMLNode n = columns.append_child("Column");
      n.append_attribute("Name") = c.Name.c_str();
      n.append_attribute("Caption") = c.Caption.c_str();
    }
    FRows = root.append_child("Rows");
  }
  void WriteRow(const std::vector<ExportCell>& aCells) override { Fill(FRows.append_child("Row"), aCells); }
  void WriteFooter(const std::vector<ExportCell>& aCells) override {
    Fill(FDoc.RootNode().append_child("Footer"), aCells);
  }

protected:
  void Finish() override {
    const std::string bytes = FDoc.SaveToBytes();
    std::ofstream out(TempName(), std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    out.close();
    if (!out) Raise(Format("写入文件出错！文件名: %s", TempName().c_str()));
  }

private:
  void Fill(TKyXMLNode aNode, const std::vector<ExportCell>& aCells) {
    for (size_t c = 0; c < aCells.size() && c < Columns().size(); ++c)
      aNode.append_attribute(Columns()[c].Name.c_str()) = aCells[c].Text.c_str();
  }
  TKyXMLDoc FDoc;
  TKyXMLNode FRows;
};

} // namespace

ExportFormat ExportFormatOf(const std::string& aFileName) {
  const std::string ext = LowerExtension(aFileName);
  if (ext == ".xls" || ext == ".xlsx") return ExportFormat::Spreadsheet;
  if (ext == ".txt") return ExportFormat::Tab;
  if (ext == ".csv") return ExportFormat::Comma;
  if (ext == ".xml") return ExportFormat::Xml;
  return ExportFormat::Pipe;
}

std::string DelimitedItem(const std::string& aText, char aSeparator) {
  // The "|" form's own reader takes quotes literally: there they are quoted
  // only together with what that reader cannot carry anyway.
  const std::string special = aSeparator == '|' ? std::string{aSeparator, '\r', '\n'}
                                                : std::string{aSeparator, '"', '\r', '\n'};
  if (aText.find_first_of(special) == std::string::npos) return aText;
  std::string quoted = "\"";
  for (char c : aText) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + '"';
}

std::unique_ptr<ExportWriter> ExportWriter::Create(const std::string& aFileName, ExportFormat aFormat,
                                                   std::vector<ExportColumn> aColumns) {
  switch (aFormat) {
  case ExportFormat::Spreadsheet:
    return std::unique_ptr<ExportWriter>(new SpreadsheetWriter(aFileName, std::move(aColumns)));
  case ExportFormat::Tab:
    return std::unique_ptr<ExportWriter>(new DelimitedWriter(aFileName, std::move(aColumns), '\t'));
  case ExportFormat::Comma:
    return std::unique_ptr<ExportWriter>(new DelimitedWriter(aFileName, std::move(aColumns), ','));
  case ExportFormat::Xml:
    return std::unique_ptr<ExportWriter>(new XmlWriter(aFileName, std::move(aColumns)));
  case ExportFormat::Pipe:
    break;
  }
  return std::unique_ptr<ExportWriter>(new DelimitedWriter(aFileName, std::move(aColumns), '|'));
}

// The temporary file is made here, before any writer opens it, so that its
// name is ours alone (mkstemp) and lies on the target's file system.
ExportWriter::ExportWriter(std::string aFileName, std::vector<ExportColumn> aColumns)
    : FFileName(std::move(aFileName)), FColumns(std::move(aColumns)) {
  const fs::path target(FFileName);
  if (target.filename().empty()) Raise(Format("文件名无效: %s", FFileName.c_str()));
  const fs::path dir = target.parent_path().empty() ? fs::path(".") : target.parent_path();
  std::string pattern = (dir / ("." + target.filename().string() + ".XXXXXX")).string();
  const int fd = ::mkstemp(pattern.data());
  if (fd < 0) Raise(Format("创建文件出错！文件名: %s，错误原因：%s", FFileName.c_str(), std::strerror(errno)));
  ::close(fd);
  FTempName = pattern;
}

ExportWriter::~ExportWriter() {
  if (!FCommitted && !FTempName.empty()) ::unlink(FTempName.c_str());
}

void ExportWriter::Commit() {
  Finish();
  // The file keeps the mode of the one it replaces; a new one gets the usual
  // mode of a user's document.
  struct stat old {};
  const mode_t mode = ::stat(FFileName.c_str(), &old) == 0 ? (old.st_mode & 07777) : 0644;
  ::chmod(FTempName.c_str(), mode);
  if (std::rename(FTempName.c_str(), FFileName.c_str()) != 0)
    Raise(Format("保存文件出错！文件名: %s，错误原因：%s", FFileName.c_str(), std::strerror(errno)));
  FCommitted = true;
}

} // namespace ky
