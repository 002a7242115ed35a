// The "|" string table: text and file forms, comma-separated and spreadsheet
// imports, reading, editing, navigation and the progress window.
#include "KyEncoding.h"
#include "KyError.h"
#include "KySpreadsheetReader.h"
#include "KyStrQuery.h"

#include <gtest/gtest.h>
#include <xlsxwriter.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// The message of the ky::Error that aFn throws, or "(no error)".
std::string ErrorOf(const std::function<void()>& aFn) {
  // Only ky::Error is caught; any other exception escapes and fails the test by itself.
  try {
    aFn();
  } catch (const ky::Error& e) {
    return e.what();
  }
  return "(no error)";
}

// Each instance creates its own directory under the system temp directory, named by process id and
// a per-process counter. The destructor removes it with all its contents, using the error_code
// form of remove_all so a failure there cannot throw.
class TempDir {
public:
  TempDir() : mPath(fs::temp_directory_path() / ("strq_test_" + std::to_string(::getpid()) + "_" + std::to_string(sCount++))) {
    fs::create_directories(mPath);
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(mPath, ec);
  }
  std::string File(const std::string& aName) const { return (mPath / aName).string(); }
  std::string Write(const std::string& aName, const std::string& aBytes) const {
    // The temporary stream is flushed and closed at the end of this full expression, so the file
    // is complete before its name is returned.
    std::ofstream(File(aName), std::ios::binary) << aBytes;
    return File(aName);
  }

private:
  static inline int sCount = 0;
  fs::path mPath;
};

std::string ReadBytes(const std::string& aFile) {
  std::ifstream in(aFile, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Records what the loaders report and answers as told.
class TestProgress : public IKyProgress {
public:
  // Every call records the message and adds aStep to Steps. CancelAt and FailAt are 1-based call
  // numbers, with 0 meaning never. With CancelAt 2 the second call sets aCancel; with FailAt 2 the
  // second call fills aErrMsg and returns -1.
  int Update(const std::string& aMessage, bool& aCancel, std::string& aErrMsg, int aStep) override {
    Messages.push_back(aMessage);
    Steps += aStep;
    aCancel = CancelAt != 0 && static_cast<int>(Messages.size()) == CancelAt;
    if (FailAt != 0 && static_cast<int>(Messages.size()) == FailAt) {
      aErrMsg = "窗口已关闭";
      return -1;
    }
    return 0;
  }
  std::vector<std::string> Messages;
  int Steps = 0;
  int CancelAt = 0;
  int FailAt = 0;
};

// Six items over two fields: the heading acno and acname, then two records. The final bar ends the
// last item.
const char* const kExample = "acno|acname|001|First|002|Second|";

} // namespace

// ------------------------------------------------------------------ text form

TEST(KyStrQueryText, ExampleLoadsTwoRecordsAndNamesMatchWithoutCase) {
  TKyStrQuery q;
  // A record count of 0 asks the loader to derive it: six items over two fields give one heading
  // and two records, and the first record becomes current.
  ASSERT_EQ(q.LoadFromString(kExample, 2, 0), 0);
  EXPECT_EQ(q.FieldCount(), 2);
  EXPECT_EQ(q.RecordCount(), 2);
  EXPECT_EQ(q.CurrRecNo(), 1);
  EXPECT_EQ(q.CurrFieldNo(), 1);
  // Field names match without regard to case. The second argument is a 1-based record number;
  // without it the current record is read.
  EXPECT_EQ(q.GetFieldValue("ACNAME", 2), "Second");
  EXPECT_EQ(q.GetFieldValue("acno"), "001");
  EXPECT_EQ(q.GetFieldValueView(2, 1), "First");
  // GetAllText writes every item followed by the separator, so text that ended in a bar comes back
  // unchanged.
  EXPECT_EQ(q.GetAllText(), kExample);
  EXPECT_EQ(q.GetHeadText(), "acno|acname|");
  EXPECT_EQ(q.GetDataText(), "001|First|002|Second|");
  EXPECT_EQ(q.Separator(), "|");
}

TEST(KyStrQueryText, ItemsAreTrimmedAndEmptyItemsKept) {
  TKyStrQuery q;
  // blanks around items and the text; an empty last value; no final separator
  ASSERT_EQ(q.LoadFromString("\r\n 账号 |\t户名|备注| 6222 | 北京 分行 || 001|上海|x", 3, 0), 0);
  ASSERT_EQ(q.RecordCount(), 2);
  EXPECT_EQ(q.GetFieldName(1), "账号");
  EXPECT_EQ(q.GetFieldValue(2, 1), "北京 分行");
  EXPECT_EQ(q.GetFieldValue(3, 1), "");
  EXPECT_EQ(q.GetFieldValue("备注", 2), "x");
  // A bar is written after the last item even though the input had none.
  EXPECT_EQ(q.GetAllText(), "账号|户名|备注|6222|北京 分行||001|上海|x|");
}

TEST(KyStrQueryText, CountsAndInvalidTexts) {
  struct Case {
    const char* Text;
    int Fields, Records;
    const char* Error; // nullptr: loads
    int ExpectRecords;
  } cases[] = {
      {kExample, 2, 2, nullptr, 2},
      {kExample, 2, 3, "加载的数据文本无效！", 0},
      {kExample, 4, 0, "加载的数据文本无效！", 0}, // 6 items are not whole records of 4
      {kExample, 3, 0, nullptr, 1},
      {kExample, 7, 0, "加载的数据文本无效！", 0}, // fewer items than fields
      {kExample, 0, 0, "字段数必须大于0！", 0},
      {kExample, 2, -1, "记录数不能小于0！", 0},
      {"a|b|", 2, 0, nullptr, 0},
      {"a|b|1|2|", 2, 2147483647, "加载的数据文本无效！", 0}, // no overflow on a huge count
      {"||", 1, 0, nullptr, 1},
  };
  // With 3 fields, kExample's six items give a heading and one record. "||" with one field gives
  // an empty heading and one empty record.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.Text) + " " + std::to_string(c.Fields) + "/" + std::to_string(c.Records));
    TKyStrQuery q;
    // Load errors arrive as ky::Error, and their message text is compared directly.
    const std::string err = ErrorOf([&] { q.LoadFromString(c.Text, c.Fields, c.Records); });
    if (c.Error) {
      EXPECT_EQ(err, c.Error);
    } else {
      EXPECT_EQ(err, "(no error)");
      EXPECT_EQ(q.RecordCount(), c.ExpectRecords);
    }
  }
}

// With no records there is no current record (0) and both Bof and Eof hold. Reading by name then
// gives "" rather than raising.
TEST(KyStrQueryText, HeaderOnlyIsAnEmptyTable) {
  TKyStrQuery q;
  ASSERT_EQ(q.LoadFromString("acno|acname|", 2, 0), 0);
  EXPECT_EQ(q.RecordCount(), 0);
  EXPECT_TRUE(q.IsEmpty());
  EXPECT_EQ(q.CurrRecNo(), 0);
  EXPECT_EQ(q.GetFieldValue("acno"), "");
  EXPECT_TRUE(q.Bof());
  EXPECT_TRUE(q.Eof());
}

// Blank text returns -1 without throwing, while text that does not split into whole records
// throws. In both cases the earlier table is kept.
TEST(KyStrQueryText, BlankTextAndFailedLoadLeaveTheTableAsItWas) {
  TKyStrQuery q;
  ASSERT_EQ(q.LoadFromString(kExample, 2, 0), 0);
  EXPECT_EQ(q.LoadFromString(" \r\n\t", 2, 0), -1);
  EXPECT_EQ(ErrorOf([&] { q.LoadFromString("x|y|z|", 2, 0); }), "加载的数据文本无效！");
  EXPECT_EQ(q.RecordCount(), 2);
  EXPECT_EQ(q.GetFieldValue("acname", 2), "Second");
}

// ------------------------------------------------------------------ reading

TEST(KyStrQueryRead, RangeAndNameErrors) {
  TKyStrQuery q;
  q.LoadFromString(kExample, 2, 0);
  EXPECT_EQ(q.GetFieldValue("nosuch", 1), "");
  EXPECT_EQ(ErrorOf([&] { q.GetFieldValue(3, 1); }), "字段序号越界！");
  EXPECT_EQ(ErrorOf([&] { q.GetFieldValue(0, 1); }), "字段序号越界！");
  EXPECT_EQ(ErrorOf([&] { q.GetFieldValue(1, 3); }), "记录序号越界！");
  EXPECT_EQ(ErrorOf([&] { q.GetFieldValue("acno", 0); }), "记录序号越界！");
  EXPECT_EQ(ErrorOf([&] { q.GetFieldValue(" ", 1); }), "字段名称不能为空！");
  EXPECT_EQ(ErrorOf([&] { q.GetFieldName(3); }), "字段序号越界！");
  EXPECT_EQ(ErrorOf([&] { q.SetCurrRecNo(3); }), "记录序号越界！");
  EXPECT_EQ(ErrorOf([&] { q.SetCurrFieldNo(0); }), "字段序号越界！");
}

// Append on an empty table adds a record but leaves the current record number at 0. Calls that use
// the current record therefore raise until a record number is given. The value " 003 " is stored
// trimmed.
TEST(KyStrQueryRead, CurrentRecordAfterAppendOnEmptyTableMustBeAddressedByNumber) {
  TKyStrQuery q;
  q.LoadFromString("acno|acname|", 2, 0);
  EXPECT_EQ(q.Append(), 0);
  EXPECT_EQ(q.RecordCount(), 1);
  EXPECT_EQ(q.CurrRecNo(), 0);
  EXPECT_EQ(ErrorOf([&] { q.GetFieldValue(1); }), "记录序号越界！");
  EXPECT_EQ(ErrorOf([&] { q.UpdateFieldValue(1, "x"); }), "更新字段值出错，错误原因：记录序号越界！");
  EXPECT_EQ(q.UpdateFieldValue("ACNO", 1, " 003 "), 0);
  EXPECT_EQ(q.GetFieldValue(1, 1), "003");
}

// ------------------------------------------------------------------ editing

TEST(KyStrQueryEdit, UpdatesKeepEveryOtherValue) {
  TKyStrQuery q;
  q.LoadFromString(kExample, 2, 0);
  // Update errors are thrown with "更新字段值出错，错误原因：" placed ahead of the inner message, as the checks
  // below show.
  EXPECT_EQ(q.UpdateFieldValue(2, 1, "一个更长的中文名称"), 0);
  EXPECT_EQ(q.UpdateFieldValue("acno", 2, "9"), 0); // shorter: written in place
  // Blanks trim to "", which is why record 1's name is empty in the text below. An unknown field
  // name changes nothing and still returns 0.
  EXPECT_EQ(q.UpdateFieldValue(2, "  "), 0);        // current record 1
  EXPECT_EQ(q.UpdateFieldValue("nosuch", 1, "x"), 0);
  EXPECT_EQ(q.UpdateFieldName(2, " name "), 0);
  EXPECT_EQ(q.GetAllText(), "acno|name|001||9|Second|");
  EXPECT_EQ(ErrorOf([&] { q.UpdateFieldName(3, "x"); }), "更新字段名称出错，错误原因：字段序号越界！");
  EXPECT_EQ(ErrorOf([&] { q.UpdateFieldValue("", 1, "x"); }), "更新字段值出错，错误原因：字段名称不能为空！");
  EXPECT_EQ(ErrorOf([&] { q.UpdateFieldValue(1, 5, "x"); }), "更新字段值出错，错误原因：记录序号越界！");
}

// The text form has no quoting: a separator or a line break inside an item
// would read back as other items, so an edit that brings one is refused and
// changes nothing.
TEST(KyStrQueryEdit, SeparatorsAndLineBreaksAreRefused) {
  TKyStrQuery q;
  q.LoadFromString(kExample, 2, 0);
  // Each refused value goes through the numbered path, the named path and the field-name path.
  // Messages give the 1-based record and field numbers, and the table text after each try still
  // equals kExample.
  for (const char* value : {"x|y", "a\r\nb", "a\nb", "a\rb", "|"}) {
    SCOPED_TRACE(::testing::PrintToString(std::string(value)));
    EXPECT_EQ(ErrorOf([&] { q.UpdateFieldValue(2, 1, value); }),
              "更新字段值出错，错误原因：第1条记录第2个字段含有分隔符或换行符！");
    EXPECT_EQ(ErrorOf([&] { q.UpdateFieldValue("ACNAME", 2, value); }),
              "更新字段值出错，错误原因：第2条记录第2个字段含有分隔符或换行符！");
    EXPECT_EQ(ErrorOf([&] { q.UpdateFieldName(1, value); }),
              std::string("更新字段名称出错，错误原因：字段名称") + value + "含有分隔符或换行符！");
    EXPECT_EQ(q.GetAllText(), kExample);
  }
  // Line breaks at either end are trimmed away like blanks.
  EXPECT_EQ(q.UpdateFieldValue(2, 1, "\r\nFirst line\r\n"), 0);
  TKyStrQuery back;
  ASSERT_EQ(back.LoadFromString(q.GetAllText(), 2, 0), 0);
  EXPECT_EQ(back.GetAllText(), "acno|acname|001|First line|002|Second|");
}

// There are 2000 records, and every third one from record 1 is rewritten in each of 20 rounds with
// a longer value. Record r's key is the item r - 1.
TEST(KyStrQueryEdit, ManyGrowingUpdatesCompactTheStoreWithoutLosingValues) {
  TKyStrQuery q;
  std::string text = "k|v|";
  for (int i = 0; i < 2000; ++i) text += std::to_string(i) + "|value" + std::to_string(i) + "|";
  ASSERT_EQ(q.LoadFromString(text, 2, 0), 0);
  for (int round = 0; round < 20; ++round)
    for (int r = 1; r <= 2000; r += 3) q.UpdateFieldValue(2, r, std::string(40 + round, 'x') + std::to_string(r));
  for (int r = 1; r <= 2000; ++r) {
    // The last round writes 40 + 19 = 59 x's followed by the record number. Untouched records keep
    // "value" plus r - 1.
    const std::string expect = (r - 1) % 3 == 0 ? std::string(59, 'x') + std::to_string(r) : "value" + std::to_string(r - 1);
    ASSERT_EQ(q.GetFieldValue(2, r), expect) << r;
    ASSERT_EQ(q.GetFieldValue(1, r), std::to_string(r - 1));
  }
  // The bound is 4 × 2000 × 70 = 560000 bytes, about four times a 70-byte record for each of the
  // 2000 records.
  EXPECT_LT(q.MemoryUsage(), 4u * 2000u * 70u); // garbage of the replaced values does not pile up
}

// Insert adds an empty record before the given position. The current record number rises by one
// when the insert is at or before it. After the three inserts the records are 1, "", "", 2, "", 3,
// with "2" still current at 4. On a table without records, Insert and Delete return -1.
TEST(KyStrQueryEdit, InsertKeepsTheCurrentRow) {
  TKyStrQuery q;
  q.LoadFromString("k|1|2|3|", 1, 0);
  q.SetCurrRecNo(2);
  EXPECT_EQ(q.Insert(2), 0); // at the current record: it moves down with its row
  EXPECT_EQ(q.CurrRecNo(), 3);
  EXPECT_EQ(q.GetFieldValue(1), "2");
  EXPECT_EQ(q.Insert(4), 0); // after it: no move
  EXPECT_EQ(q.CurrRecNo(), 3);
  EXPECT_EQ(q.Insert(0), 0); // 0 = before the current record
  EXPECT_EQ(q.CurrRecNo(), 4);
  EXPECT_EQ(q.GetDataText(), "1|||2||3|");
  EXPECT_EQ(ErrorOf([&] { q.Insert(9); }), "插入记录出错，错误原因：记录序号越界！");
  TKyStrQuery empty;
  empty.LoadFromString("k|", 1, 0);
  EXPECT_EQ(empty.Insert(1), -1);
  EXPECT_EQ(empty.Delete(1), -1);
}

// Delete with 0 removes the current record; if that was the last record, the one before becomes
// current. Deleting an earlier record shifts the current number down, and deleting the only record
// leaves 0. The comma expression appends one record, then deletes record 2, which is out of range.
TEST(KyStrQueryEdit, DeleteOfTheCurrentLastRecordMakesThePreviousCurrent) {
  TKyStrQuery q;
  q.LoadFromString("k|v|1|a|2|b|3|c|", 2, 0);
  q.Last();
  EXPECT_EQ(q.Delete(0), 0);
  EXPECT_EQ(q.RecordCount(), 2);
  EXPECT_EQ(q.CurrRecNo(), 2);
  EXPECT_EQ(q.GetFieldValue("v"), "b");
  EXPECT_EQ(q.Delete(1), 0);
  EXPECT_EQ(q.GetDataText(), "2|b|");
  EXPECT_EQ(q.CurrRecNo(), 1);
  EXPECT_EQ(q.Delete(1), 0);
  EXPECT_EQ(q.CurrRecNo(), 0);
  EXPECT_TRUE(q.IsEmpty());
  EXPECT_EQ(ErrorOf([&] { q.Append(), q.Delete(2); }), "删除记录出错，错误原因：记录序号越界！");
}

// Unlike a header-only load, Clear drops the field names and count as well.
TEST(KyStrQueryEdit, ClearZeroesEverything) {
  TKyStrQuery q;
  q.LoadFromString(kExample, 2, 0);
  q.Clear();
  EXPECT_EQ(q.FieldCount(), 0);
  EXPECT_EQ(q.RecordCount(), 0);
  EXPECT_EQ(q.CurrRecNo(), 0);
  EXPECT_EQ(q.CurrFieldNo(), 0);
  EXPECT_EQ(q.GetAllText(), "");
}

// ------------------------------------------------------------------ navigation and Locate

TEST(KyStrQueryNavigate, MovesAndRefusals) {
  // A table never loaded refuses First and Next with -1. At either end, a move returns -1 and
  // keeps the current record. The current field stays 1 throughout.
  TKyStrQuery q;
  EXPECT_EQ(q.First(), -1);
  EXPECT_EQ(q.Next(), -1);
  q.LoadFromString("k|1|2|3|", 1, 0);
  EXPECT_TRUE(q.Bof());
  EXPECT_FALSE(q.Eof());
  EXPECT_EQ(q.Prior(), -1);
  EXPECT_EQ(q.Next(), 0);
  EXPECT_EQ(q.Next(), 0);
  EXPECT_TRUE(q.Eof());
  EXPECT_EQ(q.Next(), -1);
  EXPECT_EQ(q.CurrRecNo(), 3);
  EXPECT_EQ(q.Prior(), 0);
  EXPECT_EQ(q.GetFieldValue(1), "2");
  EXPECT_EQ(q.First(), 0);
  EXPECT_EQ(q.CurrRecNo(), 1);
  EXPECT_EQ(q.Last(), 0);
  EXPECT_EQ(q.CurrRecNo(), 3);
  EXPECT_EQ(q.CurrFieldNo(), 1);
}

// Locate matches names without regard to case and trims the value. With two fields named "code",
// the later one (the third column) is searched, so "B", which sits only in the first column, is
// not found. A miss leaves the current record where it was.
TEST(KyStrQueryNavigate, Locate) {
  TKyStrQuery q;
  q.LoadFromString("code|name|code|A|甲|x|B|乙|y|b|丙|z|", 3, 0);
  q.SetCurrRecNo(3);
  EXPECT_TRUE(q.Locate("NAME", " 乙 "));
  EXPECT_EQ(q.CurrRecNo(), 2);
  EXPECT_FALSE(q.Locate("name", "丁"));
  EXPECT_EQ(q.CurrRecNo(), 2);
  EXPECT_TRUE(q.Locate("code", "z")); // the later of two equal names
  EXPECT_EQ(q.CurrRecNo(), 3);
  EXPECT_TRUE(q.Locate("code", "y"));
  EXPECT_FALSE(q.Locate("code", "B")); // values compare with case
  EXPECT_FALSE(q.Locate("nosuch", "A"));
  TKyStrQuery empty;
  EXPECT_FALSE(empty.Locate("code", "A"));
}

// ------------------------------------------------------------------ file form

TEST(KyStrQueryFile, SaveAndLoadRoundTripInGB18030WithCrLf) {
  // SaveToFile trims the file name and writes the heading and each record as one GB18030 line
  // ending in CR LF. LoadFromFile with 0, 0 derives the field count from the first line and the
  // record count from the lines after it. Given counts must agree with the file.
  TempDir dir;
  TKyStrQuery q;
  q.LoadFromString("账号|户名|余额|6222001|北京分行€|1,234.50|6222002||-0.01|", 3, 0);
  const std::string file = dir.File("user_accounts.txt");
  q.SaveToFile(" " + file + " ");
  const std::string bytes = ReadBytes(file);
  // ToGB18030 converts the UTF-8 test text, so the expected bytes share the file's encoding.
  EXPECT_EQ(bytes, ky::ToGB18030("账号|户名|余额|\r\n6222001|北京分行€|1,234.50|\r\n6222002||-0.01|\r\n"));
  EXPECT_NE(bytes.find("\xD5\xCB\xBA\xC5"), std::string::npos); // 账号 in GB18030

  TKyStrQuery back;
  ASSERT_EQ(back.LoadFromFile(file, 0, 0), 0);
  EXPECT_EQ(back.GetAllText(), q.GetAllText());
  EXPECT_EQ(back.CurrRecNo(), 1);
  ASSERT_EQ(back.LoadFromFile(file, 3, 2), 0);
  EXPECT_EQ(back.RecordCount(), 2);
}

TEST(KyStrQueryFile, LfOnlyLinesAndNoFinalLineBreak) {
  TempDir dir;
  TKyStrQuery q;
  // Lines ending in LF alone, a last line without a line break and blanks around items all load.
  // The GB18030 bytes come back as UTF-8 text.
  ASSERT_EQ(q.LoadFromFile(dir.Write("t.txt", ky::ToGB18030("a|b|\n 1 | 名 |\n2|x|")), 0, 0), 0);
  EXPECT_EQ(q.GetAllText(), "a|b|1|名|2|x|");
}

// Each case first loads kExample, so the final check shows that a failed file load keeps the old
// table. Errors carry a fixed prefix. A blank line counts as a record with the wrong field count.
// A missing file returns -1 instead of throwing.
TEST(KyStrQueryFile, Errors) {
  TempDir dir;
  struct Case {
    std::string Bytes;
    int Fields, Records;
    const char* Error;
  } cases[] = {
      {"", 0, 0, "文件数据为空！"},
      {"a|b|\r\n1|2|\r\n", 0, 2, "记录数不正确！"},
      {"a|b|\r\n1|2|\r\n", 3, 0, "字段头数不正确！"},
      {"\r\n1|2|\r\n", 0, 0, "字段头数不正确！"},
      {"a|b|\r\n1|2|\r\n1|2|3|\r\n", 0, 0, "第2条记录字段数不正确！"},
      {"a|b|\r\n1|2|\r\n\r\n", 0, 0, "第2条记录字段数不正确！"},
      {"a|b|\r\n\x81\x20|2|\r\n", 0, 0, nullptr}, // not GB18030
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Bytes);
    TKyStrQuery q;
    q.LoadFromString(kExample, 2, 0);
    const std::string err = ErrorOf([&] { q.LoadFromFile(dir.Write("bad.txt", c.Bytes), c.Fields, c.Records); });
    if (c.Error) EXPECT_EQ(err, std::string("从文件加载数据出错！错误原因：") + c.Error);
    else EXPECT_EQ(err.rfind("从文件加载数据出错！错误原因：", 0), 0u) << err;
    EXPECT_EQ(q.GetAllText(), kExample); // a failed load changes nothing
  }
  TKyStrQuery q;
  EXPECT_EQ(q.LoadFromFile(dir.File("missing.txt"), 0, 0), -1);
}

// A CSV import can bring in a value that holds the bar, and SaveToFile refuses it before touching
// the target, so "old" remains. A blank name is refused too. The directory still holds only
// keep.txt and in.csv, so no other file is left behind.
TEST(KyStrQueryFile, SaveRefusesWhatTheFileFormCannotHoldAndKeepsTheOldFile) {
  TempDir dir;
  const std::string file = dir.Write("keep.txt", "old");
  // An imported value may hold the separator.
  TKyStrQuery q;
  ASSERT_EQ(q.LoadFromCSVFile(dir.Write("in.csv", "1,\"x|y\"\n"), 2, 0, "a|b"), 0);
  EXPECT_EQ(ErrorOf([&] { q.SaveToFile(file); }), "保存数据到文件出错，错误原因：第1条记录第2个字段含有分隔符或换行符！");
  EXPECT_EQ(ReadBytes(file), "old");
  EXPECT_EQ(ErrorOf([&] { q.SaveToFile("  "); }), "保存数据到文件出错，错误原因：文件名不能为空！");
  EXPECT_EQ(std::distance(fs::directory_iterator(fs::path(file).parent_path()), fs::directory_iterator()), 2);
}

// ------------------------------------------------------------------ comma-separated import

TEST(KyStrQueryCSV, QuotedValues) {
  TempDir dir;
  const std::string csv = ky::ToGB18030(
      "a,\"b,c\",\"d\"\"e\"\n"                   // the quoting example
      " 北京 , \"上海\" ,\"\"\n"                  // blanks around values, quoted empty last value
      "\"x\"\",y\",\"he said \"hi\" ok\",z\r\n"   // doubled quote before a comma; stray quotes kept
      ",,\"\"\n");                                // empty values
  TKyStrQuery q;
  ASSERT_EQ(q.LoadFromCSVFile(dir.Write("in.csv", csv), 3, 0, "f1|f2|F3"), 0);
  ASSERT_EQ(q.RecordCount(), 4);
  EXPECT_EQ(q.GetHeadText(), "f1|f2|F3|");
  EXPECT_EQ(q.GetFieldValue(1, 1), "a");
  EXPECT_EQ(q.GetFieldValue(2, 1), "b,c");
  EXPECT_EQ(q.GetFieldValue(3, 1), "d\"e");
  EXPECT_EQ(q.GetFieldValue(1, 2), "北京");
  EXPECT_EQ(q.GetFieldValue(2, 2), "上海");
  EXPECT_EQ(q.GetFieldValue(3, 2), "");
  EXPECT_EQ(q.GetFieldValue(1, 3), "x\",y");
  EXPECT_EQ(q.GetFieldValue(2, 3), "he said \"hi\" ok");
  EXPECT_EQ(q.GetFieldValue(3, 3), "z");
  EXPECT_EQ(q.GetDataText().substr(q.GetDataText().size() - 3), "|||");
}

// With a given record count, the first line is taken as a heading and skipped: 2 reads the two
// data lines and 3 is refused. With 0, all three lines load as data, including the heading.
TEST(KyStrQueryCSV, GivenRecordCountSkipsTheHeadingLine) {
  TempDir dir;
  const std::string file = dir.Write("in.csv", ky::ToGB18030("账号,金额\n001,1.00\n002,2.00\n"));
  TKyStrQuery q;
  ASSERT_EQ(q.LoadFromCSVFile(file, 2, 2, "acno|amount"), 0);
  EXPECT_EQ(q.GetDataText(), "001|1.00|002|2.00|");
  EXPECT_EQ(ErrorOf([&] { q.LoadFromCSVFile(file, 2, 3, "acno|amount"); }),
            "从文件加载数据出错！错误原因：记录数不正确！");
  ASSERT_EQ(q.LoadFromCSVFile(file, 2, 0, "acno|amount"), 0);
  EXPECT_EQ(q.RecordCount(), 3);
}

// Zero fields, more heading names than fields and a short line all raise with the wrap prefix. A
// missing file returns -1, and the table has no fields afterwards.
TEST(KyStrQueryCSV, Errors) {
  TempDir dir;
  const std::string file = dir.Write("in.csv", "1,2\n3\n");
  TKyStrQuery q;
  const std::string wrap = "从文件加载数据出错！错误原因：";
  EXPECT_EQ(ErrorOf([&] { q.LoadFromCSVFile(file, 0, 0, ""); }), wrap + "字段数必须大于0！");
  EXPECT_EQ(ErrorOf([&] { q.LoadFromCSVFile(file, 2, 0, "a|b|c"); }), wrap + "字段头数不正确！");
  EXPECT_EQ(ErrorOf([&] { q.LoadFromCSVFile(file, 2, 0, "a|b"); }), wrap + "第2条记录字段数不正确！");
  EXPECT_EQ(q.LoadFromCSVFile(dir.File("missing.csv"), 2, 0, "a|b"), -1);
  EXPECT_EQ(q.FieldCount(), 0);
}

// ------------------------------------------------------------------ spreadsheet import

namespace {

// A batch-entry sheet as a clerk would fill it in: heading, three rows, a row
// without account number that ends the table, and one more row after it.
std::string MakeXlsx(const TempDir& aDir, const std::string& aName, bool aInlineStrings) {
  const std::string file = aDir.File(aName);
  lxw_workbook_options options = {};
  // The constant_memory option makes libxlsxwriter write strings inline in each cell instead of
  // into the shared string table, so both cell forms reach the reader.
  options.constant_memory = aInlineStrings ? LXW_TRUE : LXW_FALSE;
  lxw_workbook* wb = workbook_new_opt(file.c_str(), &options);
  lxw_worksheet* ws = workbook_add_worksheet(wb, "付款清单");
  workbook_add_worksheet(wb, "其他"); // only the first sheet is read
  lxw_format* date = workbook_add_format(wb);
  format_set_num_format(date, "yyyy\"年\"m\"月\"d\"日\"");
  lxw_format* stamp = workbook_add_format(wb);
  format_set_num_format(stamp, "yyyy-mm-dd hh:mm:ss");
  lxw_format* money = workbook_add_format(wb);
  format_set_num_format(money, "#,##0.00");
  const char* heads[] = {"账号", "户名", "笔数", "金额", "日期", "加急"};
  for (int c = 0; c < 6; ++c) worksheet_write_string(ws, 0, static_cast<lxw_col_t>(c), heads[c], nullptr);
  lxw_datetime d1 = {2024, 3, 5, 0, 0, 0}, d2 = {2024, 12, 31, 8, 30, 15}, d3 = {2000, 2, 29, 0, 0, 0};
  worksheet_write_string(ws, 1, 0, "6222020200001", nullptr);
  worksheet_write_string(ws, 1, 1, "北京分行 工资户", nullptr);
  worksheet_write_number(ws, 1, 2, 12, nullptr);
  worksheet_write_number(ws, 1, 3, 1234.5, money);
  worksheet_write_datetime(ws, 1, 4, &d1, date);
  worksheet_write_boolean(ws, 1, 5, 1, nullptr);
  worksheet_write_string(ws, 2, 0, "6222020200002", nullptr);
  worksheet_write_string(ws, 2, 1, "上海测试有限公司", nullptr);
  worksheet_write_number(ws, 2, 2, 7, nullptr);
  worksheet_write_number(ws, 2, 3, 0.1, nullptr);
  worksheet_write_datetime(ws, 2, 4, &d2, stamp);
  worksheet_write_boolean(ws, 2, 5, 0, nullptr);
  worksheet_write_string(ws, 3, 0, "6222020200003", nullptr);
  worksheet_write_string(ws, 3, 1, "  空格户  ", nullptr);
  worksheet_write_number(ws, 3, 2, -3, nullptr);
  // Such a large number reads back as "1e+21" in kSheetRows.
  worksheet_write_number(ws, 3, 3, 1e21, nullptr);
  worksheet_write_datetime(ws, 3, 4, &d3, date);
  worksheet_write_string(ws, 4, 1, "无账号，表格到此结束", nullptr);
  worksheet_write_string(ws, 5, 0, "6222020200009", nullptr);
  worksheet_write_string(ws, 5, 1, "不应读入", nullptr);
  EXPECT_EQ(workbook_close(wb), LXW_NO_ERROR);
  return file;
}

// The expected data of sheet rows 2 to 4 for five fields. Numbers lose their display format
// ("1234.5", not "1,234.50"), dates read as yyyy-mm-dd with a time only when the cell has one, and
// the outer blanks of the name are trimmed.
const char* const kSheetRows =
    "6222020200001|北京分行 工资户|12|1234.5|2024-03-05|"
    "6222020200002|上海测试有限公司|7|0.1|2024-12-31 08:30:15|"
    "6222020200003|空格户|-3|1e+21|2000-02-29|";

} // namespace

TEST(KyStrQueryExcel, XlsxWithSharedAndInlineStrings) {
  TempDir dir;
  for (bool inlineStrings : {false, true}) {
    SCOPED_TRACE(inlineStrings);
    const std::string file = MakeXlsx(dir, inlineStrings ? "inline.xlsx" : "shared.xlsx", inlineStrings);
    TKyStrQuery q;
    // With the last argument 0 or 1, reading stops before the row that has no account number,
    // giving three records.
    ASSERT_EQ(q.LoadFromExcelFile(file, 5, 0, "acno|acname|count|amount|date", 0), 0);
    EXPECT_EQ(q.RecordCount(), 3);
    EXPECT_EQ(q.GetHeadText(), "acno|acname|count|amount|date|");
    EXPECT_EQ(q.GetDataText(), kSheetRows);
    ASSERT_EQ(q.LoadFromExcelFile(file, 6, 0, "a|b|c|d|e|urgent", 1), 0);
    // Boolean cells read as "TRUE" and "FALSE"; the third row's empty sixth cell reads as "".
    EXPECT_EQ(q.GetFieldValue("urgent", 1), "TRUE");
    EXPECT_EQ(q.GetFieldValue("urgent", 2), "FALSE");
    EXPECT_EQ(q.GetFieldValue("urgent", 3), "");
  }
}

TEST(KyStrQueryExcel, XlsFixture) {
  TKyStrQuery q;
  ASSERT_EQ(q.LoadFromExcelFile(std::string(KY_TEST_DATA) + "/strq_batch.xls", 5, 0, "acno|acname|count|amount|date", 1), 0);
  EXPECT_EQ(q.RecordCount(), 3);
  EXPECT_EQ(q.GetDataText(), kSheetRows);
}

TEST(KyStrQueryExcel, KeyColumnAndGivenRecordCount) {
  TempDir dir;
  const std::string file = MakeXlsx(dir, "b.xlsx", false);
  TKyStrQuery q;
  // Column 2 has a value in the row without account number: the table runs on to the next gap.
  ASSERT_EQ(q.LoadFromExcelFile(file, 2, 0, "acno|acname", 2), 0);
  EXPECT_EQ(q.RecordCount(), 5);
  EXPECT_EQ(q.GetFieldValue("acname", 5), "不应读入");
  // A given count reads that many rows whatever their key, then goes on with the test.
  ASSERT_EQ(q.LoadFromExcelFile(file, 2, 4, "acno|acname", 1), 0);
  EXPECT_EQ(q.RecordCount(), 5);
  EXPECT_EQ(q.GetFieldValue("acno", 4), "");
  ASSERT_EQ(q.LoadFromExcelFile(file, 2, 7, "acno|acname", 1), 0);
  EXPECT_EQ(q.RecordCount(), 7); // rows past the data come in empty, as the sheet shows them
}

TEST(KyStrQueryExcel, Errors) {
  TempDir dir;
  const std::string wrap = "从文件加载数据出错！错误原因：";
  TKyStrQuery q;
  EXPECT_EQ(ErrorOf([&] { q.LoadFromExcelFile(dir.Write("x.xlsx", "not a workbook"), 1, 0, "a", 1); }),
            wrap + "打开Excel文件出错！");
  EXPECT_EQ(ErrorOf([&] { q.LoadFromExcelFile(dir.Write("t.xlsx", "PK\x03\x04garbage"), 1, 0, "a", 1); }),
            wrap + "打开Excel文件出错！");
  EXPECT_EQ(ErrorOf([&] { q.LoadFromExcelFile(dir.Write("c.xls", std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + std::string(600, '\0')), 1, 0, "a", 1); }),
            wrap + "打开Excel文件出错！");
  // A damaged workbook on which the BIFF library reads far past a buffer of
  // its own (seen under AddressSanitizer): it is read in a process of its
  // own, and this one reports the file.
  EXPECT_EQ(ErrorOf([&] { q.LoadFromExcelFile(std::string(KY_TEST_DATA) + "/strq_damaged.xls", 1, 0, "a", 1); }),
            wrap + "打开Excel文件出错！");
  // With 2 fields and one heading name, the heading check raises before the file is looked for.
  // With matching counts the missing file returns -1.
  EXPECT_EQ(ErrorOf([&] { q.LoadFromExcelFile(dir.File("none.xlsx"), 2, 0, "a", 1); }), wrap + "字段头数不正确！");
  EXPECT_EQ(q.LoadFromExcelFile(dir.File("none.xlsx"), 1, 0, "a", 1), -1);
  // A member that unpacks beyond the limit is refused before it is read whole.
  const std::string file = MakeXlsx(dir, "big.xlsx", false);
  EXPECT_EQ(ErrorOf([&] { ky::OpenFirstSheet(file, 200); }), "打开Excel文件出错！");
  // Without a limit the sheet opens, and CellText takes a 1-based row and column: (2, 1) is the
  // first account number.
  EXPECT_EQ(ky::OpenFirstSheet(file)->CellText(2, 1), "6222020200001");
}

TEST(KyStrQueryExcel, NumberAndDateText) {
  // Integers print without a point, negative zero prints as "0", and 0.1 + 0.2 prints with enough
  // digits to show it is not 0.3.
  EXPECT_EQ(ky::SpreadsheetNumberText(42), "42");
  EXPECT_EQ(ky::SpreadsheetNumberText(-0.0), "0");
  EXPECT_EQ(ky::SpreadsheetNumberText(0.1 + 0.2), "0.30000000000000004");
  EXPECT_EQ(ky::SpreadsheetNumberText(1234567.891), "1234567.891");
  // The 1900 system counts serial 60 as 1900-02-29, so 61 is March 1. In the 1904 system serial 0
  // is 1904-01-01. The fraction is the time of day, 0.5 being noon.
  struct Case {
    double Serial;
    bool Date1904, TimeOnly;
    const char* Text;
  } cases[] = {
      {1, false, false, "1900-01-01"},   {59, false, false, "1900-02-28"},
      {60, false, false, "1900-02-29"},  {61, false, false, "1900-03-01"},
      {45356, false, false, "2024-03-05"}, {45657.354340277778, false, false, "2024-12-31 08:30:15"},
      {0, true, false, "1904-01-01"},    {0.5, false, true, "12:00:00"},
      {45356.99999999, false, false, "2024-03-06"}, // rounds up to midnight of the next day
  };
  for (const Case& c : cases) EXPECT_EQ(ky::SpreadsheetDateText(c.Serial, c.Date1904, c.TimeOnly), c.Text) << c.Serial;
}

// ------------------------------------------------------------------ progress

TEST(KyStrQueryProgress, OneUpdatePerRecordWithCounts) {
  TKyStrQuery q;
  TestProgress p;
  // cancelled starts true, so the false result shows the loader resets it.
  bool cancelled = true;
  // Each record gets one Update with aStep 1, and its message shows loaded over total, so two
  // records give Steps 2. With false the file loader's message has no counts; the Excel loader
  // reports only the running count.
  ASSERT_EQ(q.LoadFromString(kExample, 2, 0, &p, true, cancelled), 0);
  EXPECT_FALSE(cancelled);
  ASSERT_EQ(p.Messages.size(), 2u);
  EXPECT_EQ(p.Messages[1], "正在加载数据(2 / 2), 请稍候...");
  EXPECT_EQ(p.Steps, 2);

  TempDir dir;
  const std::string file = dir.Write("t.txt", "a|\r\n1|\r\n2|\r\n3|\r\n");
  TestProgress pf;
  ASSERT_EQ(q.LoadFromFile(file, 0, 0, &pf, false, cancelled), 0);
  EXPECT_EQ(pf.Messages, std::vector<std::string>(3, "正在加载文件数据, 请稍候..."));
  TestProgress pc;
  ASSERT_EQ(q.LoadFromCSVFile(dir.Write("c.csv", "1\n2\n"), 1, 0, "a", &pc, true, cancelled), 0);
  EXPECT_EQ(pc.Messages.back(), "正在加载CSV文件数据(2 / 2), 请稍候...");
  TestProgress px;
  ASSERT_EQ(q.LoadFromExcelFile(MakeXlsx(dir, "p.xlsx", false), 1, 0, "a", 1, &px, true, cancelled), 0);
  EXPECT_EQ(px.Messages, (std::vector<std::string>{"正在加载Excel文件数据(1), 请稍候...",
                                                   "正在加载Excel文件数据(2), 请稍候...",
                                                   "正在加载Excel文件数据(3), 请稍候..."}));
}

// A cancel returns 0 with cancelled set and leaves the table empty. Unlike a failed load, even the
// previous table is gone, and no Update follows the one that asked to cancel.
TEST(KyStrQueryProgress, CancelClearsTheTable) {
  TempDir dir;
  const std::string file = dir.Write("t.txt", "a|\r\n1|\r\n2|\r\n3|\r\n");
  TKyStrQuery q;
  q.LoadFromString(kExample, 2, 0);
  TestProgress p;
  p.CancelAt = 2;
  bool cancelled = false;
  EXPECT_EQ(q.LoadFromFile(file, 0, 0, &p, true, cancelled), 0);
  EXPECT_TRUE(cancelled);
  EXPECT_EQ(p.Messages.size(), 2u);
  EXPECT_EQ(q.FieldCount(), 0);
  EXPECT_EQ(q.RecordCount(), 0);
  EXPECT_EQ(q.GetAllText(), "");

  TestProgress ps;
  ps.CancelAt = 1;
  q.LoadFromString(kExample, 2, 0);
  EXPECT_EQ(q.LoadFromString(kExample, 2, 0, &ps, false, cancelled), 0);
  EXPECT_TRUE(cancelled);
  EXPECT_TRUE(q.IsEmpty());
}

// A failing Update raises its own error text after a fixed prefix. From LoadFromFile the message
// gets the file-load prefix in front of that.
TEST(KyStrQueryProgress, FailingUpdateRaises) {
  TKyStrQuery q;
  TestProgress p;
  p.FailAt = 2;
  bool cancelled = false;
  EXPECT_EQ(ErrorOf([&] { q.LoadFromString(kExample, 2, 0, &p, true, cancelled); }),
            "更新系统等待窗体出错！错误原因：窗口已关闭");
  TempDir dir;
  TestProgress pf;
  pf.FailAt = 1;
  EXPECT_EQ(ErrorOf([&] { q.LoadFromFile(dir.Write("t.txt", "a|\r\n1|\r\n"), 0, 0, &pf, true, cancelled); }),
            "从文件加载数据出错！错误原因：更新系统等待窗体出错！错误原因：窗口已关闭");
}
