/*
 * Holds the download manifest as an in-memory XML document mirrored to the file FFile. The
 * constructor starts with an empty document, and Load replaces it with the file's contents. Every
 * method that changes an entry or a head element ends by calling Save, which writes the whole
 * document back. Entries are located by FindEntry through EntryKey built from name and path, and
 * the FileInfo position it reports is what DeleteChildNode removes.
 */
#include "KyDownloadManifest.h"

#include "KyError.h"
#include "KyFileIO.h"
#include "KyText.h"
#include "KyUpdateManifest.h"
#include "KyVersion.h"
#include "KyXMLDoc.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace ky {

namespace {

// The root element name of every fresh document.
constexpr char kRoot[] = "KyVersion";

std::unique_ptr<TKyXMLDoc> EmptyDocument() { return std::make_unique<TKyXMLDoc>("", kRoot); }

// The element of aInfo's entry and its place among the "FileInfo" elements.
TKyXMLNode FindEntry(const TKyXMLDoc& aDoc, const TFileInfo& aInfo, int* aIndex = nullptr) {
  const TKyXMLNode root = aDoc.RootNode();
  // With no root the null node is returned, and callers treat that as no entry.
  if (!root) return {};
  const std::string key = EntryKey(aInfo);
  // Only FileInfo elements are counted. With children MainVersion, ReleaseDate, FileInfo A and
  // FileInfo B, B gets index 1.
  int index = 0;
  for (TKyXMLNode node = root.first_child(); node; node = node.next_sibling()) {
    if (!IsFileInfoNode(node)) continue;
    if (EntryKey(node.attribute("FileName").value(), node.attribute("FilePath").value()) == key) {
      if (aIndex) *aIndex = index;
      return node;
    }
    ++index;
  }
  return {};
}

std::string HeadText(const TKyXMLDoc& aDoc, const char* aName) {
  const TKyXMLNode root = aDoc.RootNode();
  // A missing root or element yields an empty string.
  return root ? Trim(NodeText(aDoc.GetChildNodeByName(root, aName))) : std::string();
}

} // namespace

std::string DownloadManifestFile(const std::string& aRoot) {
  // "/opt/ky" and "/opt/ky/" both give "/opt/ky/Downloads/KyVersion.xml", while an empty root
  // gives "/Downloads/KyVersion.xml".
  return aRoot + (aRoot.empty() || aRoot.back() != '/' ? "/" : "") + "Downloads/KyVersion.xml";
}

TDownloadManifest::TDownloadManifest(std::string aFile) : FFile(std::move(aFile)), FDoc(EmptyDocument()) {}

TDownloadManifest::~TDownloadManifest() = default;

int TDownloadManifest::Load(const std::string& aMainVersion, std::string& aErrMsg) {
  aErrMsg.clear();
  struct stat st {};
  // Only ENOENT counts as a missing file. Any other stat failure falls through to the load, which
  // reports it.
  if (::stat(FFile.c_str(), &st) != 0 && errno == ENOENT) {
    FDoc = EmptyDocument();
    return 0;
  }
  const int rc = ServiceCall(aErrMsg, [&] {
    auto doc = EmptyDocument();
    // Loaded into a new document first, so FDoc is replaced only after LoadFromFile returns.
    doc->LoadFromFile(FFile);
    FDoc = std::move(doc);
  });
  if (rc != 0) {
    FDoc = EmptyDocument();
    return -1;
  }
  // A document whose root has no element child has nothing to discard, so the version comparison
  // is skipped.
  const bool recorded = FDoc->RootNode() && FDoc->RootNode().find_child([](TKyXMLNode n) {
    return n.type() == pugi::node_element;
  });
  // Recorded "1.2" against an expected "1.3" clears the document. An empty aMainVersion keeps
  // whatever is recorded.
  if (!aMainVersion.empty() && recorded && CompareVersions(MainVersion(), aMainVersion) != 0) {
    // Files of another release are of no use to this one.
    FDoc->Clear();
    return Save(aErrMsg);
  }
  return 0;
}

std::string TDownloadManifest::MainVersion() const { return HeadText(*FDoc, "MainVersion"); }

std::string TDownloadManifest::ReleaseDate() const { return HeadText(*FDoc, "ReleaseDate"); }

// The value is trimmed and upper-cased, so "True" counts as complete and "1" does not.
bool TDownloadManifest::DownloadComplete() const { return UpperAZ(HeadText(*FDoc, "DownloadFlag")) == "TRUE"; }

bool TDownloadManifest::Find(const TFileInfo& aInfo, TFileInfo& aRecorded) const {
  const TKyXMLNode node = FindEntry(*FDoc, aInfo);
  if (!node) return false;
  aRecorded = ReadFileInfo(node);
  return true;
}

int TDownloadManifest::Forget(const TFileInfo& aInfo, std::string& aErrMsg) {
  aErrMsg.clear();
  int index = 0;
  // A file with no entry is not an error, and nothing is saved.
  if (!FindEntry(*FDoc, aInfo, &index)) return 0;
  FDoc->DeleteChildNode("", "FileInfo", 0, index);
  return Save(aErrMsg);
}

int TDownloadManifest::Record(const std::string& aMainVersion, const std::string& aReleaseDate, const TFileInfo& aInfo,
                              std::string& aErrMsg) {
  aErrMsg.clear();
  const int rc = ServiceCall(aErrMsg, [&] {
    SetManifestText(*FDoc, "MainVersion", aMainVersion);
    SetManifestText(*FDoc, "ReleaseDate", aReleaseDate);
    // One entry per file: a file fetched again replaces its old record.
    int index = 0;
    // Deleting and then appending moves a re-recorded file to the end of the list.
    if (FindEntry(*FDoc, aInfo, &index)) FDoc->DeleteChildNode("", "FileInfo", 0, index);
    TKyXMLNode node = FDoc->AppendChildNode("", "FileInfo", "", 0, true);
    node.append_attribute("FileName").set_value(aInfo.FileName.c_str());
    node.append_attribute("FilePath").set_value(aInfo.FilePath.c_str());
    node.append_attribute("FileSize").set_value(FileSizeText(aInfo.FileSize, false).c_str());
    node.append_attribute("FileVersion").set_value(aInfo.FileVersion.c_str());
    node.append_attribute("IsExecute").set_value(aInfo.IsExecute ? "1" : "0");
    node.append_attribute("IsCheck").set_value(aInfo.IsCheck ? "1" : "0");
    node.append_attribute("CheckCode").set_value(aInfo.CheckCode.c_str());
    node.append_attribute("ReleaseDate").set_value(aInfo.ReleaseDate.c_str());
  });
  // Save runs only when every edit succeeded. Otherwise the edits stay in memory only.
  return rc != 0 ? rc : Save(aErrMsg);
}

int TDownloadManifest::SetDownloadFlag(bool aComplete, std::string& aErrMsg) {
  aErrMsg.clear();
  const int rc = ServiceCall(aErrMsg, [&] { SetManifestText(*FDoc, "DownloadFlag", aComplete ? "True" : "False"); });
  return rc != 0 ? rc : Save(aErrMsg);
}

int TDownloadManifest::MarkExecuted(const TFileInfo& aInfo, std::string& aErrMsg) {
  aErrMsg.clear();
  TKyXMLNode node = FindEntry(*FDoc, aInfo);
  if (!node) {
    aErrMsg = "下载版本配置文件中没有" + aInfo.FilePath + aInfo.FileName;
    return -1;
  }
  // Reuses an existing attribute, so marking twice never duplicates it.
  pugi::xml_attribute attr = node.attribute("Executed");
  if (!attr) attr = node.append_attribute("Executed");
  attr.set_value("1");
  return Save(aErrMsg);
}

bool TDownloadManifest::Executed(const TFileInfo& aInfo) const {
  const TKyXMLNode node = FindEntry(*FDoc, aInfo);
  // Only an exact "1" after trimming counts as run.
  return node && Trim(node.attribute("Executed").value()) == "1";
}

// Read from memory, not from disk.
TFileInfoList TDownloadManifest::Entries() const { return ReadFileInfoList(*FDoc); }

int TDownloadManifest::Remove(std::string& aErrMsg) {
  aErrMsg.clear();
  // A missing file counts as success. FDoc is left as it is, so a later Save writes the file
  // again.
  if (::unlink(FFile.c_str()) != 0 && errno != ENOENT) {
    aErrMsg = Format("删除文件%s出错：%s", FFile.c_str(), std::strerror(errno));
    return -1;
  }
  return 0;
}

int TDownloadManifest::Save(std::string& aErrMsg) {
  return ServiceCall(aErrMsg, [&] {
    std::error_code ec;
    // Creates the Downloads directory. Its error is ignored here, and any resulting failure
    // surfaces from SaveToFile.
    std::filesystem::create_directories(std::filesystem::path(FFile).parent_path(), ec);
    // Replaced whole through a temporary file: a reader (the console at its
    // start) sees the old list or the new one, never half of one.
    FDoc->SaveToFile(FFile);
  });
}

} // namespace ky
