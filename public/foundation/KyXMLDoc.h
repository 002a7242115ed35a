// TKyXMLDoc: the one XML document class of the system. Requests and answers,
// the configuration, user settings, form data, column schemes, favourites and
// the version manifest are all built, read, edited and saved through it.
//
// On top of the DOM it offers slash-separated paths below the root ("head",
// "SysOption/ServerList", "" for the root itself), lookup of the n-th child of
// a name compared case-insensitively on a..z only, and a cursor (the current
// node) for callers that walk a document.
//
// Text inside the program is UTF-8; bytes on disk are converted at the file
// boundary according to the document's declared encoding (gb2312/gbk are read
// and written as GB18030).
//
// Whitespace between elements is kept as text nodes, so a loaded document is
// written back as it was. Positional operations count element children only;
// text, CDATA, comments and processing instructions are never counted nor
// matched by name.
//
// Node handles are plain pugixml handles: a handle to a node that was deleted
// (DeleteChildNode, Clear, a load) must not be used again. The document keeps
// its own cursors valid across such changes.
#pragma once

#include "KyExport.h"

#include <pugixml.hpp>

#include <string>
#include <string_view>

using TKyXMLNode = pugi::xml_node; // a null node stands for "no node"

class KY_EXPORT TKyXMLDoc {
public:
  // Any argument may be empty: the version defaults to "1.0", the encoding to
  // "gb2312" and the root name to "ap". Raises the rebuild error when aXMLText
  // is not a usable document.
  explicit TKyXMLDoc(const std::string& aXMLText = "", const std::string& aRootName = "",
                     const std::string& aVersion = "", const std::string& aEncoding = "");
  ~TKyXMLDoc();
  TKyXMLDoc(const TKyXMLDoc&) = delete;
  TKyXMLDoc& operator=(const TKyXMLDoc&) = delete;

  // --- loading and saving -------------------------------------------------
  // After a failed load the object keeps the rejected text, has no root, and
  // answers every operation with "not found" until it is loaded again.
  int LoadFromFile(const std::string& aFileName);
  int LoadFromString(const std::string& aXMLText);
  // Declaration, CR LF, the root's markup, CR LF, encoded as declared.
  // Written through a temporary file, so a failure leaves the old file as is.
  int SaveToFile(const std::string& aFileName);
  // The bytes SaveToFile writes, built in memory (for files that are
  // encrypted before they reach the disk). Raises the no-root error.
  std::string SaveToBytes() const;
  // UTF-8 markup of the root element and everything below it, no declaration.
  std::string GetXMLText() const;
  std::string GetXMLEncoding() const;
  std::string GetXMLVersion() const;
  // Rebuilds the DOM from the stored text, discarding edits made since.
  TKyXMLNode GetRootNode();
  // Deletes every child of the root; its attributes stay.
  void Clear();
  bool CheckNodeName(std::string_view aName) const;

  TKyXMLNode RootNode() const { return mRootNode; }
  TKyXMLNode CurrentNode() const { return mCurrentNode; }
  // Accepts only nodes of this document; anything else leaves the cursor.
  void SetCurrentNode(TKyXMLNode aNode);
  TKyXMLNode ChildCursor() const { return mChildCursor; }
  const std::string& XMLText() const { return mXMLText; }

  // --- path resolution ----------------------------------------------------
  TKyXMLNode GetPathNode(const std::string& aPath, int aPathIndex = 0, bool aAutoCreate = false);
  TKyXMLNode GetChildNodeByName(TKyXMLNode aParent, std::string_view aNodeName, int aNodeIndex = 0) const;

  // --- path-addressed operations (the node at aPath is the parent) --------
  TKyXMLNode GetChildNode(const std::string& aPath, const std::string& aNodeName, int aPathIndex = 0,
                          int aNodeIndex = 0);
  std::string GetChildNodeText(const std::string& aPath, const std::string& aNodeName, int aPathIndex = 0,
                               int aNodeIndex = 0);
  int UpdateChildNodeText(const std::string& aPath, const std::string& aNodeName, const std::string& aText,
                          int aPathIndex = 0, int aNodeIndex = 0);
  TKyXMLNode AppendChildNode(const std::string& aPath, const std::string& aNodeName, const std::string& aText,
                             int aPathIndex = 0, bool aSkipEmptyText = false);
  // A node of this document is moved; a node of another document is copied and
  // the copy is returned.
  TKyXMLNode AppendChildNode(const std::string& aPath, TKyXMLNode aNode, int aPathIndex = 0);
  int DeleteChildNode(const std::string& aPath, const std::string& aNodeName, int aPathIndex = 0,
                      int aNodeIndex = 0);
  bool ChildNodeIsExists(const std::string& aPath, const std::string& aNodeName, int aPathIndex = 0,
                         int aNodeIndex = 0);
  int GetChildNodeCount(const std::string& aPath, const std::string& aNodeName, int aPathIndex = 0);
  int GetChildNodeCount(const std::string& aPath, int aPathIndex = 0);
  std::string GetAttrNodeText(const std::string& aPath, const std::string& aNodeName, const std::string& aAttrName,
                              int aPathIndex = 0, int aNodeIndex = 0);
  int SetAttrNodeText(const std::string& aPath, const std::string& aNodeName, const std::string& aAttrName,
                      const std::string& aValue, int aPathIndex = 0, int aNodeIndex = 0);
  int DeleteAttrNode(const std::string& aPath, const std::string& aNodeName, const std::string& aAttrName,
                     int aPathIndex = 0, int aNodeIndex = 0);
  bool AttrNodeIsExists(const std::string& aPath, const std::string& aNodeName, const std::string& aAttrName,
                        int aPathIndex = 0, int aNodeIndex = 0);

  // --- current-node operations (CurrentNode is the parent) ----------------
  std::string GetChildNodeText(const std::string& aNodeName, int aNodeIndex = 0);
  std::string GetChildNodeText(int aIndex);
  int UpdateChildNodeText(const std::string& aNodeName, const std::string& aText, int aNodeIndex = 0);
  // aPosition counts every child, text nodes included; -1 (or any negative)
  // appends at the end with indentation, a position past the end gives nil.
  TKyXMLNode AppendChildNode(const std::string& aNodeName, const std::string& aText, int aPosition = -1,
                             bool aSkipEmptyText = false);
  TKyXMLNode AppendChildNode(TKyXMLNode aNode);
  int DeleteChildNode(const std::string& aNodeName, int aNodeIndex = 0);
  int DeleteChildNode(int aIndex);
  bool ChildNodeIsExists(const std::string& aNodeName, int aNodeIndex = 0);
  bool ChildNodeIsExists(int aIndex);
  std::string GetAttrNodeText(const std::string& aAttrName);
  // Both return -1 when there is no current node (after a failed load).
  int SetAttrNodeText(const std::string& aAttrName, const std::string& aValue);
  int DeleteAttrNode(const std::string& aAttrName);
  bool AttrNodeIsExists(const std::string& aAttrName);

  // --- navigation: each returns the node it moved to, or nil ---------------
  TKyXMLNode GetParentNode();
  TKyXMLNode GoChildNode();
  TKyXMLNode GoChildNode(const std::string& aPath, int aPathIndex = 0);
  TKyXMLNode GetFirstNode();
  TKyXMLNode GetLastNode();
  TKyXMLNode GetPriorNode();
  TKyXMLNode GetNextNode();
  TKyXMLNode GetFirstChildNode();
  TKyXMLNode GetLastChildNode();
  TKyXMLNode GetPriorChildNode();
  TKyXMLNode GetNextChildNode();

private:
  void Rebuild();
  void Reset();
  TKyXMLNode WalkPath(const std::string& aPath, int aPathIndex, bool aAutoCreate, TKyXMLNode* aDeepest);
  TKyXMLNode FoundChild(const std::string& aPath, const std::string& aNodeName, int aPathIndex, int aNodeIndex);
  TKyXMLNode AppendIndented(TKyXMLNode aParent, const std::string& aName);
  TKyXMLNode AttachIndented(TKyXMLNode aParent, TKyXMLNode aNode);
  int DeleteNode(TKyXMLNode aNode);
  void ForgetCursorsInside(TKyXMLNode aNode);
  bool IsOwnNode(TKyXMLNode aNode) const;
  TKyXMLNode ElementChild(TKyXMLNode aParent, int aIndex) const;

  std::string mDeclaration;
  std::string mRootName;
  std::string mXMLText;
  pugi::xml_document mDocument;
  TKyXMLNode mRootNode;
  TKyXMLNode mCurrentNode;
  TKyXMLNode mChildCursor;
  static constexpr char kPathSeparator = '/';
};

namespace ky {

// The bytes of an XML file as UTF-8 text: a byte-order mark wins, otherwise
// the declaration's encoding (none, gb2312, gbk, gb18030: GB18030). Throws
// ky::Error when the bytes do not decode.
KY_EXPORT std::string DecodeXMLBytes(std::string_view aBytes);

// The text of an element that holds nothing but one text (or CDATA) node,
// "" otherwise. Used wherever the system reads "the text of a node".
KY_EXPORT std::string NodeText(TKyXMLNode aNode);

} // namespace ky
