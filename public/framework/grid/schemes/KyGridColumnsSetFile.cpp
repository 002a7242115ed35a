/*
 * Reads and writes the column settings file with pugixml, through TKyXMLDoc and the
 * encrypted-document helpers. ReadGridSchemesXML and ListGridSchemes load the whole document and
 * return either one grid element's raw markup or the form/grid name pairs. ParseGridSchemes turns
 * that markup into GridSchemes, and WriteGridSchemes loads the document, replaces one grid's
 * element and saves it all again. LoadSettings is the shared loader and refuses a document whose
 * root is not KyGridColumnsSet, so a write never goes ahead on a file it could not read. Form keys
 * and grid names are checked to be plain identifiers before they become element names.
 */
#include "KyGridColumnsSetFile.h"

#include "KyError.h"
#include "KySettingsFile.h"
#include "KySysPath.h"
#include "KyXMLDoc.h"

#include <pugixml.hpp>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <filesystem>
#include <sstream>

namespace ky {

namespace {

constexpr const char* kRootName = "KyGridColumnsSet";
constexpr int kMaxWidth = 32767;

// The attribute must be a whole decimal int; a missing attribute, trailing characters such as
// "3x", a non-number such as "zz" or an out-of-range value all give 0.
int Number(const pugi::xml_node& aNode, const char* aAttr) {
  const std::string_view text = aNode.attribute(aAttr).as_string();
  int value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() && end == text.data() + text.size() ? value : 0;
}

// Alignment codes are 0..2; anything else, for example 7 or -1, reads as 0.
int Alignment(const pugi::xml_node& aNode, const char* aAttr) {
  const int v = Number(aNode, aAttr);
  return v >= 0 && v <= 2 ? v : 0;
}

// Form keys and grid names become element names: only plain identifiers.
void CheckElementName(const std::string& aName) {
  // A name must be non-empty, must not start with a digit, and may hold only letters, digits and
  // underscores; "../x" and "Ky Form" both fail.
  const bool plain = !aName.empty() && !std::isdigit(static_cast<unsigned char>(aName[0])) &&
                     std::all_of(aName.begin(), aName.end(), [](char c) {
                       return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
                     });
  if (!plain) Raise(Format("表格配置名称不合法：%s", aName.c_str()));
}

// The settings document of aFileName, or a new empty one when the file does
// not exist.
void LoadSettings(TKyXMLDoc& aDoc, const std::string& aFileName) {
  std::error_code ec;
  // A missing file leaves aDoc as the caller constructed it, with its fresh root.
  if (!std::filesystem::exists(aFileName, ec)) return;
  bool loaded = false;
  // Exceptions from decryption are folded into the same decryption error as a false return.
  try {
    loaded = LoadEncryptedDocument(aDoc, aFileName);
  } catch (const Error&) {
    // A wrong key decrypts to bytes that are no document.
  }
  // Requiring the KyGridColumnsSet root also catches bytes that decrypt to some other XML
  // document, so such a file is reported rather than treated as empty and later overwritten.
  if (!loaded || !aDoc.RootNode() || std::string_view(aDoc.RootNode().name()) != kRootName) Raise(kGridColumnsSetDecryptError);
}

TKyXMLNode GridElement(TKyXMLDoc& aDoc, const std::string& aFormKey, const std::string& aGridName) {
  const TKyXMLNode form = aDoc.GetChildNodeByName(aDoc.RootNode(), aFormKey);
  // A missing form short-circuits to a null node without looking for the grid.
  return form ? aDoc.GetChildNodeByName(form, aGridName) : TKyXMLNode();
}

const char* BoolText(bool aValue) { return aValue ? "True" : "False"; }

} // namespace

const GridScheme* GridSchemes::Find(std::string_view aName) const {
  for (const GridScheme& s : Schemes)
    if (s.Name == aName) return &s;
  return nullptr;
}

bool GridSchemes::Remove(std::string_view aName) {
  const auto it = std::find_if(Schemes.begin(), Schemes.end(), [&](const GridScheme& s) { return s.Name == aName; });
  if (it == Schemes.end()) return false;
  Schemes.erase(it);
  return true;
}

std::string GridColumnsSetFileName() { return KyGetConfigPath() + "KyGridColumnsSet.xml"; }

GridSchemes ParseGridSchemes(std::string_view aXMLText) {
  GridSchemes result;
  // An empty text is the no-schemes case and returns an empty GridSchemes without parsing.
  if (aXMLText.empty()) return result;
  pugi::xml_document doc;
  const pugi::xml_parse_result parsed = doc.load_buffer(aXMLText.data(), aXMLText.size(), pugi::parse_default,
                                                        pugi::encoding_utf8);
  // document_element is the first element whatever its name, so the grid element may have any
  // name; text with no element is rejected along with text that does not parse.
  const pugi::xml_node grid = doc.document_element();
  if (!parsed || !grid) Raise(Format("显示方案配置信息不是有效的XML：%s", parsed.description()));
  result.DefaultScheme = grid.attribute("DefaultScheme").as_string();
  // Only Scheme children and their Column children are read, and other elements are ignored;
  // duplicate scheme names are all kept, and Find returns the first.
  for (const pugi::xml_node scheme : grid.children("Scheme")) {
    GridScheme& s = result.Schemes.emplace_back();
    s.Name = scheme.attribute("Name").as_string();
    for (const pugi::xml_node column : scheme.children("Column")) {
      TGridColumnInfo& c = s.Columns.emplace_back();
      c.ColumnName = column.attribute("Name").as_string();
      c.FieldName = column.attribute("FieldName").as_string();
      c.Order = Number(column, "Order");
      c.Width = std::clamp(Number(column, "Width"), 0, kMaxWidth);
      // Exact match only, so "true" in lower case reads as hidden.
      c.Visible = std::string_view(column.attribute("Visible").as_string()) == "True";
      c.TitleAlign = Alignment(column, "TitleAlign");
      c.DataAlign = Alignment(column, "DataAlign");
    }
  }
  return result;
}

std::string ReadGridSchemesXML(const std::string& aFileName, const std::string& aFormKey,
                               const std::string& aGridName) {
  CheckElementName(aFormKey);
  CheckElementName(aGridName);
  TKyXMLDoc doc("", kRootName);
  std::error_code ec;
  // The names are checked first, so an invalid name throws even when no file exists.
  if (!std::filesystem::exists(aFileName, ec)) return {};
  LoadSettings(doc, aFileName);
  const TKyXMLNode grid = GridElement(doc, aFormKey, aGridName);
  if (!grid) return {};
  std::ostringstream text;
  // format_raw prints the element without indentation or line breaks, in the compact form
  // ParseGridSchemes takes back.
  grid.print(text, "", pugi::format_raw);
  return text.str();
}

std::vector<std::pair<std::string, std::string>> ListGridSchemes(const std::string& aFileName) {
  std::vector<std::pair<std::string, std::string>> grids;
  std::error_code ec;
  if (!std::filesystem::exists(aFileName, ec)) return grids;
  TKyXMLDoc doc("", kRootName);
  LoadSettings(doc, aFileName);
  // Non-element children such as comments or text are skipped at both levels.
  for (const TKyXMLNode form : doc.RootNode().children())
    if (form.type() == pugi::node_element)
      for (const TKyXMLNode grid : form.children())
        if (grid.type() == pugi::node_element) grids.emplace_back(form.name(), grid.name());
  return grids;
}

void WriteGridSchemes(const std::string& aFileName, const std::string& aFormKey, const std::string& aGridName,
                      const GridSchemes& aSchemes) {
  CheckElementName(aFormKey);
  CheckElementName(aGridName);
  TKyXMLDoc doc("", kRootName);
  // LoadSettings throws for an unreadable file before anything changes, so such a file is never
  // rewritten; a missing file starts from the empty document.
  LoadSettings(doc, aFileName);
  TKyXMLNode root = doc.RootNode();
  TKyXMLNode form = doc.GetChildNodeByName(root, aFormKey);
  if (!form) form = root.append_child(aFormKey.c_str());
  while (const TKyXMLNode old = doc.GetChildNodeByName(form, aGridName)) form.remove_child(old);
  TKyXMLNode grid = form.append_child(aGridName.c_str());
  // The grid element is rebuilt from aSchemes alone; any attribute or child the structs do not
  // model is dropped.
  grid.append_attribute("DefaultScheme") = aSchemes.DefaultScheme.c_str();
  for (const GridScheme& s : aSchemes.Schemes) {
    TKyXMLNode scheme = grid.append_child("Scheme");
    scheme.append_attribute("Name") = s.Name.c_str();
    for (const TGridColumnInfo& c : s.Columns) {
      TKyXMLNode column = scheme.append_child("Column");
      column.append_attribute("Name") = c.ColumnName.c_str();
      column.append_attribute("FieldName") = c.FieldName.c_str();
      column.append_attribute("Order") = c.Order;
      column.append_attribute("Width") = c.Width;
      column.append_attribute("Visible") = BoolText(c.Visible);
      column.append_attribute("TitleAlign") = c.TitleAlign;
      column.append_attribute("DataAlign") = c.DataAlign;
    }
  }
  // The whole document, every other form included, is saved on each call.
  if (!SaveEncryptedDocument(doc, aFileName)) Raise("系统配置文件加密出错！");
}

} // namespace ky
