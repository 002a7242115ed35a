/*
 * Reads and writes the version manifests: FileInfo elements become TFileInfo values, the local and
 * server manifests are compared to list what must be fetched, and the local manifest is rewritten
 * after an install. Entries of two documents are matched by EntryKey, and IndexEntries maps one
 * document's entries by that key. RewriteLocalManifest reads the existing local manifest
 * (ReadLocalManifest), sets the release's texts and each installed entry, then saves it
 * (WriteLocalManifest).
 */
#include "KyUpdateManifest.h"

#include "KyError.h"
#include "KyFileIO.h"
#include "KyText.h"
#include "KyVersion.h"
#include "KyVersionManifest.h"

#include <charconv>
#include <iterator>
#include <cmath>
#include <cstdio>
#include <unordered_map>

namespace ky {

namespace {

long double SizeOf(std::string_view aText) {
  const std::string_view text = TrimView(aText);
  long double value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole trimmed text must be a finite number, otherwise 0: "12.5" gives 12.5, while "12kb"
  // and "" give 0.
  if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) return 0;
  return value;
}

std::string Attr(TKyXMLNode aNode, const char* aName) { return aNode.attribute(aName).value(); }

void SetAttr(TKyXMLNode aNode, const char* aName, const std::string& aValue) {
  pugi::xml_attribute attr = aNode.attribute(aName);
  // Reuses an existing attribute, so a rewrite never adds a second one of the same name.
  if (!attr) attr = aNode.append_attribute(aName);
  attr.set_value(aValue.c_str());
}

std::string MainVersionOf(TKyXMLDoc& aDoc) {
  const TKyXMLNode root = aDoc.RootNode();
  return root ? NodeText(aDoc.GetChildNodeByName(root, "MainVersion")) : std::string();
}

// The local manifest's entries by EntryKey, for lookups in one step each: a
// release lists thousands of files.
template <class Value, class Make>
std::unordered_map<std::string, Value> IndexEntries(TKyXMLDoc& aDoc, Make&& aMake) {
  std::unordered_map<std::string, Value> index;
  const TKyXMLNode root = aDoc.RootNode();
  if (!root) return index;
  // Reserves for every child of the root, an upper bound on the FileInfo entries.
  index.reserve(static_cast<std::size_t>(std::distance(root.begin(), root.end())));
  for (TKyXMLNode node = root.first_child(); node; node = node.next_sibling())
    if (IsFileInfoNode(node)) aMake(index, node);
  return index;
}

} // namespace

bool IsFileInfoNode(TKyXMLNode aNode) {
  return aNode.type() == pugi::node_element && SameTextAZ(aNode.name(), "FileInfo");
}

// Trims both parts and upper-cases only a-z: "lib.so" with " bin/ " gives "LIB.SO\nBIN/".
std::string EntryKey(std::string_view aFileName, std::string_view aFilePath) {
  const std::string_view name = TrimView(aFileName), path = TrimView(aFilePath);
  std::string key;
  key.reserve(name.size() + path.size() + 1);
  const auto append = [&key](std::string_view aText) {
    for (const char c : aText) key.push_back(c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c);
  };
  append(name);
  // A name never holds a control character, so '\n' cannot occur inside
  // either part of a legal entry.
  key.push_back('\n');
  append(path);
  return key;
}

TFileInfo ReadFileInfo(TKyXMLNode aNode) {
  TFileInfo info;
  info.FileName = Attr(aNode, "FileName");
  info.FilePath = Trim(Attr(aNode, "FilePath"));
  info.FileSize = SizeOf(aNode.attribute("FileSize").value());
  info.FileVersion = Attr(aNode, "FileVersion");
  // Only the text "1", after trimming, sets the flag.
  info.IsExecute = Trim(aNode.attribute("IsExecute").value()) == "1";
  info.IsCheck = Trim(aNode.attribute("IsCheck").value()) == "1";
  info.CheckCode = Attr(aNode, "CheckCode");
  info.ReleaseDate = Attr(aNode, "ReleaseDate");
  return info;
}

TFileInfoList ReadFileInfoList(TKyXMLDoc& aDoc) {
  TFileInfoList list;
  const TKyXMLNode root = aDoc.RootNode();
  if (!root) return list;
  for (TKyXMLNode node = root.first_child(); node; node = node.next_sibling())
    if (IsFileInfoNode(node)) list.push_back(ReadFileInfo(node));
  return list;
}

void SetManifestText(TKyXMLDoc& aDoc, const std::string& aName, const std::string& aText) {
  // Appends the element when updating it reports nonzero.
  if (aDoc.UpdateChildNodeText("", aName, aText) != 0) aDoc.AppendChildNode("", aName, aText);
}

int GetUpdateList(TKyXMLDoc& aLocal, TKyXMLDoc& aServer, TFileInfoList& aList, std::string& aMessage) {
  aList.clear();
  aMessage.clear();
  // A local release newer than the server's lists nothing; equal versions still go on to compare
  // each file.
  if (CompareVersions(MainVersionOf(aLocal), MainVersionOf(aServer)) > 0) {
    aMessage = kAlreadyLatest;
    return 1;
  }
  // The newest version the installation holds of each file (a manifest
  // edited by hand may list one twice); the texts stay in the document.
  const auto installed = IndexEntries<const char*>(aLocal, [](auto& aIndex, TKyXMLNode aNode) {
    const char* version = aNode.attribute("FileVersion").value();
    const auto [it, added] =
        aIndex.emplace(EntryKey(aNode.attribute("FileName").value(), aNode.attribute("FilePath").value()), version);
    // Keeps the highest version of a duplicate. The pointers refer to aLocal's own texts, so they
    // stay valid while aLocal is unchanged.
    if (!added && CompareVersions(version, it->second) > 0) it->second = version;
  });
  const TKyXMLNode root = aServer.RootNode();
  if (root)
    for (TKyXMLNode node = root.first_child(); node; node = node.next_sibling()) {
      if (!IsFileInfoNode(node)) continue;
      const auto it = installed.find(EntryKey(node.attribute("FileName").value(), node.attribute("FilePath").value()));
      // A server entry is listed when it is not installed, or when its version is newer than the
      // installed one.
      if (it != installed.end() && CompareVersions(it->second, node.attribute("FileVersion").value()) >= 0) continue;
      aList.push_back(ReadFileInfo(node));
    }
  if (aList.empty()) {
    aMessage = kAlreadyLatest;
    return 1;
  }
  return 0;
}

std::string FileSizeText(long double aSize, bool aTwoDecimals) {
  char buf[64];
  // "%.2Lf" gives 1234.5 as "1234.50"; "%.15Lg" gives "1234.5".
  std::snprintf(buf, sizeof buf, aTwoDecimals ? "%.2Lf" : "%.15Lg", aSize);
  return buf;
}

int RewriteLocalManifest(const std::string& aLocalFile, const std::string& aMainVersion,
                         const std::string& aReleaseDate, const TFileInfoList& aFiles, TManifestWriter aWriter,
                         std::string& aErrMsg, std::string& aErrDetail) {
  constexpr char kDecrypt[] = "本地版本配置文件解密出错！";
  constexpr char kSave[] = "本地版本配置文件保存出错！";
  constexpr char kEncrypt[] = "本地版本配置文件加密出错！";
  return ServiceCall(aErrMsg, aErrDetail, kSave, [&] {
    TKyXMLDoc doc("", "KyVersion");
    std::string reason;
    // Without a local file, the rewrite starts from an empty KyVersion document.
    if (FileExists(aLocalFile) && ReadLocalManifest(aLocalFile, doc, reason) != 0) {
      aErrMsg = kDecrypt;
      aErrDetail = reason;
      return -1;
    }
    SetManifestText(doc, "MainVersion", aMainVersion);
    SetManifestText(doc, "ReleaseDate", aReleaseDate);

    const bool wizard = aWriter == TManifestWriter::Wizard;
    auto entries = IndexEntries<TKyXMLNode>(
        doc, [](auto& aIndex, TKyXMLNode aNode) {
          aIndex.emplace(EntryKey(Attr(aNode, "FileName"), Attr(aNode, "FilePath")), aNode);
        });
    for (const TFileInfo& file : aFiles) {
      const std::string key = EntryKey(file);
      auto it = entries.find(key);
      const bool added = it == entries.end();
      TKyXMLNode node;
      if (added) {
        node = doc.AppendChildNode("", "FileInfo", "", 0, true);
        SetAttr(node, "FileName", file.FileName);
        SetAttr(node, "FilePath", file.FilePath);
        // Added to the index so that a later duplicate in aFiles updates this node instead of
        // appending another one.
        entries.emplace(key, node);
      } else {
        node = it->second;
      }
      // Only entries added by a writer other than the wizard get two decimals, e.g. 2048 becomes
      // "2048.00" there and "2048" otherwise.
      SetAttr(node, "FileSize", FileSizeText(file.FileSize, added && !wizard));
      SetAttr(node, "FileVersion", file.FileVersion);
      SetAttr(node, "IsExecute", file.IsExecute ? "1" : "0");
      if (wizard) SetAttr(node, "ReleaseDate", file.ReleaseDate);
    }

    if (WriteLocalManifest(aLocalFile, doc, reason) != 0) {
      // The foundation's text is the message and the reason in one; the
      // programs show them apart.
      const bool saving = reason.rfind(kSave, 0) == 0;
      aErrMsg = saving ? kSave : kEncrypt;
      const std::size_t cut = reason.find("错误原因：");
      // The detail is the text after the reason marker, or the whole reason when there is no
      // marker.
      aErrDetail = cut == std::string::npos ? reason : reason.substr(cut + std::string_view("错误原因：").size());
      return -1;
    }
    return 0;
  });
}

} // namespace ky
