// A thin wrapper over the SQLite C API for the simulator's state: one
// connection, prepared statements with bound parameters only (request
// fields never become SQL text), errors as exceptions.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace kysim {

class Stmt;
struct Table;

class Db {
public:
  // Opens (creating) the database file. Throws std::runtime_error.
  explicit Db(const std::string& aFileName);
  ~Db();
  Db(const Db&) = delete;
  Db& operator=(const Db&) = delete;

  // Runs one or more statements without parameters (schema, pragmas).
  void Exec(const std::string& aSql);
  Stmt Prepare(std::string_view aSql);
  std::int64_t Changes() const;

  sqlite3* Handle() const { return FDb; }

private:
  sqlite3* FDb = nullptr;
};

// A transaction that rolls back unless committed.
class Transaction {
public:
  explicit Transaction(Db& aDb);
  ~Transaction();
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  void Commit();

private:
  Db& FDb;
  bool FDone = false;
};

class Stmt {
public:
  Stmt(sqlite3* aDb, sqlite3_stmt* aStmt) : FDb(aDb), FStmt(aStmt) {}
  ~Stmt();
  Stmt(Stmt&& aOther) noexcept;
  Stmt(const Stmt&) = delete;
  Stmt& operator=(const Stmt&) = delete;
  Stmt& operator=(Stmt&&) = delete;

  // Parameters are 1-based, as in SQL "?".
  Stmt& Bind(int aIndex, std::string_view aText);
  Stmt& Bind(int aIndex, std::int64_t aValue);
  // Binds aValues in order from parameter 1.
  template <typename... T>
  Stmt& BindAll(const T&... aValues) {
    int i = 0;
    (Bind(++i, aValues), ...);
    return *this;
  }
  Stmt& Bind(int aIndex, const char* aText) { return Bind(aIndex, std::string_view(aText)); }
  Stmt& Bind(int aIndex, const std::string& aText) { return Bind(aIndex, std::string_view(aText)); }
  Stmt& Bind(int aIndex, int aValue) { return Bind(aIndex, static_cast<std::int64_t>(aValue)); }

  // True while a row is available.
  bool Step();
  // Runs a statement that returns no rows.
  void Run();
  void Reset();

  std::string Text(int aColumn) const;   // 0-based; NULL reads as ""
  std::int64_t Int(int aColumn) const;
  int ColumnCount() const;
  int ParamCount() const;
  std::string ColumnName(int aColumn) const;

private:
  sqlite3* FDb;
  sqlite3_stmt* FStmt;
};

// The rows of a query whose "?" parameters are aParams in order (each
// parameter number bound once, "?N" reused), with the column names as the
// table's field names.
Table QueryTable(Db& aDb, const std::string& aSql, const std::vector<std::string>& aParams = {});

} // namespace kysim
