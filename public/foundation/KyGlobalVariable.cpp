/*
 * Defines the colour-scheme tables and the process-wide variables declared in the header, and maps
 * TTradeSerialInfo's 1-based field numbers to its members. Field(n) looks the member pointer up in
 * a table kept in the server's column order, so a table row can be copied in by looping n from 1
 * to 53; any other n throws std::out_of_range.
 */
#include "KyGlobalVariable.h"

#include <stdexcept>

// Indexed by TSkinScheme, so the order must follow the enumeration, ssSilver first and ssLemon
// last.
const std::array<const char*, kSkinSchemeCount> SkinSchemeNames = {
    "Office2003Defalut", "Office2003Blue", "Office2003Green", "Office2003Metallic", "Spectrum11XP", "OfficeC"};

// One row per TSkinScheme in enumeration order. KyRGB puts red in the low byte, so KyRGB(227, 239,
// 255) is 0x00FFEFE3. The ssSilver row uses clBtnFace, a system-colour index, not an RGB value.
const std::array<TSkinSchemeColor, kSkinSchemeCount> SkinSchemeColors = {{
    {KyRGB(255, 255, 255), clBtnFace, KyRGB(247, 246, 245)},              // ssSilver
    {KyRGB(227, 239, 255), KyRGB(153, 187, 234), KyRGB(187, 214, 249)},   // ssBlue
    {KyRGB(255, 255, 237), KyRGB(184, 199, 146), KyRGB(231, 239, 180)},   // ssGreen
    {KyRGB(249, 249, 255), KyRGB(189, 188, 208), KyRGB(209, 208, 242)},   // ssMetallic
    {KyRGB(255, 255, 255), KyRGB(232, 190, 23), KyRGB(243, 222, 139)},    // ssOrange
    {KyRGB(255, 255, 255), KyRGB(200, 225, 19), KyRGB(224, 238, 125)},    // ssLemon
}};

std::string gAppPath;
std::string gAppMapName;
TSkinScheme gCurrSkinScheme = ssBlue;

namespace {

using TradeMember = std::string TTradeSerialInfo::*;

// The 53 members in the server's order.
constexpr TradeMember kTradeMembers[TTradeSerialInfo::kFieldCount] = {
    &TTradeSerialInfo::SerialNo, &TTradeSerialInfo::TradeDate, &TTradeSerialInfo::TradeTime,
    &TTradeSerialInfo::FlowNo, &TTradeSerialInfo::TradeCode, &TTradeSerialInfo::TradeCodeText,
    &TTradeSerialInfo::TradeStat, &TTradeSerialInfo::Field08, &TTradeSerialInfo::Field09,
    &TTradeSerialInfo::FormDataFile, &TTradeSerialInfo::Field11, &TTradeSerialInfo::Field12,
    &TTradeSerialInfo::Field13, &TTradeSerialInfo::Field14, &TTradeSerialInfo::Field15,
    &TTradeSerialInfo::Field16, &TTradeSerialInfo::Field17, &TTradeSerialInfo::Field18,
    &TTradeSerialInfo::Field19, &TTradeSerialInfo::Field20, &TTradeSerialInfo::Field21,
    &TTradeSerialInfo::Field22, &TTradeSerialInfo::Field23, &TTradeSerialInfo::Field24,
    &TTradeSerialInfo::Field25, &TTradeSerialInfo::Field26, &TTradeSerialInfo::Field27,
    &TTradeSerialInfo::Field28, &TTradeSerialInfo::Field29, &TTradeSerialInfo::Field30,
    &TTradeSerialInfo::Field31, &TTradeSerialInfo::Field32, &TTradeSerialInfo::Field33,
    &TTradeSerialInfo::Field34, &TTradeSerialInfo::Field35, &TTradeSerialInfo::Field36,
    &TTradeSerialInfo::Field37, &TTradeSerialInfo::Field38, &TTradeSerialInfo::Field39,
    &TTradeSerialInfo::Field40, &TTradeSerialInfo::Field41, &TTradeSerialInfo::Field42,
    &TTradeSerialInfo::Field43, &TTradeSerialInfo::Field44, &TTradeSerialInfo::Field45,
    &TTradeSerialInfo::Field46, &TTradeSerialInfo::OrgCode, &TTradeSerialInfo::Field48,
    &TTradeSerialInfo::CorpCode, &TTradeSerialInfo::Field50, &TTradeSerialInfo::Field51,
    &TTradeSerialInfo::Field52, &TTradeSerialInfo::RePrint,
};

// Number n is kTradeMembers[n - 1], so 10 gives FormDataFile and 47 gives OrgCode; 0 and 54 are
// rejected before indexing.
TradeMember TradeMemberAt(int aIndex) {
  if (aIndex < 1 || aIndex > TTradeSerialInfo::kFieldCount)
    throw std::out_of_range("TTradeSerialInfo field index out of range");
  return kTradeMembers[aIndex - 1];
}

} // namespace

// Both overloads share TradeMemberAt's range check and return a reference into this record.
std::string& TTradeSerialInfo::Field(int aIndex) { return this->*TradeMemberAt(aIndex); }
const std::string& TTradeSerialInfo::Field(int aIndex) const { return this->*TradeMemberAt(aIndex); }
