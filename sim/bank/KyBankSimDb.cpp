/*
 * Wraps the SQLite C API with RAII classes. Db owns one connection, opened read-write and created
 * if missing, with the full-mutex threading mode, foreign keys on and WAL journaling. Prepare
 * hands out a Stmt that finalizes itself when destroyed. Transaction begins a write transaction
 * and rolls it back in its destructor unless Commit ran. QueryTable binds text parameters and
 * collects every row as strings under the column names, and each SQLite failure becomes a
 * std::runtime_error carrying the connection's message.
 */
#include "KyBankSimDb.h"

#include "KyBankSimTable.h"

#include <sqlite3.h>

#include <stdexcept>

namespace kysim {

namespace {

// A null handle has no error message to read, so the text falls back to "out of memory".
[[noreturn]] void Fail(sqlite3* aDb, const std::string& aWhat) {
  throw std::runtime_error(aWhat + ": " + (aDb ? sqlite3_errmsg(aDb) : "out of memory"));
}

} // namespace

Db::Db(const std::string& aFileName) {
  const int rc = sqlite3_open_v2(aFileName.c_str(), &FDb,
                                 SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    // sqlite3_open_v2 can hand back a handle even when it fails. The message is copied before
    // sqlite3_close frees that handle, and because the constructor throws, the destructor never
    // runs, so the handle must be closed here.
    const std::string reason = FDb ? sqlite3_errmsg(FDb) : "out of memory";
    sqlite3_close(FDb);
    FDb = nullptr;
    throw std::runtime_error("cannot open database " + aFileName + ": " + reason);
  }
  // Another connection's lock is waited on for up to 5000 ms before SQLITE_BUSY is returned.
  sqlite3_busy_timeout(FDb, 5000);
  // foreign_keys holds only for this connection, so it must be set at every open. WAL lets readers
  // go on while a writer works.
  Exec("PRAGMA foreign_keys = ON; PRAGMA journal_mode = WAL;");
}

// sqlite3_close returns SQLITE_BUSY and leaves the connection open while statements remain, so
// every Stmt must be destroyed before its Db.
Db::~Db() { sqlite3_close(FDb); }

void Db::Exec(const std::string& aSql) {
  char* err = nullptr;
  if (sqlite3_exec(FDb, aSql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
    // SQLite allocates the message, so it is copied before sqlite3_free releases it.
    const std::string reason = err ? err : "unknown error";
    sqlite3_free(err);
    throw std::runtime_error("SQL failed: " + reason);
  }
}

Stmt Db::Prepare(std::string_view aSql) {
  sqlite3_stmt* st = nullptr;
  // Only the first statement in aSql is compiled, because the tail pointer is not asked for.
  // Multi-statement text belongs in Exec.
  if (sqlite3_prepare_v2(FDb, aSql.data(), static_cast<int>(aSql.size()), &st, nullptr) != SQLITE_OK)
    Fail(FDb, "prepare " + std::string(aSql));
  return Stmt(FDb, st);
}

std::int64_t Db::Changes() const { return sqlite3_changes64(FDb); }

// IMMEDIATE takes the write lock at once, so a conflict shows up here under the busy timeout
// rather than at the first write.
Transaction::Transaction(Db& aDb) : FDb(aDb) { FDb.Exec("BEGIN IMMEDIATE"); }

Transaction::~Transaction() {
  if (!FDone) {
    // Errors are swallowed because a destructor that throws during stack unwinding would terminate
    // the program.
    try {
      FDb.Exec("ROLLBACK");
    } catch (...) {
    }
  }
}

void Transaction::Commit() {
  FDb.Exec("COMMIT");
  // FDone is set only after COMMIT succeeds, so a failed commit is still rolled back by the
  // destructor.
  FDone = true;
}

Stmt::~Stmt() { sqlite3_finalize(FStmt); }

// The source's statement pointer is nulled so that its destructor finalizes nothing;
// sqlite3_finalize ignores a null pointer.
Stmt::Stmt(Stmt&& aOther) noexcept : FDb(aOther.FDb), FStmt(aOther.FStmt) { aOther.FStmt = nullptr; }

Stmt& Stmt::Bind(int aIndex, std::string_view aText) {
  // SQLITE_TRANSIENT makes SQLite copy the text, so aText may die right after Bind.
  if (sqlite3_bind_text(FStmt, aIndex, aText.data(), static_cast<int>(aText.size()), SQLITE_TRANSIENT) != SQLITE_OK)
    Fail(FDb, "bind");
  return *this;
}

Stmt& Stmt::Bind(int aIndex, std::int64_t aValue) {
  if (sqlite3_bind_int64(FStmt, aIndex, aValue) != SQLITE_OK) Fail(FDb, "bind");
  return *this;
}

bool Stmt::Step() {
  const int rc = sqlite3_step(FStmt);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  Fail(FDb, "step");
}

// The reset lets the same statement be run again, and it clears every binding back to NULL.
void Stmt::Run() {
  while (Step()) {
  }
  Reset();
}

void Stmt::Reset() {
  sqlite3_reset(FStmt);
  sqlite3_clear_bindings(FStmt);
}

std::string Stmt::Text(int aColumn) const {
  // The pointer is only valid until the next step or reset, so the text is copied. The byte count
  // keeps any embedded NUL, and a NULL column gives a null pointer, which becomes "".
  const unsigned char* p = sqlite3_column_text(FStmt, aColumn);
  if (!p) return {};
  return std::string(reinterpret_cast<const char*>(p), static_cast<std::size_t>(sqlite3_column_bytes(FStmt, aColumn)));
}

std::int64_t Stmt::Int(int aColumn) const { return sqlite3_column_int64(FStmt, aColumn); }

int Stmt::ColumnCount() const { return sqlite3_column_count(FStmt); }

int Stmt::ParamCount() const { return sqlite3_bind_parameter_count(FStmt); }

std::string Stmt::ColumnName(int aColumn) const {
  const char* n = sqlite3_column_name(FStmt, aColumn);
  return n ? n : "";
}

Table QueryTable(Db& aDb, const std::string& aSql, const std::vector<std::string>& aParams) {
  Stmt st = aDb.Prepare(aSql);
  // ParamCount is the highest parameter number, so "?1 … ?3 … ?1" binds three values. Fewer
  // entries in aParams throw std::out_of_range from at(), and extra entries are ignored.
  for (int i = 0; i < st.ParamCount(); ++i) st.Bind(i + 1, aParams.at(static_cast<std::size_t>(i)));
  Table t;
  for (int c = 0; c < st.ColumnCount(); ++c) t.Names.push_back(st.ColumnName(c));
  while (st.Step()) {
    std::vector<std::string> row;
    row.reserve(t.Names.size());
    for (int c = 0; c < st.ColumnCount(); ++c) row.push_back(st.Text(c));
    t.Rows.push_back(std::move(row));
  }
  return t;
}

} // namespace kysim
