// The public codes as a login gives them to the console: the bank's
// pub_codes table (the same query the bank puts into the user's archive)
// loaded into gKyPubCodeQuery, and the system parameters read from it. The
// gallery's bank logs users in without the console's download of the user
// data, so the selection dialogs' gallery and tests take the codes this way.
#pragma once

#include "KyBankSim.h"
#include "KyBankSimDb.h"
#include "KyBankSimTable.h"
#include "KyGlobalVariable.h"
#include "KyShareUnit.h"
#include "KyStrQuery.h"
#include "KySysParam.h"

namespace ky {

inline void LoadBankPubCodes(const kysim::Bank& aBank) {
  kysim::Db db(aBank.DatabaseFile());
  const kysim::Table codes = kysim::QueryTable(
      db, "SELECT dicttype AS DICTTYPE, serino AS SERINO, value AS VALUE FROM pub_codes ORDER BY seq");
  gKyPubCodeQuery->LoadFromString(codes.TextForm(), codes.FieldCount(), codes.RecordCount());
  gKySysParam->Refresh(gKyPubCodeQuery);
}

} // namespace ky
