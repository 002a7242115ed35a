// The column settings file "KyGridColumnsSet.xml" of the configuration
// directory: each user's display schemes per form and grid, an XML document
// under the file cipher.
//
//   <KyGridColumnsSet>
//     <FormKey>                       one element per form (its settings key)
//       <GridName DefaultScheme="..."> one per grid (its component name)
//         <Scheme Name="...">
//           <Column Name= FieldName= Order= Width= Visible="True|False"
//                   TitleAlign= DataAlign= />   in display order
//
// This unit is the one reader and writer of the format; it needs no Qt, so
// that the reader is fuzzed in the Qt-free build.
#pragma once

#include "KyGlobalVariable.h"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ky {

struct GridScheme {
  std::string Name;
  std::vector<TGridColumnInfo> Columns; // in the file's order
};

// The schemes of one grid.
struct GridSchemes {
  std::string DefaultScheme;
  std::vector<GridScheme> Schemes;

  // The scheme named aName (compared exactly), nullptr when there is none.
  const GridScheme* Find(std::string_view aName) const;
  // Removes the scheme named aName; false when there was none.
  bool Remove(std::string_view aName);
};

// The message of a settings file that cannot be decrypted.
inline constexpr const char* kGridColumnsSetDecryptError = "表格配置文件解密出错！";

// The settings file of this installation: KyGetConfigPath() + "KyGridColumnsSet.xml".
std::string GridColumnsSetFileName();

// Reads a grid's element (the markup KyGetGridColumnsSetXML answers). An
// empty text is a grid without schemes. Values the file cannot mean are read
// leniently: a number that is no number is 0, an alignment outside 0..2 is
// left, a width is kept within 0..32767, "Visible" other than "True" hides.
// Throws ky::Error when the text is no XML element.
GridSchemes ParseGridSchemes(std::string_view aXMLText);

// The markup of aFormKey/aGridName in the settings file aFileName, "" when
// the file or the element does not exist. Throws ky::Error
// "表格配置文件解密出错！" when the file cannot be decrypted (or what it
// decrypts to is no column settings document), and for a form key or grid
// name that cannot name an element.
std::string ReadGridSchemesXML(const std::string& aFileName, const std::string& aFormKey,
                               const std::string& aGridName);

// Every form key and grid name the settings file aFileName holds schemes
// for, in file order; none when there is no file. Throws as
// ReadGridSchemesXML when the file cannot be decrypted.
std::vector<std::pair<std::string, std::string>> ListGridSchemes(const std::string& aFileName);

// Replaces the element aFormKey/aGridName of the settings file aFileName by
// aSchemes, keeping every other form's and grid's schemes. The file is
// encrypted in memory and replaced whole (temporary file + rename). A file
// that cannot be decrypted is never overwritten: the decryption error is
// thrown and the file stays as it is. Throws "系统配置文件加密出错！" when the
// new file cannot be written.
void WriteGridSchemes(const std::string& aFileName, const std::string& aFormKey, const std::string& aGridName,
                      const GridSchemes& aSchemes);

} // namespace ky
