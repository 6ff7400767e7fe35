#pragma once
// The schema, as a numbered list of steps. A database records the steps it has had in schema_version; at
// start every later step runs, each in its own transaction.
#include <functional>
#include <string>
#include <vector>

namespace qvs {

class Db;

struct Migration
{
    int version; // 1, 2, 3... in list order, never reused
    const char* name; // what the step does, for schema_version and the log
    const char* sql; // statements run in the step's transaction (may be empty when `code` does the work)
    std::function<void(Db&)> code = nullptr; // optional data work after `sql`, same transaction
};

const std::vector<Migration>& AllMigrations();

// Version recorded in the file (0 for a new file).
int SchemaVersion(Db& db);

// Runs the missing steps; gives the new version. Throws DbError when the file is newer than this program.
int ApplyMigrations(Db& db);
int ApplyMigrations(Db& db, const std::vector<Migration>& steps);

} // namespace qvs
