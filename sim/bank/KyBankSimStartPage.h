// What the console's control center asks the bank for after a login:
//   586091  the start page: the user's role and certificate dates, and one
//           to-do item per function whose trades wait for the user's step
//   586092  the latest notices (table column "Info")
//   586085  the corporation's task messages (table columns "data", "tr_code")
// The notices and task messages live in tables of their own, seeded when
// first created.
#pragma once

#include "KyBankSimTable.h"

#include <string>

namespace kysim {

class Db;

// Creates (and seeds) the notice and task-message tables when missing.
void EnsureStartPageSchema(Db& aDb);

// The to-do items of user aUser of corporation aCorp, derived from the
// stored trades by the user's kind: a reviewer's are the trades waiting for
// the check (function 5861xx), an approver's those waiting for the approval
// (5862xx), an entry clerk's own trades returned or withdrawn (5860xxE, the
// re-edit). One record per function: "info" (the text the start page
// shows) and "tr_code" (the function it opens), in trade-code order.
Table TodoItems(Db& aDb, const std::string& aCorp, const std::string& aUser, char aUserKind);

// The notices, the one to show first at the top.
Table Notices(Db& aDb);

// The task messages of corporation aCorp, oldest first.
Table TaskMessages(Db& aDb, const std::string& aCorp);

} // namespace kysim
