// Enumerations and records that cross every boundary of the system (library,
// console, module packages, forms), and the variables that describe the
// running program. Records are plain value types, copied whole.
#pragma once

#include "KyExport.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class QWidget;

// ---------------------------------------------------------------------------
// Enumerations (ordinal values from 0, in this order)

enum TSkinScheme { ssSilver, ssBlue, ssGreen, ssMetallic, ssOrange, ssLemon };
enum TFormType { ftNormal, ftDock };
enum TReportType { rtSimple, rtCustom };
enum TReportPrintMode { rpmDesign, rpmPreview, rpmPrint };
enum TLogType { ltSystem, ltError, ltTrade, ltFile, ltCommunicate, ltSecurity, ltSecuLibrary, ltDebug };
enum TLogNavType { lntFirst, lntPrior, lntNext, lntLast };
enum TActionKind {
  akAppend, akEdit, akDelete, akSave, akCancel, akView, akVerify, akAuditing, akAbort, akQuery,
  akReEdit, akConfirm, akUndo, akUnVerify, akUnAuditing, akCustom1, akCustom2, akCustom3, akCustom4, akCustom5
};

constexpr int kSkinSchemeCount = 6;
constexpr int kLogTypeCount = 8;

// ---------------------------------------------------------------------------
// Colours and fonts as the core keeps them; the framework turns them into
// QColor and QFont.

// Colour values as the system's files write them ("$00BBGGRR"): blue in the
// high byte, red in the low one. A value with the high byte 0xFF names a
// system colour by its index (clBtnFace is the button face).
using TColor = std::uint32_t;
constexpr TColor clSystemColor = 0xFF000000u;
constexpr TColor clBtnFace = clSystemColor | 15u;
constexpr TColor clWindowText = clSystemColor | 8u;
constexpr TColor clInfoBk = clSystemColor | 24u;
constexpr TColor KyRGB(int r, int g, int b) {
  return static_cast<TColor>(r & 0xFF) | (static_cast<TColor>(g & 0xFF) << 8) | (static_cast<TColor>(b & 0xFF) << 16);
}

// Font styles, combinable.
enum TFontStyle : int { fsBold = 1, fsItalic = 2, fsUnderline = 4, fsStrikeOut = 8 };

struct TKyFont {
  std::string Name;
  int Size = 9;         // points
  int Style = 0;        // TFontStyle bits
  std::string Color;    // colour text as the configuration stores it
  bool operator==(const TKyFont&) const = default;
};

// ---------------------------------------------------------------------------
// Records

// A module (business function) to open, passed by pointer from the console
// and the library to a module package.
struct TModuleInfo {
  std::string ModuleCode;       // six-character function code + one form character ("V": view form)
  std::string ModuleName;       // page caption and report title
  std::string ModuleKey;        // tells two open instances of one module apart
  std::intptr_t PackageHandle = 0;
  QWidget* FormHandle = nullptr; // the docked form; the form clears it when it goes
  QWidget* DockSheet = nullptr;  // the console page the docked form lives in
  void* DataPtr = nullptr;       // record handed to the form (e.g. a TTradeSerialInfo)
};

// One entry of the module catalogue.
struct TModuleFileInfo {
  std::string ModuleCode;
  std::string FileName;          // full path of the package file
  std::intptr_t PackageHandle = 0; // 0 until loaded
};
using TModuleFileInfoList = std::vector<TModuleFileInfo>;

// Data of a node of the console's function tree.
struct TFuncInfo {
  std::string FuncCode;          // "StartPage", "MyFavorite", a business group code or a trade code
  std::string FuncName;
  int FuncKind = 0;              // 0 start page, 1 favourites, 2 business group, 3 function
};

// One column of a grid column scheme.
struct TGridColumnInfo {
  std::string ColumnName;
  std::string FieldName;
  int Order = 0;
  int Width = 0;
  bool Visible = true;
  int TitleAlign = 0;            // 0 left, 1 right, 2 centred
  int DataAlign = 0;
};

// A named value handed to a report.
struct TRepVariable {
  std::string Name;
  std::string Value;
};
using TRepVariableList = std::vector<TRepVariable>;

// One log entry.
struct TLogInfo {
  std::string SerialNo;          // e.g. LOG0000000001; filled when read
  std::string OrganCode, OrganName;
  std::string CorpCode, CorpName;
  std::string UserCode, UserName;
  TLogType LogType = ltSystem;
  std::string LogTime;           // "yyyy-MM-dd HH:mm:ss.zzz"
  std::string LogSize;
  std::string Message;
  std::string Detail;
};
using TLogInfoList = std::vector<TLogInfo>;

// One certificate token (a USB key, or the certificate file).
struct TTokenInfo {
  int Reserved = 0;
  int TokenIndex = 0;            // 1-based key number; 1 for a certificate file
  std::string TokenName;
  std::string TokenLabel;        // shown in the login dialog
  std::string KeySerialNo;       // sent at login; empty when unknown
  std::string Reserved2;
  std::string LibraryFile;       // the key's driver library
  std::string ModuleName;        // adapter prefix + key number
};
using TTokenInfoList = std::vector<TTokenInfo>;

// The user's certificate as read by a secure-channel adapter.
struct TUserCertInfo {
  std::string CorpCode;
  std::string UserCode;
  std::string Subject;
  std::string BankCode;
  std::string SerialNo;
  std::string Issuer;
  std::string StartDate;         // "yyyy-MM-dd HH:mm:ss"
  std::string EndDate;
};

// One trade flow as the server lists it: 53 strings in the server's order.
// The system reads the named ones; the others are carried along unread.
struct TTradeSerialInfo {
  static constexpr int kFieldCount = 53;

  std::string SerialNo;          //  1
  std::string TradeDate;         //  2 yyyyMMdd
  std::string TradeTime;         //  3 HHmmss
  std::string FlowNo;            //  4
  std::string TradeCode;         //  5
  std::string TradeCodeText;     //  6
  std::string TradeStat;         //  7
  std::string Field08, Field09;
  std::string FormDataFile;      // 10 form-data file name without extension
  std::string Field11, Field12, Field13, Field14, Field15, Field16, Field17, Field18, Field19, Field20;
  std::string Field21, Field22, Field23, Field24, Field25, Field26, Field27, Field28, Field29, Field30;
  std::string Field31, Field32, Field33, Field34, Field35, Field36, Field37, Field38, Field39, Field40;
  std::string Field41, Field42, Field43, Field44, Field45, Field46;
  std::string OrgCode;           // 47
  std::string Field48;
  std::string CorpCode;          // 49
  std::string Field50, Field51, Field52;
  std::string RePrint;           // 53

  // The n-th string (1-based, 1..53), for filling the record from a table row.
  std::string& Field(int aIndex);
  const std::string& Field(int aIndex) const;
};

// An account chosen in the selection dialogs or looked up by number. With
// several accounts, code fields hold codes joined by "/", names joined by ";".
struct TAccountInfo {
  std::string AccNo, CurrCode, CurrName, AccName, CorpCode, CorpName, OrgCode, OrgName;
  std::string BankNo, BankName, AccKindCode, AccKindName, AccTypeCode, AccTypeName;
  std::string Reserved1, Reserved2;
  std::string ProductCode, ProductName;
  std::string Reserved3, Reserved4;
  std::string OtherBankCode, OtherBankName;
};
using TAccountInfoList = std::vector<TAccountInfo>;

// Input and result of the organ selection dialog.
struct TOrgSelectInfo {
  std::string OrgCode;           // several joined by "/"
  std::string OrgName;           // several joined by ";"
  std::string Reserved1;
  std::string OrgGrade;          // grade codes joined by "/"
  std::string Reserved2;
  bool GradeEditable = true;
};

// An interest rate schedule edited in the rate dialog.
struct TRateTier {
  double EndAmount = 0;
  double TierRate = 0;
};
struct TRateInfo {
  std::string RateType;
  double Rate = 0;
  std::string BaseType;
  double Percent = 0;
  std::array<TRateTier, 5> Tiers{};
};

// Print layout options exchanged with the print options dialog.
struct TPrintOptionInfo {
  int PaperType = 0;
  double PaperWidth = 0, PaperHeight = 0;   // cm
  int Orientation = 0;                      // 0 portrait, 1 landscape
  double TopMargin = 0, BottomMargin = 0, LeftMargin = 0, RightMargin = 0; // cm
  TKyFont ReportFont;
  std::optional<TColor> ReportColor;
  TKyFont PageHeaderFont;
  TKyFont TitleHeaderFont;
  TKyFont TitleDataFont;
  TKyFont DetailHeaderFont;
  std::optional<TColor> DetailHeaderColor;
  TKyFont DetailDataFont;
  std::optional<TColor> DetailDataColor;
  std::optional<TColor> AlternateRowColor;
  TKyFont DetailFooterFont;
  std::optional<TColor> DetailFooterColor;
  TKyFont PageFooterFont;
  bool DirectPrint = false;
};

// ---------------------------------------------------------------------------
// Colour schemes

struct TSkinSchemeColor {
  TColor BackgroundFrom;
  TColor BackgroundTo;
  TColor GroupBar;
};

// Toolbar theme name per scheme, in TSkinScheme order.
KY_EXPORT extern const std::array<const char*, kSkinSchemeCount> SkinSchemeNames;
KY_EXPORT extern const std::array<TSkinSchemeColor, kSkinSchemeCount> SkinSchemeColors;

// ---------------------------------------------------------------------------
// Process-wide variables

KY_EXPORT extern std::string gAppPath;        // program directory with a trailing separator
KY_EXPORT extern std::string gAppMapName;     // name of the single-instance cell
KY_EXPORT extern int gAppHandle;              // lock file of the single-instance guard, -1 when none (KySingleInstance)
KY_EXPORT extern int gAppShareMem;            // first instance's listening local socket, -1 when none (KySingleInstance)
KY_EXPORT extern TSkinScheme gCurrSkinScheme; // initially ssBlue
