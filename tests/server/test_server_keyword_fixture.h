/*
 * Checks a bill list reply against the answer that plain SQL over the bills table gives. Like,
 * AnyLike and Quoted turn a keyword into SQL literals. KeywordLists::compareBills uses them to
 * build the WHERE clause, reads the expected count, cents sum and uid order, then calls Xbill.page
 * and compares the three. It relies on the BillServer fixture's server, client, tokens and ledger
 * ids being set up before it is called.
 */
#pragma once
// Keyword searches compared with a plain LIKE over the rows: the patterns, and the bill list's page against the
// bills read straight (the same bills in the same order, the same count and sum).
#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <string>
#include <vector>

#include "test_server_bill_fixture.h"

namespace kwsrv {

// `keyword` as a LIKE pattern in an SQL literal (ESCAPE '\') matching anywhere, or at the start.
inline std::string Like(const std::string& keyword, bool anywhere = true)
{
    std::string like = anywhere ? "'%" : "'";
    for (char c : keyword) {
        if (c == '%' || c == '_' || c == '\\')
            like += '\\';
        like += c == '\'' ? "''" : std::string(1, c);
    }
    return like + "%'";
}

inline std::string AnyLike(std::initializer_list<const char*> columns, const std::string& keyword)
{
    std::string s;
    // The columns are joined by OR inside one pair of parentheses, e.g. (a LIKE '%k%' ESCAPE '\'
    // OR b LIKE '%k%' ESCAPE '\'). Because the result opens with "(", a caller can put a function
    // name straight in front of it.
    for (const char* c : columns)
        s += (s.empty() ? "(" : " OR ") + std::string(c) + " LIKE " + Like(keyword) + " ESCAPE '\\'";
    return s + ")";
}

inline std::string Quoted(const std::string& s)
{
    std::string q = "'";
    for (char c : s)
        q += c == '\'' ? "''" : std::string(1, c);
    return q + "'";
}

class KeywordLists : public billsrv::BillServer
{
protected:
    void compareBills(const std::string& token, std::int64_t ledger, const std::string& type,
        const std::string& keyword, bool dated, int page, int perPage)
    {
        std::vector<std::string> params = { "type=" + type, "keyword=" + keyword, "page=" + std::to_string(page),
            "perpage=" + std::to_string(perPage) };
        std::string where = " WHERE ledger_id = " + std::to_string(ledger) + " AND type = '" + type + "'";
        if (dated) {
            params.push_back("sdate=2024-03-03");
            params.push_back("edate=2024-03-06");
            where += " AND bill_date >= '2024-03-03' AND bill_date <= '2024-03-06'";
        }
        where += " AND " + AnyLike({ "bill_no", "company_name", "remark" }, keyword);
        // The sum is taken in whole cents, rounded per bill, so it can be compared exactly with
        // the reply's sum.t × 100 rounded to an integer.
        const auto counted = server->query(
            "SELECT COUNT(*), COALESCE(SUM(CAST(ROUND(total * 100) AS INTEGER)), 0) FROM bills" + where);
        const auto rows = server->query("SELECT uid FROM bills" + where + " ORDER BY bill_date DESC, id DESC LIMIT "
            + std::to_string(perPage) + " OFFSET " + std::to_string((page - 1) * perPage));
        const std::string what
            = "Xbill.page " + type + " [" + keyword + "]" + (dated ? " dated" : "") + " page " + std::to_string(page);
        auto r = client->call("Xbill.page", params, token);
        ASSERT_EQ(r.ret(), "200") << r.text;
        EXPECT_EQ(r.data().value("total", std::int64_t(-1)), std::stoll(counted[0][0])) << what;
        EXPECT_EQ(std::llround(r.data()["sum"].value("t", -1.0) * 100), std::stoll(counted[0][1])) << what;
        std::vector<std::string> shown, expected;
        for (const auto& item : r.data()["items"])
            shown.push_back(qv::JsonStr(item, "bill_uid"));
        for (const auto& row : rows)
            expected.push_back(row[0]);
        EXPECT_EQ(shown, expected) << what;
    }
};

} // namespace kwsrv
