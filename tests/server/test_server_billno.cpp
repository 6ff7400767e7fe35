// The next automatic bill number of a day, from the numbers a ledger already holds.
#include <gtest/gtest.h>

#include <filesystem>

#include "server/db/billstore.h"
#include "server/db/db.h"
#include "support/testserver.h"

TEST(NextBillNo, OneAboveTheHighestSequenceOfTheDay)
{
    struct Case
    {
        std::vector<const char*> held; // numbers of ledger 1
        const char* next;
    } cases[] = {
        { {}, "XSCK202403050001" },
        { { "XSCK202403050001", "XSCK202403050002" }, "XSCK202403050003" },
        { { "XSCK202403059999" }, "XSCK2024030510000" },
        { { "XSCK202403059999", "XSCK2024030510000" }, "XSCK2024030510001" },
        // Typed numbers outside the pattern do not move the sequence.
        { { "XSCK202403050005", "XSCK2024030500012" }, "XSCK202403050006" },
        { { "XSCK202403050003", "XSCK2024030512A4", "XSCK20240305X", "XSCK20240305" }, "XSCK202403050004" },
        // Numbers all shorter than a sequence, or one far longer than it.
        { { "A1", "XSCK2024" }, "XSCK202403050001" },
        { { "XSCK202403050007", "XSCK20240305-typed-by-hand-and-much-longer-than-that" }, "XSCK202403050008" },
        // Other days, other prefixes and other ledgers are their own sequences.
        { { "XSCK202403060007", "CGRK202403050009", "XSCK20240304999" }, "XSCK202403050001" },
    };
    qvt::TestServer server; // its folder
    int n = 0;
    for (const Case& k : cases) {
        qvs::Database db(server.dir() + "/no" + std::to_string(++n) + ".db");
        db.migrate();
        auto w = db.write();
        w->exec("INSERT INTO ledgers (id, name, created_at) VALUES (1, '', 0), (2, '', 0)");
        int id = 0;
        for (const char* no : k.held) {
            w->prepare("INSERT INTO bills (ledger_id, uid, type, bill_no, bill_date, company_name, maker_id, "
                       "created_at, updated_at, updated_by) VALUES (1, ?, 'out', ?, '2024-03-05', 'c', 1, 0, 0, 1)")
                .bind("u" + std::to_string(++id), no)
                .run();
        }
        w->prepare("INSERT INTO bills (ledger_id, uid, type, bill_no, bill_date, company_name, maker_id, created_at, "
                   "updated_at, updated_by) VALUES (2, 'other', 'out', 'XSCK202403050042', '2024-03-05', 'c', 1, 0, 0, "
                   "1)")
            .run();
        EXPECT_EQ(qvs::NextBillNo(*w, 1, "XSCK", "20240305"), k.next) << n;
    }
}
