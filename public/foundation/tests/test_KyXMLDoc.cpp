// The XML document: declaration rules, path addressing, editing with
// indentation, cursors, attributes, file encodings and failed loads.
#include "KyError.h"
#include "KyXMLDoc.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Scratch directory named from the process id and a per-process counter. It is emptied when
// created, so a leftover from an earlier run with the same pid cannot disturb Count(), and it is
// removed with everything in it on destruction.
class TempDir {
public:
  TempDir() {
    // For example, two TempDirs in process 1234 get kyxmldoc_1234_0 and kyxmldoc_1234_1, so tests
    // in one run never share files.
    mPath = fs::temp_directory_path() / ("kyxmldoc_" + std::to_string(getpid()) + "_" + std::to_string(sNext++));
    fs::remove_all(mPath);
    fs::create_directories(mPath);
  }
  ~TempDir() { fs::remove_all(mPath); }
  std::string File(const std::string& aName) const { return (mPath / aName).string(); }
  // Counts only the entries directly inside the directory; the save tests use it to show no extra
  // file is left next to the target.
  size_t Count() const { return static_cast<size_t>(std::distance(fs::directory_iterator(mPath), fs::directory_iterator())); }

private:
  // Shared by every TempDir and bumped once per construction; inline lets it be defined in the
  // class.
  static inline int sNext = 0;
  fs::path mPath;
};

// Binary mode keeps "\r\n" and multibyte sequences exactly as stored, so files compare byte for
// byte; a missing file yields "" because the stream simply fails.
std::string ReadBytes(const std::string& aFile) {
  std::ifstream in(aFile, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The temporary stream flushes and closes at the end of the statement, so the bytes are on disk
// before the next line reads them.
void WriteBytes(const std::string& aFile, const std::string& aBytes) {
  std::ofstream(aFile, std::ios::binary) << aBytes;
}

// Runs aCall and returns the message it raised ("" when it raised nothing).
template <typename F>
std::string Raised(F aCall) {
  // Only ky::Error is caught; any other exception escapes and fails the test.
  try {
    aCall();
  } catch (const ky::Error& e) {
    return e.what();
  }
  return "";
}

// Sample answer with CRLF breaks and two-space indentation. Its three record elements are spelt
// "rec", "rec" and "REC" to exercise case-insensitive matching, and ret_info holds non-ASCII text.
const std::string kAnswer =
    "<ap>\r\n"
    "  <head>\r\n"
    "    <succ_flag>1</succ_flag>\r\n"
    "    <Ret_Code>E001</Ret_Code>\r\n"
    "    <ret_info>账户不存在</ret_info>\r\n"
    "  </head>\r\n"
    "  <body>\r\n"
    "    <rec id=\"1\"><acno>001</acno></rec>\r\n"
    "    <rec id=\"2\"><acno>002</acno></rec>\r\n"
    "    <REC id=\"3\"><acno>003</acno></REC>\r\n"
    "  </body>\r\n"
    "</ap>";

} // namespace

// --- construction and declaration ------------------------------------------

TEST(KyXMLDoc, NewDocumentIsAnEmptyApBehindTheDefaultDeclaration) {
  TempDir dir;
  TKyXMLDoc doc;
  EXPECT_STREQ(doc.RootNode().name(), "ap");
  EXPECT_FALSE(doc.RootNode().first_child());
  EXPECT_EQ(doc.GetXMLVersion(), "1.0");
  EXPECT_EQ(doc.GetXMLEncoding(), "gb2312");
  EXPECT_EQ(doc.CurrentNode(), doc.RootNode());
  // GetXMLText gives the tree alone, with no declaration and no final break; the saved file adds
  // the declaration, a CRLF after it and a CRLF at the end.
  EXPECT_EQ(doc.GetXMLText(), "<ap/>");
  doc.SaveToFile(dir.File("new.xml"));
  EXPECT_EQ(ReadBytes(dir.File("new.xml")), "<?xml version=\"1.0\" encoding=\"gb2312\"?>\r\n<ap/>\r\n");
}

TEST(KyXMLDoc, ConstructorArgumentsAreTrimmedAndDefaulted) {
  // An empty first argument builds a new document; the root name, version and encoding are trimmed
  // before use.
  TKyXMLDoc config("", "  KySysConfig ", " 1.1 ", " UTF-8 ");
  EXPECT_STREQ(config.RootNode().name(), "KySysConfig");
  EXPECT_EQ(config.GetXMLVersion(), "1.1");
  EXPECT_EQ(config.GetXMLEncoding(), "UTF-8");

  // The stored text is trimmed of leading blanks and the trailing CRLF; with no declaration the
  // encoding stays at the gb2312 default.
  TKyXMLDoc answer("  <ap><head/></ap>\r\n");
  EXPECT_EQ(answer.XMLText(), "<ap><head/></ap>");
  EXPECT_EQ(answer.GetXMLEncoding(), "gb2312");

  // Unbalanced text raises from the constructor. rfind(prefix, 0) == 0 is a starts-with test,
  // since the parser's cause is appended after the prefix.
  EXPECT_EQ(Raised([] { TKyXMLDoc bad("<ap><head></ap>"); }).rfind("取XML文档根节点信息出错，错误原因：", 0), 0u);
}

TEST(KyXMLDoc, TextWithoutDeclarationGetsTheObjectsOwn) {
  // One object is reused for every case: text without a declaration keeps the object's "gbk",
  // while a declaration sets the encoding in either quote style and after leading blanks.
  TKyXMLDoc doc("", "", "", "gbk");
  // The xml-stylesheet instruction only starts with "xml", so it is not a declaration and that
  // case keeps "gbk".
  struct Case {
    const char* Text;
    const char* Encoding;
  } cases[] = {
      {"<ap><a>1</a></ap>", "gbk"},
      {"<?xml version=\"1.0\" encoding=\"UTF-8\"?><ap/>", "UTF-8"},
      {"  <?xml version='1.0' encoding='gb18030'?>\n<ap/>", "gb18030"},
      {"<?xml-stylesheet href=\"a.xsl\"?><ap/>", "gbk"}, // not a declaration
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Text);
    // Success returns 0; rejected text raises instead of returning a code, as the failed-load test
    // shows.
    EXPECT_EQ(doc.LoadFromString(c.Text), 0);
    EXPECT_EQ(doc.GetXMLEncoding(), c.Encoding);
    EXPECT_STREQ(doc.RootNode().name(), "ap");
  }
}

TEST(KyXMLDoc, GetRootNodeDiscardsEditsMadeSinceTheLoad) {
  TKyXMLDoc doc("<ap><a>1</a></ap>");
  doc.UpdateChildNodeText("", "a", "2");
  doc.AppendChildNode("", "b", "x");
  // GetRootNode parses the stored text again instead of keeping the edited tree, so both the
  // update and the append are lost.
  doc.GetRootNode();
  EXPECT_EQ(doc.GetXMLText(), "<ap><a>1</a></ap>");
}

TEST(KyXMLDoc, ClearKeepsTheRootAndItsAttributes) {
  TKyXMLDoc doc("<ap ver=\"2\">\r\n  <a>1</a>\r\n  <b><c/></b>\r\n</ap>");
  // Setting a current node and a child cursor first lets the test show that Clear resets both.
  doc.GoChildNode("b");
  doc.GetFirstChildNode();
  doc.Clear();
  // The root keeps its ver attribute while every child, whitespace text included, goes.
  EXPECT_EQ(doc.GetXMLText(), "<ap ver=\"2\"/>");
  EXPECT_EQ(doc.CurrentNode(), doc.RootNode());
  EXPECT_FALSE(doc.ChildCursor());
}

// --- names and paths -----------------------------------------------------------

TEST(KyXMLDoc, NamesMatchIgnoringCaseOfAtoZOnly) {
  TKyXMLDoc doc(kAnswer);
  EXPECT_EQ(doc.GetChildNodeText("HEAD", "ret_code"), "E001");
  EXPECT_EQ(doc.GetChildNodeText("head", "RET_INFO"), "账户不存在");
  EXPECT_EQ(doc.GetChildNodeCount("body", "rec"), 3);
  // The "Rec" segment and the index count all three matching children, so index 2 reaches the
  // element spelt "REC".
  EXPECT_EQ(doc.GetChildNodeText("body/Rec", "acno", 2), "003"); // the third "rec", whatever its case
  // Case folding covers only A to Z, so "é" never matches "e".
  EXPECT_FALSE(doc.ChildNodeIsExists("body", "réc"));
}

// Blank paths reach the root, a trailing slash and surrounding blanks are ignored, an index past
// the end reaches nothing, and a negative index still reaches a "rec".
TEST(KyXMLDoc, PathResolution) {
  TKyXMLDoc doc(kAnswer);
  struct Case {
    const char* Path;
    int PathIndex;
    const char* Node; // name of the node reached, "" for none
  } cases[] = {
      {"", 0, "ap"},         {"   ", 0, "ap"},     {"head", 0, "head"}, {"head/", 0, "head"},
      {" body/rec ", 1, "rec"}, {"body/rec", 2, "REC"}, {"body/rec", 3, ""}, {"head/x", 0, ""},
      {"body/rec/acno", 0, "acno"}, {"nohead", 0, ""},  {"body/rec", -1, "rec"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Path);
    // name() of a null pugi node is "", so an expected "" checks that nothing was found.
    EXPECT_STREQ(doc.GetPathNode(c.Path, c.PathIndex).name(), c.Node);
  }
  // PathIndex chooses among the last segment only.
  EXPECT_EQ(doc.GetPathNode("body/rec", 1).attribute("id").as_int(), 2);
  EXPECT_EQ(doc.GetChildNodeText("body/rec", "acno", 1), "002");

  // With creation requested by the third argument, any empty segment raises: a leading slash, a
  // doubled slash, a lone slash or a blank segment.
  for (const char* bad : {"/head", "head//x", "/", "head/ /x"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(Raised([&] { doc.GetPathNode(bad, 0, true); }), "XML路径不能为空！");
  }
  // Comparing with a fresh parse of kAnswer shows that the failed calls created no segment.
  EXPECT_EQ(doc.GetXMLText(), TKyXMLDoc(kAnswer).GetXMLText()); // nothing created on the way
}

TEST(KyXMLDoc, ReadingAMissingPathCreatesNothing) {
  TKyXMLDoc doc("<ap><body/></ap>");
  EXPECT_EQ(doc.GetChildNodeText("head", "ret_code"), "");
  EXPECT_FALSE(doc.GetChildNode("head", "ret_code"));
  EXPECT_FALSE(doc.ChildNodeIsExists("head", "ret_code"));
  // The count is -1 when the path itself is missing, whether or not a child name is given.
  EXPECT_EQ(doc.GetChildNodeCount("head", "ret_code"), -1);
  EXPECT_EQ(doc.GetChildNodeCount("head"), -1);
  EXPECT_EQ(doc.UpdateChildNodeText("head", "ret_code", "0"), -1);
  EXPECT_EQ(doc.DeleteChildNode("head", "ret_code"), -1);
  // None of the readers or failed writers above added anything to the tree.
  EXPECT_EQ(doc.GetXMLText(), "<ap><body/></ap>");
}

TEST(KyXMLDoc, EmptyNamesAreRefused) {
  TKyXMLDoc doc(kAnswer);
  // Names are trimmed before the empty check, so " \t" raises while " a " passes and returns true.
  EXPECT_EQ(Raised([&] { doc.CheckNodeName(" \t"); }), "节点名称不能为空！");
  EXPECT_TRUE(doc.CheckNodeName(" a "));
  EXPECT_EQ(Raised([&] { doc.GetChildNodeText("head", ""); }), "节点名称不能为空！");
  EXPECT_EQ(Raised([&] { doc.AppendChildNode("head", " ", "x"); }), "节点名称不能为空！");
  EXPECT_EQ(Raised([&] { doc.GetAttrNodeText("body", "rec", ""); }), "节点名称不能为空！");
  // The two-argument form names an attribute on the root, so an empty first argument is an empty
  // name and gets the node-name message.
  EXPECT_EQ(Raised([&] { doc.SetAttrNodeText("", "v"); }), "节点名称不能为空！");
  // An empty path is valid here (the root); only the blank child name raises.
  EXPECT_EQ(Raised([&] { doc.GetChildNodeCount("", " "); }), "节点名称不能为空！");
}

// --- editing -------------------------------------------------------------------

TEST(KyXMLDoc, AppendCreatesTheMissingPathIndented) {
  // A new document has no whitespace to copy, so each created level gets CRLF and two more spaces:
  // b at depth 2 is indented by four.
  TKyXMLDoc doc;
  EXPECT_STREQ(doc.AppendChildNode("a/b", "c", "1").name(), "c");
  doc.AppendChildNode("a/b", "d", "2");
  doc.AppendChildNode("", "e", "3");
  EXPECT_EQ(doc.GetXMLText(),
            "<ap>\r\n"
            "  <a>\r\n"
            "    <b>\r\n"
            "      <c>1</c>\r\n"
            "      <d>2</d>\r\n"
            "    </b>\r\n"
            "  </a>\r\n"
            "  <e>3</e>\r\n"
            "</ap>");
  // The usual write pattern: update, else append.
  if (doc.UpdateChildNodeText("a/b", "c", "9") < 0) FAIL();
  EXPECT_EQ(doc.UpdateChildNodeText("a/b", "f", "9"), -1);
  EXPECT_EQ(doc.GetChildNodeText("a/b", "c"), "9");
}

TEST(KyXMLDoc, AppendFollowsTheIndentationAlreadyThere) {
  // New elements copy the whitespace text already between siblings, here "\n\t" on an LF document.
  TKyXMLDoc tabbed("<ap>\n\t<a>1</a>\n</ap>");
  tabbed.AppendChildNode("", "b", "2");
  EXPECT_EQ(tabbed.GetXMLText(), "<ap>\n\t<a>1</a>\n\t<b>2</b>\n</ap>");

  // With no whitespace text around the children, none is inserted and the text stays on one line.
  TKyXMLDoc compact("<ap><a>1</a></ap>"); // as the server sends it: stays on one line
  compact.AppendChildNode("", "b", "2");
  EXPECT_EQ(compact.GetXMLText(), "<ap><a>1</a><b>2</b></ap>");
}

TEST(KyXMLDoc, SkipEmptyTextDecidesWhetherATextNodeExists) {
  TKyXMLDoc doc("<ap/>");
  // The fifth argument skips an empty value: true creates no text child, so "a" prints as <a/>,
  // while false leaves an empty pcdata child.
  const TKyXMLNode skipped = doc.AppendChildNode("", "a", "", 0, true);
  const TKyXMLNode kept = doc.AppendChildNode("", "b", "", 0, false);
  EXPECT_FALSE(skipped.first_child());
  ASSERT_TRUE(kept.first_child());
  EXPECT_EQ(kept.first_child().type(), pugi::node_pcdata);
  EXPECT_STREQ(kept.first_child().value(), "");
  // A non-empty value is stored whatever the flag.
  EXPECT_STREQ(doc.AppendChildNode("", "c", "x", 0, true).text().get(), "x");
  // Giving "b" an element child removes its empty pcdata, so "b" prints with indented children
  // instead of mixed content.
  doc.AppendChildNode("b", "d", "1"); // the empty text goes once "b" gets an element
  EXPECT_EQ(doc.GetXMLText(), "<ap>\r\n  <a/>\r\n  <b>\r\n    <d>1</d>\r\n  </b>\r\n  <c>x</c>\r\n</ap>");
}

TEST(KyXMLDoc, TextOfAnElementWithChildrenIsNeitherReadNorOverwritten) {
  TKyXMLDoc doc(kAnswer);
  // An element with element children has no text to read, and Update refuses it with -1, leaving
  // its children intact.
  EXPECT_EQ(doc.GetChildNodeText("", "head"), "");
  EXPECT_EQ(doc.UpdateChildNodeText("", "head", "x"), -1);
  EXPECT_EQ(doc.GetChildNodeText("head", "succ_flag"), "1");
  TKyXMLDoc cdata("<ap><serial_record><![CDATA[a|b|]]></serial_record></ap>");
  // CDATA content counts as text and comes back without its wrapper.
  EXPECT_EQ(cdata.GetChildNodeText("", "serial_record"), "a|b|");
}

TEST(KyXMLDoc, InvalidNamesAreRefusedBeforeAnythingIsCreated) {
  TKyXMLDoc doc;
  // Names are checked as XML names before any path segment is made.
  EXPECT_EQ(Raised([&] { doc.AppendChildNode("a", "b c", "x"); }), "节点名称无效：b c");
  EXPECT_NE(Raised([&] { doc.GetPathNode("a/b/1x", 0, true); }), "");
  // This two-argument form appends a name and value under the current node.
  EXPECT_NE(Raised([&] { doc.AppendChildNode("<x>", "v"); }), "");
  // None of the refused calls created "a".
  EXPECT_EQ(doc.GetXMLText(), "<ap/>");
}

TEST(KyXMLDoc, DeletionTakesTheNeighbouringTextNodes) {
  TKyXMLDoc only("<ap>\r\n  <a>1</a>\r\n</ap>");
  // Deleting the only child also removes the whitespace text on both sides, leaving the root with
  // no children.
  EXPECT_EQ(only.DeleteChildNode("", "a"), 0);
  EXPECT_FALSE(only.RootNode().first_child());

  TKyXMLDoc middle("<ap>\r\n  <a/>\r\n  <b/>\r\n  <c/>\r\n</ap>");
  EXPECT_EQ(middle.DeleteChildNode("", "B"), 0);
  // For a middle child ("B" matches "b"), the text before and after it goes, so "a" and "c" end up
  // on one line.
  EXPECT_EQ(middle.GetXMLText(), "<ap>\r\n  <a/><c/>\r\n</ap>");

  TKyXMLDoc byIndex("<ap>\r\n  <a/>\r\n  <b/>\r\n</ap>");
  // The index counts element children only, skipping whitespace text. The breaks on both sides of
  // "b" go, so <a/> sits right before the closing tag.
  EXPECT_EQ(byIndex.DeleteChildNode(1), 0); // element children only: "b"
  EXPECT_EQ(byIndex.GetXMLText(), "<ap>\r\n  <a/></ap>");
  EXPECT_EQ(byIndex.DeleteChildNode(5), -1);
  EXPECT_EQ(byIndex.DeleteChildNode(-1), -1);
  // "a" has no children, so index 1 under it fails like the out-of-range and negative indexes.
  EXPECT_EQ(byIndex.DeleteChildNode("a", 1), -1);
}

TEST(KyXMLDoc, DeletingTheCurrentNodesBranchMovesTheCursorsToSafety) {
  TKyXMLDoc doc(kAnswer);
  ASSERT_TRUE(doc.GoChildNode("body"));     // first rec
  ASSERT_TRUE(doc.GoChildNode());           // its acno
  doc.GetParentNode();                      // rec 1
  doc.GetFirstChildNode();                  // acno
  // Both the current node (rec 1) and the child cursor (its acno) lie in the deleted branch, so
  // the current node moves up to body and the cursor is cleared.
  ASSERT_EQ(doc.DeleteChildNode("body", "rec"), 0);
  EXPECT_STREQ(doc.CurrentNode().name(), "body");
  EXPECT_FALSE(doc.ChildCursor());
  // Read relative to the current node, body, whose first rec is now rec 2.
  EXPECT_EQ(doc.GetChildNodeText("rec", 0), ""); // rec 2 has element children
  EXPECT_EQ(doc.GetChildNodeCount("body"), 2);
}

TEST(KyXMLDoc, PositionalInsertIsTakenLiterally) {
  TKyXMLDoc doc("<ap>\r\n  <a/>\r\n</ap>");
  // The (name, value, index) form counts every child, whitespace text included, and adds no
  // indentation. Index 0 goes before the leading break, 4 equals the child count after that insert
  // and goes at the end, and 9 is past the end and fails.
  EXPECT_TRUE(doc.AppendChildNode("x", "1", 0));
  EXPECT_TRUE(doc.AppendChildNode("y", "2", 4)); // at the very end, after the closing text
  EXPECT_FALSE(doc.AppendChildNode("z", "3", 9));
  EXPECT_EQ(doc.GetXMLText(), "<ap><x>1</x>\r\n  <a/>\r\n<y>2</y></ap>");
  EXPECT_EQ(doc.GetChildNodeText(0), "1");
  // The index-only reader counts elements: x is 0, a is 1, y is 2.
  EXPECT_EQ(doc.GetChildNodeText(2), "2");
}

TEST(KyXMLDoc, AppendingAnExistingNodeMovesOrCopiesIt) {
  TKyXMLDoc doc("<ap><a><x>1</x></a><b/></ap>");
  TKyXMLNode x = doc.GetChildNode("a", "x");
  // A node of the same document is moved, not copied, and the same handle comes back.
  EXPECT_EQ(doc.AppendChildNode("b", x), x);
  // "b" had no children, so the moved x gets a CRLF and depth-based indentation inside it, while
  // the compact root line is left as it was.
  EXPECT_EQ(doc.GetXMLText(), "<ap><a/><b>\r\n    <x>1</x>\r\n  </b></ap>");

  TKyXMLDoc other("<ap><y>2</y></ap>");
  // A node of another document is copied: "c" is created and the source keeps its y.
  const TKyXMLNode copy = doc.AppendChildNode("c", other.GetChildNode("", "y"));
  ASSERT_TRUE(copy);
  EXPECT_EQ(doc.GetChildNodeText("c", "y"), "2");
  EXPECT_EQ(other.GetChildNodeText("", "y"), "2");

  // A node cannot become its own descendant, and the path is not created then.
  const std::string before = doc.GetXMLText();
  // Moving "b" under "b/new" would make it its own descendant, so null is returned before "b/new"
  // exists; a null node is refused as well.
  EXPECT_FALSE(doc.AppendChildNode("b/new", doc.GetPathNode("b")));
  EXPECT_FALSE(doc.AppendChildNode(TKyXMLNode()));
  EXPECT_EQ(doc.GetXMLText(), before);
}

// --- navigation ---------------------------------------------------------------

TEST(KyXMLDoc, NavigationAmongSiblingsSkipsTextAndStopsAtTheEnds) {
  TKyXMLDoc doc(kAnswer);
  const TKyXMLNode root = doc.RootNode();
  // At the root, parent, next and first all return the root itself instead of null.
  EXPECT_EQ(doc.GetParentNode(), root);
  EXPECT_EQ(doc.GetNextNode(), root);
  EXPECT_EQ(doc.GetFirstNode(), root);

  EXPECT_STREQ(doc.GoChildNode().name(), "head");
  EXPECT_STREQ(doc.GetNextNode().name(), "body");
  // Past the last element, GetNextNode returns null and leaves the current node in place.
  EXPECT_FALSE(doc.GetNextNode()); // at the last element
  EXPECT_STREQ(doc.CurrentNode().name(), "body");
  EXPECT_STREQ(doc.GetPriorNode().name(), "head");
  EXPECT_FALSE(doc.GetPriorNode());
  EXPECT_STREQ(doc.GetLastNode().name(), "body");
  EXPECT_STREQ(doc.GetFirstNode().name(), "head");
  // Both readers work on the children of the current node, head: element index 1 is Ret_Code, and
  // the name match ignores case.
  EXPECT_EQ(doc.GetChildNodeText(1), "E001");
  EXPECT_EQ(doc.GetChildNodeText("RET_CODE"), "E001");

  // GoChildNode with a path moves to the first element child of the node reached, here the acno of
  // the third record.
  EXPECT_STREQ(doc.GoChildNode("body/rec", 2).name(), "acno");
  EXPECT_FALSE(doc.GoChildNode()); // acno has only text: no move
  EXPECT_STREQ(doc.CurrentNode().name(), "acno");
  // A missing path returns null and leaves the current node where it was.
  EXPECT_FALSE(doc.GoChildNode("nowhere"));
  EXPECT_STREQ(doc.GetParentNode().name(), "REC");
}

TEST(KyXMLDoc, ChildCursorWalksTheCurrentNodesChildren) {
  TKyXMLDoc doc(kAnswer);
  doc.GoChildNode("");
  doc.GetNextNode(); // body
  // The child cursor is separate from the current node, walks only element children and stops at
  // either end instead of returning null.
  EXPECT_STREQ(doc.GetNextChildNode().attribute("id").value(), "1"); // no cursor yet: the first
  EXPECT_STREQ(doc.GetNextChildNode().attribute("id").value(), "2");
  EXPECT_STREQ(doc.GetNextChildNode().attribute("id").value(), "3");
  EXPECT_STREQ(doc.GetNextChildNode().attribute("id").value(), "3"); // stays on the last
  EXPECT_STREQ(doc.GetPriorChildNode().attribute("id").value(), "2");
  EXPECT_STREQ(doc.GetFirstChildNode().attribute("id").value(), "1");
  EXPECT_STREQ(doc.GetPriorChildNode().attribute("id").value(), "1");
  EXPECT_STREQ(doc.GetLastChildNode().attribute("id").value(), "3");
  // Changing the current node resets the cursor, so the next call starts at head's first element
  // child, even when moving backwards.
  doc.GetPriorNode(); // head: the cursor no longer belongs to the current node
  EXPECT_STREQ(doc.GetPriorChildNode().name(), "succ_flag");
}

// --- attributes -----------------------------------------------------------------

TEST(KyXMLDoc, AttributesByPathAndOnTheCurrentNode) {
  TKyXMLDoc doc(kAnswer);
  // The full form takes path, element name, attribute, then an index for the path's last segment
  // and one among the matching children.
  EXPECT_EQ(doc.GetAttrNodeText("body", "rec", "id", 0, 1), "2");
  EXPECT_EQ(doc.GetAttrNodeText("body", "rec", "missing"), "");
  EXPECT_EQ(doc.GetAttrNodeText("body", "nothing", "id"), "");
  EXPECT_EQ(doc.SetAttrNodeText("body", "rec", "flag", "1", 0, 2), 0);
  // Setting an attribute that exists replaces its value instead of adding a second one.
  EXPECT_EQ(doc.SetAttrNodeText("body", "rec", "id", "30", 0, 2), 0); // replaces
  EXPECT_EQ(doc.GetPathNode("body/rec", 2).attribute("id").as_int(), 30);
  EXPECT_TRUE(doc.AttrNodeIsExists("body", "rec", "flag", 0, 2));
  EXPECT_EQ(doc.DeleteAttrNode("body", "rec", "flag", 0, 2), 0);
  EXPECT_FALSE(doc.AttrNodeIsExists("body", "rec", "flag", 0, 2));
  EXPECT_EQ(doc.SetAttrNodeText("body", "nothing", "id", "1"), -1);
  EXPECT_EQ(doc.DeleteAttrNode("body", "nothing", "id"), -1);
  EXPECT_FALSE(doc.AttrNodeIsExists("nobody", "rec", "id"));
  // An invalid attribute name raises with the set-attribute prefix followed by the cause.
  EXPECT_EQ(Raised([&] { doc.SetAttrNodeText("body", "rec", "a b", "1"); }),
            "设置属性节点值出错，错误原因：属性名称无效：a b");

  // The secure channel and the user settings set attributes on the root.
  EXPECT_EQ(doc.SetAttrNodeText("sign", "签名"), 0);
  EXPECT_STREQ(doc.RootNode().attribute("sign").value(), "签名");
  EXPECT_EQ(doc.GetAttrNodeText("sign"), "签名");
  EXPECT_TRUE(doc.AttrNodeIsExists("sign"));
  EXPECT_EQ(doc.DeleteAttrNode("sign"), 0);
  EXPECT_FALSE(doc.AttrNodeIsExists("sign"));
  // A deleted attribute reads back as "" instead of raising.
  EXPECT_EQ(doc.GetAttrNodeText("sign"), "");
}

// --- files and encodings -----------------------------------------------------------

// GB18030 bytes: 中 D6D0 (GB2312), 镕 E946 (GBK only), 𠀀 95328236 (four bytes).
TEST(KyXMLDoc, GB18030FileComesBackByteForByteAfterOneEdit) {
  // A gb2312-declared file holding GBK-only and four-byte characters is loaded, edited once and
  // saved over itself. The result must match the original except for the edited text, so the
  // declaration, CRLFs, entities, self-closing tag and attribute all round-trip.
  TempDir dir;
  const std::string head = "<?xml version=\"1.0\" encoding=\"gb2312\"?>\r\n";
  const std::string before = head +
                             "<KyUserConfig>\r\n"
                             "  <UserName>\xD6\xD0\xE9\x46</UserName>\r\n"
                             "  <Memo>\x95\x32\x82\x36 &amp; &lt;x&gt;</Memo>\r\n"
                             "  <Empty/>\r\n"
                             "  <List>\r\n"
                             "    <Item no=\"1\">a</Item>\r\n"
                             "  </List>\r\n"
                             "</KyUserConfig>\r\n";
  std::string after = before;
  // Expected file: only the old UserName bytes swap for the new value's bytes in the same
  // encoding.
  after.replace(after.find("\xD6\xD0\xE9\x46"), 4, "\xE9\x46\x95\x32\x82\x36");
  WriteBytes(dir.File("KyUserConfig.xml"), before);

  TKyXMLDoc doc("", "KyUserConfig");
  EXPECT_EQ(doc.LoadFromFile(dir.File("KyUserConfig.xml")), 0);
  // Text comes back as UTF-8 strings, so the file's bytes are decoded on load and re-encoded on
  // save.
  EXPECT_EQ(doc.GetChildNodeText("", "UserName"), "中镕");
  EXPECT_EQ(doc.GetChildNodeText("", "Memo"), "𠀀 & <x>");
  EXPECT_EQ(doc.UpdateChildNodeText("", "UserName", "镕𠀀"), 0);
  EXPECT_EQ(doc.SaveToFile(dir.File("KyUserConfig.xml")), 0);
  EXPECT_EQ(ReadBytes(dir.File("KyUserConfig.xml")), after);
  // Only the target file exists after the save.
  EXPECT_EQ(dir.Count(), 1u); // no temporary file left behind
}

// Each file holds one character in a different encoding. A byte-order mark wins, even over the
// gb2312 declaration in the UTF-8 case; otherwise the declaration decides, and with neither
// GB18030 is used.
TEST(KyXMLDoc, LoadFromFileDecodesAsTheBytesSay) {
  TempDir dir;
  struct Case {
    const char* Name;
    std::string Bytes;
  } cases[] = {
      {"no declaration: GB18030", "<ap><n>\xD6\xD0</n></ap>"},
      {"declared gbk", "<?xml version=\"1.0\" encoding=\"GBK\"?><ap><n>\xD6\xD0</n></ap>"},
      {"declared utf-8", "<?xml version=\"1.0\" encoding='utf-8' ?>\n<ap><n>\xE4\xB8\xAD</n></ap>"},
      {"utf-8 mark", "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"gb2312\"?><ap><n>\xE4\xB8\xAD</n></ap>"},
      {"utf-16 mark", std::string("\xFF\xFE<\0a\0p\0>\0<\0n\0>\0\x2D\x4E<\0/\0n\0>\0<\0/\0a\0p\0>\0", 36)},
      {"declared latin-1", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><ap><n>\xE9</n></ap>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    WriteBytes(dir.File("f.xml"), c.Bytes);
    TKyXMLDoc doc;
    doc.LoadFromFile(dir.File("f.xml"));
    // Only the Latin-1 case holds a different character; every other case must decode to the same
    // CJK character.
    EXPECT_EQ(doc.GetChildNodeText("", "n"), std::string(c.Name) == "declared latin-1" ? "é" : "中");
  }
}

TEST(KyXMLDoc, SaveWritesTheDeclaredEncoding) {
  TempDir dir;
  TKyXMLDoc utf8("<?xml version=\"1.0\" encoding=\"UTF-8\"?><ap><n>中</n></ap>");
  utf8.SaveToFile(dir.File("u.xml"));
  // The saved bytes follow the declared UTF-8, with CRLF after the declaration and at the end.
  EXPECT_EQ(ReadBytes(dir.File("u.xml")),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<ap><n>\xE4\xB8\xAD</n></ap>\r\n");

  // A character the declared encoding cannot hold fails the save and leaves
  // the old file alone.
  WriteBytes(dir.File("l.xml"), "old");
  TKyXMLDoc latin("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><ap><n>中</n></ap>");
  // "中" has no ISO-8859-1 form, so the save raises with the save prefix.
  EXPECT_EQ(Raised([&] { latin.SaveToFile(dir.File("l.xml")); }).rfind("保存XML为文件出错，错误原因：", 0), 0u);
  EXPECT_EQ(ReadBytes(dir.File("l.xml")), "old");
  // Two entries, u.xml and the untouched l.xml, show the failed save left no partial file behind.
  EXPECT_EQ(dir.Count(), 2u);
  // A missing directory also makes the save raise.
  EXPECT_NE(Raised([&] { utf8.SaveToFile(dir.File("no/such/dir/x.xml")); }), "");
}

// --- failed loads ---------------------------------------------------------------------

TEST(KyXMLDoc, RejectedTextLeavesAnObjectThatAnswersSafely) {
  TempDir dir;
  // Each rejected text (unbalanced, two roots, trailing junk, no element, only a comment) raises.
  // The object keeps the text but has null root and current nodes, and every call below answers
  // empty, null or -1 instead of raising.
  for (const char* bad : {"<ap><a></ap>", "<ap/><ap/>", "<ap/>junk", "text", "<!-- only -->"}) {
    SCOPED_TRACE(bad);
    TKyXMLDoc doc(kAnswer);
    doc.GoChildNode("body");
    EXPECT_EQ(Raised([&] { doc.LoadFromString(bad); }), "从文本加载XML出错！");
    EXPECT_EQ(doc.XMLText(), bad);
    EXPECT_FALSE(doc.RootNode());
    EXPECT_FALSE(doc.CurrentNode());
    EXPECT_EQ(doc.GetXMLText(), "");
    EXPECT_EQ(doc.GetChildNodeText("head", "ret_code"), "");
    EXPECT_EQ(doc.GetChildNodeText(0), "");
    EXPECT_FALSE(doc.AppendChildNode("a/b", "c", "1"));
    EXPECT_FALSE(doc.AppendChildNode("c", "1"));
    EXPECT_EQ(doc.UpdateChildNodeText("", "a", "1"), -1);
    EXPECT_EQ(doc.DeleteChildNode(0), -1);
    EXPECT_EQ(doc.GetChildNodeCount(""), -1);
    EXPECT_EQ(doc.SetAttrNodeText("a", "1"), -1);
    EXPECT_EQ(doc.SetAttrNodeText("", "a", "b", "1"), -1);
    EXPECT_FALSE(doc.GetParentNode());
    EXPECT_FALSE(doc.GetNextNode());
    EXPECT_FALSE(doc.GetNextChildNode());
    // Clear with no root changes nothing; saving then raises the invalid-root cause and creates no
    // file.
    doc.Clear();
    EXPECT_EQ(Raised([&] { doc.SaveToFile(dir.File("x.xml")); }), "保存XML为文件出错，错误原因：XML文档根节点无效！");
    EXPECT_FALSE(fs::exists(dir.File("x.xml")));
    // GetRootNode parses the stored text again, which is still the rejected one, so it raises.
    EXPECT_NE(Raised([&] { doc.GetRootNode(); }), ""); // still the rejected text
    // A later good load restores the object completely.
    EXPECT_EQ(doc.LoadFromString("<ap><a>1</a></ap>"), 0);
    EXPECT_EQ(doc.GetChildNodeText("", "a"), "1");
  }
}

TEST(KyXMLDoc, LoadFromFileFailures) {
  TempDir dir;
  TKyXMLDoc doc("<ap><a>1</a></ap>");
  // A file that cannot be read or decoded changes nothing.
  EXPECT_EQ(Raised([&] { doc.LoadFromFile(dir.File("missing.xml")); }).rfind("从文件加载XML出错，错误原因：", 0), 0u);
  WriteBytes(dir.File("bad-utf8.xml"), "<?xml version=\"1.0\" encoding=\"UTF-8\"?><ap>\xFF</ap>");
  EXPECT_NE(Raised([&] { doc.LoadFromFile(dir.File("bad-utf8.xml")); }), "");
  EXPECT_EQ(doc.GetChildNodeText("", "a"), "1");

  WriteBytes(dir.File("empty-root.xml"), "<?xml version=\"1.0\" encoding=\"gb2312\"?>\r\n");
  // A declaration with no element decodes but has no root: the root error is nested inside the
  // file-load prefix, and this time the root is left null.
  EXPECT_EQ(Raised([&] { doc.LoadFromFile(dir.File("empty-root.xml")); }),
            "从文件加载XML出错，错误原因：取XML文档根节点信息出错，错误原因：XML文档根节点无效！");
  EXPECT_FALSE(doc.RootNode());
}
