// The database schema of the simulator and the seed data it starts from.
#pragma once

#include <string>

namespace kysim {

class Db;
struct BankOptions;

inline constexpr int kSchemaVersion = 4;

// Creates the schema and the seed data in an empty database; leaves a
// database of the current version alone. Throws std::runtime_error for a
// database of another version.
void EnsureSchemaAndSeed(Db& aDb, const BankOptions& aOptions);

// Today as "yyyyMMdd" shifted by aDays.
std::string DateAfterDays(int aDays);

} // namespace kysim
