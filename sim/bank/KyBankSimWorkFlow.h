// The work flow of the bank's stored trades: a trade entered by an entry
// clerk waits for a reviewer's check and then an approver's approval before
// it goes to the bank; a return (from either) sends it back to the entry
// clerk, who withdraws it before the check, submits it again, re-edits it
// or voids it. Every step is kept in the trade's flow, which the flow view
// lists (trade 200076).
//
// Trade statuses (public code category "13", seeded with these names):
//   "0" 待复核      entered or submitted again, waiting for the check
//   "1" 待审批      checked, waiting for the approval
//   "2" 已退回      returned by the reviewer or the approver, with the entry clerk
//   "3" 已撤回      withdrawn by the entry clerk before the check
//   "5" 已作废      voided; final
//   "9" 已提交银行  approved: handed to the bank, a voucher may be printed; final
// Category "333" ("20".."22") names what the bank makes of a trade after "9".
#pragma once

#include "KyBankSimTable.h"

#include <string>
#include <utility>
#include <vector>

class TKyXMLDoc;

namespace kysim {

class Db;

namespace stat {
inline constexpr char kAwaitCheck[] = "0";
inline constexpr char kAwaitApproval[] = "1";
inline constexpr char kReturned[] = "2";
inline constexpr char kWithdrawn[] = "3";
inline constexpr char kVoided[] = "5";
inline constexpr char kSentToBank[] = "9";
} // namespace stat

// A step the flow does not allow: answered with succ_flag "1" and these texts.
struct WorkFlowRefusal {
  std::string Code;
  std::string Info;
  std::string Ext;
};

// What the bank puts into the answer of a work-flow request.
struct WorkFlowAnswer {
  std::vector<std::pair<std::string, std::string>> Head;
  std::vector<std::pair<std::string, std::string>> Body;
  bool HasTable = false;
  Table Rows;
};

// Creates the trade and flow tables in a state that does not have them yet.
void EnsureWorkFlowSchema(Db& aDb);

// Requests on stored trades: void "100040", undo "130000", confirm "130001",
// the flow view "200076", a voucher's common data "201203", and a check or approval (body "deal_flag") sent
// with the trade's own code or its check/approval variant.
bool WorkFlowServes(Db& aDb, TKyXMLDoc& aRequest);
// The entry (or re-edit, body "org_serial_no") of a function for entry clerks.
bool WorkFlowEnters(Db& aDb, TKyXMLDoc& aRequest);

// Carries out one request of the two kinds above for the logged-in sender
// (head "vela_corp_no", "user_no"). Throws WorkFlowRefusal; the state is
// changed only by a step that succeeds.
WorkFlowAnswer RunWorkFlow(Db& aDb, TKyXMLDoc& aRequest, const std::string& aAccountingDate);

// Stores a new trade of aTradeCode entered by entry clerk aUserCode of
// corporation aCorpCode in status "0"; returns its serial number. Throws
// WorkFlowRefusal.
std::string InsertTrade(Db& aDb, const std::string& aCorpCode, const std::string& aUserCode,
                        const std::string& aTradeCode, const std::string& aAccountingDate,
                        const std::string& aFormDataFile, const std::string& aMessage);

// Trades of corporation aCorpCode in every status, for the demo; only when
// the bank holds no trade yet. Throws WorkFlowRefusal.
void SeedWorkFlowTrades(Db& aDb, const std::string& aCorpCode, const std::string& aAccountingDate);

} // namespace kysim
