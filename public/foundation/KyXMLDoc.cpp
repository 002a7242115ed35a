/*
 * Wraps a pugixml document that keeps its source text (mXMLText), a default declaration and a
 * default root name. Rebuild parses that text with whitespace kept, puts the declaration in front
 * when the text lacks one, and checks the top level. Path operations split a path into segments
 * and resolve element children by name, creating missing levels on request. Current-node
 * operations work on mCurrentNode, and a separate child cursor, mChildCursor, walks that node's
 * element children. Appends and deletes keep the indentation text nodes around elements in step,
 * and deleting moves both cursors out of a removed subtree. Saving prints the top-level nodes and
 * encodes them into the declared encoding.
 */
#include "KyXMLDoc.h"

#include "KyFileIO.h"

#include "KyEncoding.h"
#include "KyError.h"
#include "KyText.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr const char* kMsgEmptyName = "节点名称不能为空！";
constexpr const char* kMsgEmptyPath = "XML路径不能为空！";
// Each %s message wraps the what() of the ky::Error caught below; kMsgLoadText takes no argument,
// so LoadFromString reports no cause.
constexpr const char* kMsgLoadFile = "从文件加载XML出错，错误原因：%s";
constexpr const char* kMsgLoadText = "从文本加载XML出错！";
constexpr const char* kMsgSaveFile = "保存XML为文件出错，错误原因：%s";
constexpr const char* kMsgNoRoot = "XML文档根节点无效！";
constexpr const char* kMsgRootInfo = "取XML文档根节点信息出错，错误原因：%s";
constexpr const char* kMsgSetAttr = "设置属性节点值出错，错误原因：%s";

// Whitespace is kept so that a document is written back as it was read; line
// ends are not normalised for the same reason (an indented GB18030 file with
// CR LF must come back byte for byte). The fragment mode lets the top level be
// checked here, since the plain mode silently drops stray text there.
constexpr unsigned kParseFlags = (pugi::parse_default & ~pugi::parse_eol) | pugi::parse_ws_pcdata |
                                 pugi::parse_declaration | pugi::parse_comments | pugi::parse_pi |
                                 pugi::parse_doctype | pugi::parse_fragment;
// Raw printing adds no indentation or line breaks of its own, so the whitespace text nodes kept by
// kParseFlags are the only layout in the output.
constexpr unsigned kPrintFlags = pugi::format_raw;

// Appended nodes are indented as the system's files are: CR LF and two spaces
// per level.
constexpr const char* kLineBreak = "\r\n";
// Example: Indent(2) is CR LF followed by 4 spaces.
constexpr int kIndentWidth = 2;

// Collects pugixml's printed output into a caller's string; that string must outlive the writer,
// which holds only a reference to it.
class StringWriter : public pugi::xml_writer {
public:
  explicit StringWriter(std::string& aOut) : mOut(aOut) {}
  void write(const void* aData, size_t aSize) override { mOut.append(static_cast<const char*>(aData), aSize); }

private:
  std::string& mOut;
};

// Only space, tab, CR and LF count as blank; an empty string is blank.
bool IsBlank(std::string_view s) {
  for (char c : s)
    if (c != ' ' && c != '\t' && c != '\r' && c != '\n') return false;
  return true;
}

// Whitespace-only text nodes are the indentation between elements; PlaceIndented copies them and
// DeleteNode removes them.
bool IsBlankText(pugi::xml_node n) { return n.type() == pugi::node_pcdata && IsBlank(n.value()); }

bool IsElement(pugi::xml_node n) { return n.type() == pugi::node_element; }

// FirstElement, LastElement, PriorElement and NextElement skip text, comments and processing
// instructions, and give a null node when there is no element.
pugi::xml_node FirstElement(pugi::xml_node aParent) {
  for (pugi::xml_node c = aParent.first_child(); c; c = c.next_sibling())
    if (IsElement(c)) return c;
  return {};
}

pugi::xml_node LastElement(pugi::xml_node aParent) {
  for (pugi::xml_node c = aParent.last_child(); c; c = c.previous_sibling())
    if (IsElement(c)) return c;
  return {};
}

pugi::xml_node PriorElement(pugi::xml_node aNode) {
  for (pugi::xml_node c = aNode.previous_sibling(); c; c = c.previous_sibling())
    if (IsElement(c)) return c;
  return {};
}

pugi::xml_node NextElement(pugi::xml_node aNode) {
  for (pugi::xml_node c = aNode.next_sibling(); c; c = c.next_sibling())
    if (IsElement(c)) return c;
  return {};
}

// aNode is aAncestor or lies below it.
bool IsInside(pugi::xml_node aNode, pugi::xml_node aAncestor) {
  if (!aAncestor) return false;
  for (pugi::xml_node p = aNode; p; p = p.parent())
    if (p == aAncestor) return true;
  return false;
}

std::string Indent(int aLevel) { return kLineBreak + std::string(static_cast<size_t>(aLevel) * kIndentWidth, ' '); }

// Counts element ancestors only, stopping at the document node: the root element has depth 0 and
// its children depth 1.
int Depth(pugi::xml_node aElement) {
  int depth = 0;
  for (pugi::xml_node p = aElement.parent(); p && IsElement(p); p = p.parent()) ++depth;
  return depth;
}

// Any byte of 0x80 or above passes here, so multi-byte UTF-8 names get through byte by byte;
// IsValidXMLName then checks the UTF-8 as a whole.
bool IsNameStart(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == ':' || c >= 0x80;
}
bool IsNameChar(unsigned char c) { return IsNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.'; }

// The DOM would refuse to create an element or attribute with such a name;
// writing it anyway would produce a file nobody can read back.
bool IsValidXMLName(std::string_view aName) {
  // The first byte must be a name start, so "1abc" or "-x" is refused, while digits, '-' and '.'
  // are accepted after it.
  if (aName.empty() || !IsNameStart(static_cast<unsigned char>(aName[0]))) return false;
  for (char c : aName)
    if (!IsNameChar(static_cast<unsigned char>(c))) return false;
  return ky::IsValidUtf8(aName);
}

// Throws instead of returning, so callers can check a name before they touch the tree.
void RequireValidName(std::string_view aName) {
  if (!IsValidXMLName(aName)) ky::Raise(ky::Format("节点名称无效：%.*s", static_cast<int>(aName.size()), aName.data()));
}

// "<?xml" starts a declaration only when a blank follows; "<?xml-stylesheet"
// is an ordinary processing instruction and needs a declaration in front.
bool StartsWithDeclaration(std::string_view aText) {
  // Example: "<?xml version=..." counts as a declaration when the byte after "<?xml" is one
  // ky::IsTrimChar accepts; "<?xml-stylesheet" does not, because '-' follows.
  return ky::StartsWith(aText, "<?xml") && aText.size() > 5 && ky::IsTrimChar(aText[5]);
}

// Returns the first declaration node at the top level, or a null node, whose attributes read as
// empty text in GetXMLEncoding and GetXMLVersion.
pugi::xml_node Declaration(const pugi::xml_document& aDocument) {
  for (pugi::xml_node c = aDocument.first_child(); c; c = c.next_sibling())
    if (c.type() == pugi::node_declaration) return c;
  return {};
}

// A real document has exactly one element at the top, no text beside it, and
// its declaration (if any) in front of everything else.
void CheckTopLevel(const pugi::xml_document& aDocument) {
  // kParseFlags include parse_fragment, so pugixml accepts several elements or stray text at the
  // top; this restores the document rules. Example: a comment followed by a declaration raises,
  // because the comment has already set seenContent.
  int elements = 0;
  bool seenContent = false;
  for (pugi::xml_node c = aDocument.first_child(); c; c = c.next_sibling()) {
    switch (c.type()) {
    case pugi::node_pcdata:
      if (!IsBlank(c.value())) ky::Raise("XML格式错误：文档元素之外存在文本");
      break;
    case pugi::node_cdata:
      ky::Raise("XML格式错误：文档元素之外存在文本");
    case pugi::node_declaration:
      if (seenContent) ky::Raise("XML格式错误：XML声明不在文档开头");
      seenContent = true;
      break;
    case pugi::node_element:
      if (++elements > 1) ky::Raise("XML格式错误：文档元素不止一个");
      seenContent = true;
      break;
    default:
      seenContent = true;
      break;
    }
  }
  // Example: a text holding only a declaration and a comment has no element and is refused.
  if (elements == 0) ky::Raise(kMsgNoRoot);
}

// False for a null node or one that is not an element. An empty element gets a new text child, and
// a single text or CDATA child gets its value replaced (a CDATA node stays CDATA).
bool SetNodeText(pugi::xml_node aNode, const std::string& aText) {
  if (!aNode || !IsElement(aNode)) return false;
  pugi::xml_node first = aNode.first_child();
  if (!first) return aNode.append_child(pugi::node_pcdata).set_value(aText.c_str());
  // Like the DOM, refuse to replace element children by a text.
  if (first.next_sibling() || (first.type() != pugi::node_pcdata && first.type() != pugi::node_cdata)) return false;
  return first.set_value(aText.c_str());
}


// The value of the encoding pseudo-attribute of a declaration at the start of
// aBytes; "" when there is none.
std::string DeclaredEncoding(std::string_view aBytes) {
  // Example: `<?xml version="1.0" encoding="GBK"?>` gives "GBK". Only the part before "?>" is
  // searched, and the search starts at 5, so text[pos - 1] is always in range; "xencoding" is
  // skipped because no trim character comes before it. An unclosed quote gives "".
  std::string_view text = ky::TrimView(aBytes);
  if (!StartsWithDeclaration(text)) return "";
  const size_t end = text.find("?>");
  if (end == std::string_view::npos) return "";
  text = text.substr(0, end);
  size_t pos = 5;
  while ((pos = text.find("encoding", pos)) != std::string_view::npos) {
    size_t i = pos + 8;
    const bool attributeStart = ky::IsTrimChar(text[pos - 1]);
    pos = i;
    if (!attributeStart) continue;
    while (i < text.size() && ky::IsTrimChar(text[i])) ++i;
    if (i >= text.size() || text[i] != '=') continue;
    ++i;
    while (i < text.size() && ky::IsTrimChar(text[i])) ++i;
    if (i >= text.size() || (text[i] != '"' && text[i] != '\'')) continue;
    const char quote = text[i++];
    const size_t close = text.find(quote, i);
    if (close == std::string_view::npos) return "";
    return std::string(text.substr(i, close - i));
  }
  return "";
}

} // namespace

namespace ky {

// A byte order mark decides the encoding first and is cut off; otherwise the encoding named in the
// declaration is passed on to ky::DecodeText.
std::string DecodeXMLBytes(std::string_view aBytes) {
  if (StartsWith(aBytes, "\xEF\xBB\xBF")) return DecodeText(aBytes.substr(3), "UTF-8");
  if (StartsWith(aBytes, "\xFF\xFE")) return DecodeText(aBytes.substr(2), "UTF-16LE");
  if (StartsWith(aBytes, "\xFE\xFF")) return DecodeText(aBytes.substr(2), "UTF-16BE");
  return DecodeText(aBytes, DeclaredEncoding(aBytes));
}

// A text or CDATA node gives its own value. An element gives its text only when its one child is
// text or CDATA: <A>x</A> gives "x", while an element with child elements or indentation around
// them gives "".
std::string NodeText(TKyXMLNode aNode) {
  if (!aNode) return "";
  if (aNode.type() == pugi::node_pcdata || aNode.type() == pugi::node_cdata) return aNode.value();
  if (!IsElement(aNode)) return "";
  const pugi::xml_node first = aNode.first_child();
  if (!first || first.next_sibling()) return "";
  if (first.type() != pugi::node_pcdata && first.type() != pugi::node_cdata) return "";
  return first.value();
}

} // namespace ky

// ---------------------------------------------------------------------------
// Construction, loading and saving

TKyXMLDoc::TKyXMLDoc(const std::string& aXMLText, const std::string& aRootName, const std::string& aVersion,
                     const std::string& aEncoding) {
  // Blank arguments fall back to version "1.0", encoding "gb2312" and root "ap". The final
  // GetRootNode parses at once, so an unusable aXMLText throws from the constructor. Example: an
  // empty aXMLText becomes the declaration, CR LF and <ap></ap>.
  std::string version = ky::Trim(aVersion);
  if (version.empty()) version = "1.0";
  std::string encoding = ky::Trim(aEncoding);
  if (encoding.empty()) encoding = "gb2312";
  mDeclaration = "<?xml version=\"" + version + "\" encoding=\"" + encoding + "\"?>";
  mRootName = ky::Trim(aRootName);
  if (mRootName.empty()) mRootName = "ap";
  mXMLText = ky::Trim(aXMLText);
  GetRootNode();
}

TKyXMLDoc::~TKyXMLDoc() = default;

// Every stored handle is cleared together with the tree, because handles into a reset document
// would point at freed nodes.
void TKyXMLDoc::Reset() {
  mDocument.reset();
  mRootNode = mCurrentNode = mChildCursor = TKyXMLNode();
}

// mXMLText already holds UTF-8 text, so it is parsed as UTF-8 whatever the declaration names;
// load_buffer copies its input, so the local source string may go out of scope afterwards.
void TKyXMLDoc::Rebuild() {
  Reset();
  const std::string_view text = ky::TrimView(mXMLText);
  pugi::xml_parse_result result;
  if (text.empty()) {
    const std::string source = mDeclaration + kLineBreak + "<" + mRootName + "></" + mRootName + ">";
    result = mDocument.load_buffer(source.data(), source.size(), kParseFlags, pugi::encoding_utf8);
  } else {
    result = mDocument.load_buffer(text.data(), text.size(), kParseFlags, pugi::encoding_utf8);
  }
  // The offset counts from the start of the trimmed text, or of the generated source when the text
  // was empty.
  if (!result)
    ky::Raise(ky::Format("XML格式错误：%s，位置：%lld", result.description(), static_cast<long long>(result.offset)));
  // A generated source already starts with mDeclaration, so this step only applies to text
  // supplied by a caller.
  if (!text.empty() && !StartsWithDeclaration(text)) {
    // The object's declaration goes in front; parsed on its own so that a
    // large answer is not copied once more just to put a line before it.
    pugi::xml_document declaration;
    const unsigned flags = pugi::parse_declaration | pugi::parse_fragment;
    const pugi::xml_node node =
        declaration.load_string(mDeclaration.c_str(), flags) ? declaration.first_child() : pugi::xml_node();
    // Example: an aEncoding holding a double quote closes the attribute early, so the declaration
    // does not parse and this raises.
    if (node.type() != pugi::node_declaration) ky::Raise(ky::Format("XML声明无效：%s", mDeclaration.c_str()));
    mDocument.prepend_copy(node);
  }
  // Runs after the prepend, so a text such as a comment followed by a declaration now holds two
  // declarations, one of them after other content, and is refused.
  CheckTopLevel(mDocument);
  mRootNode = mDocument.document_element();
  mCurrentNode = mRootNode;
}

// Each call parses mXMLText again, and edits made to the tree do not update that text, so calling
// it after edits discards them. On failure the document is left empty with no root.
TKyXMLNode TKyXMLDoc::GetRootNode() {
  try {
    Rebuild();
  } catch (const ky::Error& e) {
    Reset();
    ky::Raise(ky::Format(kMsgRootInfo, e.what()));
  }
  return mRootNode;
}

int TKyXMLDoc::LoadFromFile(const std::string& aFileName) {
  std::string bytes;
  try {
    bytes = ky::ReadWholeFile(aFileName);
  } catch (const ky::Error& e) {
    ky::Raise(ky::Format(kMsgLoadFile, e.what()));
  }
  std::string text;
  try {
    text = ky::DecodeXMLBytes(bytes);
  } catch (const ky::Error& e) {
    // Nothing has been touched yet: the document stays as it was.
    ky::Raise(ky::Format(kMsgLoadFile, e.what()));
  }
  // mXMLText is replaced before the parse, so a parse failure leaves the document empty and
  // mXMLText holding the text that failed.
  mXMLText = ky::Trim(text);
  try {
    GetRootNode();
  } catch (const ky::Error& e) {
    ky::Raise(ky::Format(kMsgLoadFile, e.what()));
  }
  return 0;
}

// Not trimmed here; Rebuild trims its view of mXMLText before parsing.
int TKyXMLDoc::LoadFromString(const std::string& aXMLText) {
  mXMLText = aXMLText;
  try {
    GetRootNode();
  } catch (const ky::Error&) {
    ky::Raise(kMsgLoadText);
  }
  return 0;
}

// Top-level text nodes (the blank lines between nodes) are left out, and each other top-level node
// is followed by CR LF. Example: declaration plus root gives the declaration, CR LF, the root and
// CR LF, encoded into the declared encoding.
std::string TKyXMLDoc::SaveToBytes() const {
  if (!mRootNode) ky::Raise(kMsgNoRoot);
  std::string text;
  StringWriter writer(text);
  for (pugi::xml_node c = mDocument.first_child(); c; c = c.next_sibling()) {
    if (c.type() == pugi::node_pcdata) continue;
    c.print(writer, "", kPrintFlags);
    text += kLineBreak;
  }
  return ky::EncodeText(text, GetXMLEncoding());
}

int TKyXMLDoc::SaveToFile(const std::string& aFileName) {
  try {
    // Written through a temporary file and renamed over the target, so a
    // failed save never leaves a half-written file behind; a document is
    // never poured into a pipe or a device.
    ky::WriteWholeFile(aFileName, SaveToBytes(), ky::NonRegularTarget::Refuse);
  } catch (const ky::Error& e) {
    ky::Raise(ky::Format(kMsgSaveFile, e.what()));
  }
  return 0;
}

// Only the root element, as UTF-8 without declaration or trailing line break; empty text when
// nothing is loaded.
std::string TKyXMLDoc::GetXMLText() const {
  std::string text;
  if (!mRootNode) return text;
  StringWriter writer(text);
  mRootNode.print(writer, "", kPrintFlags);
  return text;
}

std::string TKyXMLDoc::GetXMLEncoding() const { return Declaration(mDocument).attribute("encoding").value(); }

std::string TKyXMLDoc::GetXMLVersion() const { return Declaration(mDocument).attribute("version").value(); }

// Removes every child of the root (elements, text and comments alike) but keeps the root element
// and its attributes; both cursors move back to the root.
void TKyXMLDoc::Clear() {
  if (!mRootNode) return;
  mCurrentNode = mRootNode;
  mChildCursor = TKyXMLNode();
  mRootNode.remove_children();
}

// Raises on a blank name and otherwise returns true. Full name rules are checked only where names
// are created, by RequireValidName.
bool TKyXMLDoc::CheckNodeName(std::string_view aName) const {
  if (ky::TrimView(aName).empty()) ky::Raise(kMsgEmptyName);
  return true;
}

// A non-element or a node of another document is ignored without error.
void TKyXMLDoc::SetCurrentNode(TKyXMLNode aNode) {
  if (IsElement(aNode) && IsOwnNode(aNode)) mCurrentNode = aNode;
}

// A node belongs here when its document node is mDocument; before anything is loaded nothing
// counts as own.
bool TKyXMLDoc::IsOwnNode(TKyXMLNode aNode) const { return aNode && mRootNode && aNode.root() == mDocument; }

// ---------------------------------------------------------------------------
// Path resolution

TKyXMLNode TKyXMLDoc::GetChildNodeByName(TKyXMLNode aParent, std::string_view aNodeName, int aNodeIndex) const {
  // A negative index counts as 0, and the index counts only elements with a matching name.
  // Example: children <A/><B/><A/>, name "A", index 1 gives the third child.
  if (!aParent || !aParent.first_child()) return {};
  int left = std::max(aNodeIndex, 0);
  for (pugi::xml_node c = aParent.first_child(); c; c = c.next_sibling())
    if (IsElement(c) && ky::SameTextAZ(c.name(), aNodeName) && left-- == 0) return c;
  return {};
}

// The index counts element children only; a negative index or a null parent gives a null node.
TKyXMLNode TKyXMLDoc::ElementChild(TKyXMLNode aParent, int aIndex) const {
  if (aIndex < 0) return {};
  for (pugi::xml_node c = aParent.first_child(); c; c = c.next_sibling())
    if (IsElement(c) && aIndex-- == 0) return c;
  return {};
}

TKyXMLNode TKyXMLDoc::WalkPath(const std::string& aPath, int aPathIndex, bool aAutoCreate,
                               TKyXMLNode* aDeepest) {
  const std::vector<std::string_view> segments = ky::SplitView(ky::TrimView(aPath), kPathSeparator);
  // Every segment is checked before anything is created, so a bad path never
  // leaves half a branch behind.
  for (std::string_view segment : segments)
    if (ky::TrimView(segment).empty()) ky::Raise(kMsgEmptyPath);
  TKyXMLNode node = mRootNode;
  size_t i = 0;
  for (; i < segments.size() && node; ++i) {
    // aPathIndex applies to the last segment only; every earlier segment takes its first match.
    const int index = i + 1 == segments.size() ? aPathIndex : 0;
    TKyXMLNode child = GetChildNodeByName(node, segments[i], index);
    if (!child) break;
    node = child;
  }
  // Holds the deepest existing node even when the walk stops short; AppendChildNode relies on this
  // to refuse a move below the node itself.
  if (aDeepest) *aDeepest = node;
  if (!node) return {};
  if (i == segments.size()) return node;
  if (!aAutoCreate) return {};
  // Names are checked before anything is created, for the same reason as the emptiness check
  // above.
  for (size_t k = i; k < segments.size(); ++k) RequireValidName(segments[k]);
  // Example: with aPathIndex 3 and one matching last segment, that segment is not found and one
  // new element is appended in its place; the index is not used for creation.
  for (; i < segments.size() && node; ++i) node = AppendIndented(node, std::string(segments[i]));
  return node;
}

TKyXMLNode TKyXMLDoc::GetPathNode(const std::string& aPath, int aPathIndex, bool aAutoCreate) {
  return WalkPath(aPath, aPathIndex, aAutoCreate, nullptr);
}

// Never creates anything; a missing path node yields a null child.
TKyXMLNode TKyXMLDoc::FoundChild(const std::string& aPath, const std::string& aNodeName, int aPathIndex,
                                 int aNodeIndex) {
  return GetChildNodeByName(GetPathNode(aPath, aPathIndex, false), aNodeName, aNodeIndex);
}

// ---------------------------------------------------------------------------
// Appending with indentation, deleting

// Places a node at the end of aParent. An empty parent gets its child on a
// line of its own; a parent that already ends with its closing indentation
// gets the new child on a new line before it, indented like its last element
// child. A parent written without indentation stays without.
template <typename Place>
TKyXMLNode PlaceIndented(TKyXMLNode aParent, Place aPlace) {
  if (!aParent) return {};
  // An element appended with an empty text holds one empty text node; once it
  // gets children that node means nothing and would only spoil the layout.
  const pugi::xml_node only = aParent.first_child();
  // Example: AppendChildNode with an empty text and aSkipEmptyText false leaves such an empty text
  // node, which is removed here once the element gets a child.
  if (only && !only.next_sibling() && only.type() == pugi::node_pcdata && !*only.value()) aParent.remove_child(only);
  const pugi::xml_node last = aParent.last_child();
  if (!last) {
    // Example: a parent at depth 1 gets CR LF and 4 spaces before the child and CR LF and 2 spaces
    // after it, so its closing tag lines up with its opening tag.
    const int depth = Depth(aParent);
    const pugi::xml_node child = aPlace(pugi::xml_node());
    if (!child) return {};
    aParent.insert_child_before(pugi::node_pcdata, child).set_value(Indent(depth + 1).c_str());
    aParent.append_child(pugi::node_pcdata).set_value(Indent(depth).c_str());
    return child;
  }
  // The closing indentation stays last: the child goes before it, preceded by a copy of the text
  // in front of the last element, or by fresh indentation when there is none.
  if (IsBlankText(last)) {
    std::string inner;
    const pugi::xml_node lastElement = LastElement(aParent);
    if (lastElement && IsBlankText(lastElement.previous_sibling()))
      inner = lastElement.previous_sibling().value();
    else
      inner = Indent(Depth(aParent) + 1);
    const pugi::xml_node child = aPlace(last);
    if (!child) return {};
    aParent.insert_child_before(pugi::node_pcdata, child).set_value(inner.c_str());
    return child;
  }
  // No trailing blank means no indentation was written, so the child is appended with no text
  // around it.
  return aPlace(pugi::xml_node());
}

// Raises for an invalid name before the tree is touched.
TKyXMLNode TKyXMLDoc::AppendIndented(TKyXMLNode aParent, const std::string& aName) {
  RequireValidName(aName);
  return PlaceIndented(aParent, [&](pugi::xml_node aBefore) {
    return aBefore ? aParent.insert_child_before(aName.c_str(), aBefore) : aParent.append_child(aName.c_str());
  });
}

TKyXMLNode TKyXMLDoc::AttachIndented(TKyXMLNode aParent, TKyXMLNode aNode) {
  // A parent inside aNode is refused, since placing aNode there would put it below itself. A node
  // of this document is moved, and the text nodes around its old place stay behind; a node of
  // another document is copied and its source is left as it was.
  if (!aNode || !aParent || IsInside(aParent, aNode)) return {};
  const bool own = IsOwnNode(aNode);
  return PlaceIndented(aParent, [&](pugi::xml_node aBefore) {
    if (own) return aBefore ? aParent.insert_move_before(aNode, aBefore) : aParent.append_move(aNode);
    return aBefore ? aParent.insert_copy_before(aNode, aBefore) : aParent.append_copy(aNode);
  });
}

// Must run before the node is removed, while the handles can still be compared. The current node
// moves up to aNode's parent, and the child cursor is cleared.
void TKyXMLDoc::ForgetCursorsInside(TKyXMLNode aNode) {
  if (IsInside(mCurrentNode, aNode)) mCurrentNode = aNode.parent();
  if (IsInside(mChildCursor, aNode)) mChildCursor = TKyXMLNode();
}

// The text nodes on either side go with the element: they are the
// indentation that was written around it.
int TKyXMLDoc::DeleteNode(TKyXMLNode aNode) {
  if (!aNode) return -1;
  pugi::xml_node parent = aNode.parent();
  if (!parent) return -1;
  ForgetCursorsInside(aNode);
  const pugi::xml_node next = aNode.next_sibling();
  // The next sibling is read and removed before aNode goes; any text node on either side is
  // removed, not only a blank one.
  if (next.type() == pugi::node_pcdata) parent.remove_child(next);
  const pugi::xml_node prior = aNode.previous_sibling();
  parent.remove_child(aNode);
  if (prior.type() == pugi::node_pcdata) parent.remove_child(prior);
  return 0;
}

// ---------------------------------------------------------------------------
// Path-addressed operations

TKyXMLNode TKyXMLDoc::GetChildNode(const std::string& aPath, const std::string& aNodeName, int aPathIndex,
                                   int aNodeIndex) {
  CheckNodeName(aNodeName);
  return FoundChild(aPath, aNodeName, aPathIndex, aNodeIndex);
}

std::string TKyXMLDoc::GetChildNodeText(const std::string& aPath, const std::string& aNodeName, int aPathIndex,
                                        int aNodeIndex) {
  CheckNodeName(aNodeName);
  return ky::NodeText(FoundChild(aPath, aNodeName, aPathIndex, aNodeIndex));
}

int TKyXMLDoc::UpdateChildNodeText(const std::string& aPath, const std::string& aNodeName, const std::string& aText,
                                   int aPathIndex, int aNodeIndex) {
  CheckNodeName(aNodeName);
  // -1 when the element is missing or holds element or mixed children.
  return SetNodeText(FoundChild(aPath, aNodeName, aPathIndex, aNodeIndex), aText) ? 0 : -1;
}

TKyXMLNode TKyXMLDoc::AppendChildNode(const std::string& aPath, const std::string& aNodeName,
                                      const std::string& aText, int aPathIndex, bool aSkipEmptyText) {
  CheckNodeName(aNodeName);
  RequireValidName(aNodeName);
  // The path is created as needed, so this fails only for a bad name or path, or when no root is
  // loaded.
  const TKyXMLNode child = AppendIndented(GetPathNode(aPath, aPathIndex, true), aNodeName);
  // With aSkipEmptyText and empty text the element gets no child and prints as an empty tag;
  // otherwise it gets a text child, even an empty one.
  if (child && !(aSkipEmptyText && aText.empty())) SetNodeText(child, aText);
  return child;
}

TKyXMLNode TKyXMLDoc::AppendChildNode(const std::string& aPath, TKyXMLNode aNode, int aPathIndex) {
  if (!aNode) return {};
  if (IsOwnNode(aNode)) {
    // A node cannot go below itself; find that out before the path is created.
    TKyXMLNode deepest;
    WalkPath(aPath, aPathIndex, false, &deepest);
    if (IsInside(deepest, aNode)) return {};
  }
  // Checked before GetPathNode, because that call may already create part of the path.
  return AttachIndented(GetPathNode(aPath, aPathIndex, true), aNode);
}

int TKyXMLDoc::DeleteChildNode(const std::string& aPath, const std::string& aNodeName, int aPathIndex,
                               int aNodeIndex) {
  CheckNodeName(aNodeName);
  return DeleteNode(FoundChild(aPath, aNodeName, aPathIndex, aNodeIndex));
}

bool TKyXMLDoc::ChildNodeIsExists(const std::string& aPath, const std::string& aNodeName, int aPathIndex,
                                  int aNodeIndex) {
  CheckNodeName(aNodeName);
  return static_cast<bool>(FoundChild(aPath, aNodeName, aPathIndex, aNodeIndex));
}

int TKyXMLDoc::GetChildNodeCount(const std::string& aPath, const std::string& aNodeName, int aPathIndex) {
  CheckNodeName(aNodeName);
  const TKyXMLNode parent = GetPathNode(aPath, aPathIndex, false);
  // -1 means the path is missing, while 0 means the path exists with no matching child.
  if (!parent) return -1;
  int count = 0;
  for (pugi::xml_node c = parent.first_child(); c; c = c.next_sibling())
    if (IsElement(c) && ky::SameTextAZ(c.name(), aNodeName)) ++count;
  return count;
}

int TKyXMLDoc::GetChildNodeCount(const std::string& aPath, int aPathIndex) {
  const TKyXMLNode parent = GetPathNode(aPath, aPathIndex, false);
  if (!parent) return -1;
  int count = 0;
  for (pugi::xml_node c = parent.first_child(); c; c = c.next_sibling())
    if (IsElement(c)) ++count;
  return count;
}

namespace {

// The first attribute of that name is reused, otherwise a new one is appended after the existing
// ones; an invalid name raises before anything changes.
void SetAttribute(pugi::xml_node aNode, const std::string& aName, const std::string& aValue) {
  if (!IsValidXMLName(aName))
    ky::Raise(ky::Format(kMsgSetAttr, ky::Format("属性名称无效：%s", aName.c_str()).c_str()));
  pugi::xml_attribute attribute = aNode.attribute(aName.c_str());
  if (!attribute) attribute = aNode.append_attribute(aName.c_str());
  if (!attribute || !attribute.set_value(aValue.c_str())) ky::Raise(ky::Format(kMsgSetAttr, "内存不足"));
}

} // namespace

std::string TKyXMLDoc::GetAttrNodeText(const std::string& aPath, const std::string& aNodeName,
                                       const std::string& aAttrName, int aPathIndex, int aNodeIndex) {
  CheckNodeName(aAttrName);
  // A missing element or attribute reads as empty text; only aAttrName is checked for blankness
  // here.
  return FoundChild(aPath, aNodeName, aPathIndex, aNodeIndex).attribute(aAttrName.c_str()).value();
}

int TKyXMLDoc::SetAttrNodeText(const std::string& aPath, const std::string& aNodeName, const std::string& aAttrName,
                               const std::string& aValue, int aPathIndex, int aNodeIndex) {
  CheckNodeName(aAttrName);
  const TKyXMLNode node = FoundChild(aPath, aNodeName, aPathIndex, aNodeIndex);
  if (!node) return -1;
  SetAttribute(node, aAttrName, aValue);
  return 0;
}

int TKyXMLDoc::DeleteAttrNode(const std::string& aPath, const std::string& aNodeName, const std::string& aAttrName,
                              int aPathIndex, int aNodeIndex) {
  CheckNodeName(aAttrName);
  TKyXMLNode node = FoundChild(aPath, aNodeName, aPathIndex, aNodeIndex);
  if (!node) return -1;
  // Returns 0 whether or not the attribute was there.
  node.remove_attribute(aAttrName.c_str());
  return 0;
}

bool TKyXMLDoc::AttrNodeIsExists(const std::string& aPath, const std::string& aNodeName,
                                 const std::string& aAttrName, int aPathIndex, int aNodeIndex) {
  CheckNodeName(aAttrName);
  return static_cast<bool>(FoundChild(aPath, aNodeName, aPathIndex, aNodeIndex).attribute(aAttrName.c_str()));
}

// ---------------------------------------------------------------------------
// Current-node operations

std::string TKyXMLDoc::GetChildNodeText(const std::string& aNodeName, int aNodeIndex) {
  CheckNodeName(aNodeName);
  // These operations work on mCurrentNode; while it is null they find nothing, so the getters
  // return empty text and the others -1 or false.
  return ky::NodeText(GetChildNodeByName(mCurrentNode, aNodeName, aNodeIndex));
}

std::string TKyXMLDoc::GetChildNodeText(int aIndex) { return ky::NodeText(ElementChild(mCurrentNode, aIndex)); }

int TKyXMLDoc::UpdateChildNodeText(const std::string& aNodeName, const std::string& aText, int aNodeIndex) {
  CheckNodeName(aNodeName);
  return SetNodeText(GetChildNodeByName(mCurrentNode, aNodeName, aNodeIndex), aText) ? 0 : -1;
}

TKyXMLNode TKyXMLDoc::AppendChildNode(const std::string& aNodeName, const std::string& aText, int aPosition,
                                      bool aSkipEmptyText) {
  CheckNodeName(aNodeName);
  RequireValidName(aNodeName);
  if (!mCurrentNode) return {};
  TKyXMLNode child;
  if (aPosition < 0) {
    child = AppendIndented(mCurrentNode, aNodeName);
  } else {
    // A position is taken literally: the caller counts the text nodes too.
    pugi::xml_node before = mCurrentNode.first_child();
    int i = 0;
    for (; i < aPosition && before; ++i) before = before.next_sibling();
    if (i < aPosition) return {}; // past the end
    child = before ? mCurrentNode.insert_child_before(aNodeName.c_str(), before)
                   : mCurrentNode.append_child(aNodeName.c_str());
  }
  if (child && !(aSkipEmptyText && aText.empty())) SetNodeText(child, aText);
  return child;
}

// The only self-containment check is AttachIndented's, which refuses a current node inside aNode.
TKyXMLNode TKyXMLDoc::AppendChildNode(TKyXMLNode aNode) { return AttachIndented(mCurrentNode, aNode); }

int TKyXMLDoc::DeleteChildNode(const std::string& aNodeName, int aNodeIndex) {
  CheckNodeName(aNodeName);
  return DeleteNode(GetChildNodeByName(mCurrentNode, aNodeName, aNodeIndex));
}

int TKyXMLDoc::DeleteChildNode(int aIndex) { return DeleteNode(ElementChild(mCurrentNode, aIndex)); }

bool TKyXMLDoc::ChildNodeIsExists(const std::string& aNodeName, int aNodeIndex) {
  CheckNodeName(aNodeName);
  return static_cast<bool>(GetChildNodeByName(mCurrentNode, aNodeName, aNodeIndex));
}

bool TKyXMLDoc::ChildNodeIsExists(int aIndex) { return static_cast<bool>(ElementChild(mCurrentNode, aIndex)); }

std::string TKyXMLDoc::GetAttrNodeText(const std::string& aAttrName) {
  CheckNodeName(aAttrName);
  return mCurrentNode.attribute(aAttrName.c_str()).value();
}

int TKyXMLDoc::SetAttrNodeText(const std::string& aAttrName, const std::string& aValue) {
  CheckNodeName(aAttrName);
  if (!mCurrentNode) return -1;
  SetAttribute(mCurrentNode, aAttrName, aValue);
  return 0;
}

int TKyXMLDoc::DeleteAttrNode(const std::string& aAttrName) {
  CheckNodeName(aAttrName);
  if (!mCurrentNode) return -1;
  mCurrentNode.remove_attribute(aAttrName.c_str());
  return 0;
}

bool TKyXMLDoc::AttrNodeIsExists(const std::string& aAttrName) {
  CheckNodeName(aAttrName);
  return static_cast<bool>(mCurrentNode.attribute(aAttrName.c_str()));
}

// ---------------------------------------------------------------------------
// Navigation

TKyXMLNode TKyXMLDoc::GetParentNode() {
  // The root is the ceiling: at the root this returns the root and does not move.
  if (!mCurrentNode || mCurrentNode == mRootNode) return mCurrentNode;
  mCurrentNode = mCurrentNode.parent();
  return mCurrentNode;
}

TKyXMLNode TKyXMLDoc::GoChildNode() {
  const TKyXMLNode child = FirstElement(mCurrentNode);
  if (child) mCurrentNode = child;
  return child;
}

TKyXMLNode TKyXMLDoc::GoChildNode(const std::string& aPath, int aPathIndex) {
  const TKyXMLNode child = FirstElement(GetPathNode(aPath, aPathIndex, false));
  if (child) mCurrentNode = child;
  return child;
}

TKyXMLNode TKyXMLDoc::GetFirstNode() {
  if (!mCurrentNode || mCurrentNode == mRootNode) return mCurrentNode;
  // Moves to the first element among its siblings, which may be the current node itself.
  mCurrentNode = FirstElement(mCurrentNode.parent());
  return mCurrentNode;
}

TKyXMLNode TKyXMLDoc::GetLastNode() {
  if (!mCurrentNode || mCurrentNode == mRootNode) return mCurrentNode;
  mCurrentNode = LastElement(mCurrentNode.parent());
  return mCurrentNode;
}

TKyXMLNode TKyXMLDoc::GetPriorNode() {
  if (!mCurrentNode || mCurrentNode == mRootNode) return mCurrentNode;
  // At the root the root itself is returned; with no sibling element this returns null and the
  // current node stays.
  const TKyXMLNode sibling = PriorElement(mCurrentNode);
  if (sibling) mCurrentNode = sibling;
  return sibling;
}

TKyXMLNode TKyXMLDoc::GetNextNode() {
  if (!mCurrentNode || mCurrentNode == mRootNode) return mCurrentNode;
  const TKyXMLNode sibling = NextElement(mCurrentNode);
  if (sibling) mCurrentNode = sibling;
  return sibling;
}

TKyXMLNode TKyXMLDoc::GetFirstChildNode() {
  // The child cursor is separate from the current node; these calls move only the cursor.
  mChildCursor = FirstElement(mCurrentNode);
  return mChildCursor;
}

TKyXMLNode TKyXMLDoc::GetLastChildNode() {
  mChildCursor = LastElement(mCurrentNode);
  return mChildCursor;
}

TKyXMLNode TKyXMLDoc::GetPriorChildNode() {
  // A cursor that is not a child of the current node (after the current node changed) starts again
  // at the first child. At either end the cursor stays: with children A and B, first gives A, next
  // gives B, and next gives B again, so a loop must stop when the result repeats.
  if (!mCurrentNode || !mChildCursor || mChildCursor.parent() != mCurrentNode) return GetFirstChildNode();
  if (const TKyXMLNode sibling = PriorElement(mChildCursor)) mChildCursor = sibling;
  return mChildCursor;
}

TKyXMLNode TKyXMLDoc::GetNextChildNode() {
  if (!mCurrentNode || !mChildCursor || mChildCursor.parent() != mCurrentNode) return GetFirstChildNode();
  if (const TKyXMLNode sibling = NextElement(mChildCursor)) mChildCursor = sibling;
  return mChildCursor;
}
