#pragma once
// The references between the tables that must hold: every row's owner exists (a line's bill, a user's ledger,
// a line's goods), and an owned row belongs to its owner's ledger. SQLite names only what foreign keys declare
// (PRAGMA foreign_key_check), and only on connections that enforce them; the ledger ids and the goods a line
// names have no foreign key at all. `quorvane-server --check-db` reports every row that breaks one.
//
// Not references that must hold: a journal entry's bill (an entry keeps its bill's number after the bill is
// deleted), a bill's maker and last editor (users come and go, the bill keeps the name it showed), and the
// change logs (they name rows deleted since).
#include <string>
#include <vector>

namespace qvs {

class Db;

struct Reference
{
    const char* table; // the referring table
    const char* column; // its column that names the owner
    const char* owner; // the owner's table
    std::string fault; // what is wrong with such a row: "names no row of bills"
    // The rows that break it, as (the row named by its key, the value of `column`); reads the referring table
    // once and finds each owner by its key.
    std::string broken;
};

// Every reference checked, the declared foreign keys among them.
const std::vector<Reference>& TableReferences();

struct BrokenReference
{
    std::string table;
    std::string row; // "id 7", or the key of a table without row ids
    std::string column;
    std::string value; // what the row names
    std::string owner;
    std::string fault;
};

// Every row whose owner is missing or of another ledger; empty when none. Inside the caller's transaction all
// of it is read from one snapshot.
std::vector<BrokenReference> CheckReferences(Db& db);

} // namespace qvs
