/*
 * Lists the rules that tie rows to the rows they name, each with a query returning every row that
 * breaks it, and reports the breaks. TableReferences holds the rules; CheckReferences runs each
 * rule's query on the given Db. Each row it returns becomes one BrokenReference, holding the row's
 * description in column 0 and the offending value in column 1.
 */
#include "server/db/references.h"

#include "server/db/db.h"

namespace qvs {

namespace {

// A row whose owner, found by its primary key, does not exist.
Reference OwnerMissing(const char* table, const char* rowText, const char* column, const char* owner)
{
    // For ("goods", "'id ' || c.id", "ledger_id", "ledgers") this gives the fault "names no row of
    // ledgers" and SELECT 'id ' || c.id, c.ledger_id FROM goods c WHERE NOT EXISTS (SELECT 1 FROM
    // ledgers p WHERE p.id = c.ledger_id).
    return { table, column, owner, std::string("names no row of ") + owner,
        std::string("SELECT ") + rowText + ", c." + column + " FROM " + table + " c WHERE NOT EXISTS (SELECT 1 FROM "
            + owner + " p WHERE p.id = c." + column + ")" };
}

} // namespace

const std::vector<Reference>& TableReferences()
{
    // Built once on first call; the order here is the order of the report. A session row is
    // described by its user and the first 8 characters of its token hash.
    static const std::vector<Reference> refs = {
        OwnerMissing("users", "'id ' || c.id", "ledger_id", "ledgers"),
        OwnerMissing("sessions", "'user_id ' || c.user_id || ', token ' || substr(c.token_hash, 1, 8)",
            "user_id", "users"),
        OwnerMissing("sessions", "'user_id ' || c.user_id || ', token ' || substr(c.token_hash, 1, 8)",
            "ledger_id", "ledgers"),
        // A session signs in to its user's ledger.
        { "sessions", "ledger_id", "users", "is not its user's ledger",
            "SELECT 'user_id ' || c.user_id || ', token ' || substr(c.token_hash, 1, 8), c.ledger_id FROM sessions c "
            "JOIN users p ON p.id = c.user_id WHERE p.ledger_id <> c.ledger_id" },
        OwnerMissing("settings", "'ledger_id ' || c.ledger_id || ', key ' || c.key", "ledger_id", "ledgers"),
        OwnerMissing("goods", "'id ' || c.id", "ledger_id", "ledgers"),
        OwnerMissing("companies", "'id ' || c.id", "ledger_id", "ledgers"),
        OwnerMissing("bills", "'id ' || c.id", "ledger_id", "ledgers"),
        OwnerMissing("bill_lines", "'id ' || c.id", "bill_id", "bills"),
        // A line is of its bill's ledger, and the goods it names (0: none) are of that ledger too.
        { "bill_lines", "ledger_id", "bills", "is not its bill's ledger",
            "SELECT 'id ' || c.id, c.ledger_id FROM bill_lines c JOIN bills p ON p.id = c.bill_id "
            "WHERE p.ledger_id <> c.ledger_id" },
        // (A deleted record's lines keep its id; goods_gone notes it.)
        { "bill_lines", "goods_id", "goods", "names no goods of the line's ledger, nor deleted ones",
            "SELECT 'id ' || c.id, c.goods_id FROM bill_lines c WHERE c.goods_id <> 0 AND NOT EXISTS "
            "(SELECT 1 FROM goods p WHERE p.id = c.goods_id AND p.ledger_id = c.ledger_id) AND NOT EXISTS "
            "(SELECT 1 FROM goods_gone g WHERE g.goods_id = c.goods_id AND g.ledger_id = c.ledger_id)" },
        OwnerMissing("goods_gone", "'goods_id ' || c.goods_id", "ledger_id", "ledgers"),
        OwnerMissing("print_templates", "'ledger_id ' || c.ledger_id || ', tpl_key ' || c.tpl_key", "ledger_id",
            "ledgers"),
        OwnerMissing("journal", "'id ' || c.id", "ledger_id", "ledgers"),
        OwnerMissing("password_resets", "'user_id ' || c.user_id", "user_id", "users"),
        OwnerMissing("save_keys", "'id ' || c.id", "ledger_id", "ledgers"),
        OwnerMissing("bill_no_reserved", "'ledger_id ' || c.ledger_id || ', stem ' || c.stem", "ledger_id", "ledgers"),
    };
    return refs;
}

std::vector<BrokenReference> CheckReferences(Db& db)
{
    std::vector<BrokenReference> out;
    for (const Reference& ref : TableReferences()) {
        // All rules are read through the same Db, in the order of TableReferences; a rule with no
        // broken rows adds nothing.
        Stmt st = db.prepare(ref.broken);
        while (st.step())
            out.push_back({ ref.table, st.text(0), ref.column, st.text(1), ref.owner, ref.fault });
    }
    return out;
}

} // namespace qvs
