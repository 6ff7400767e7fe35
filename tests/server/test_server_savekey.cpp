// "save_key=": a new record's save sent again after a lost reply (or many times at once) makes one record
// and every copy gets the first save's reply; without a key each save makes its own record as before.
#include <gtest/gtest.h>
#include <thread>

#include "server/http/reply.h"
#include "server/http/savekey.h"
#include "support/testserver.h"
#include "test_server_walwatch.h"

namespace {

struct SaveCase
{
    const char* action;
    std::vector<std::string> lines; // a new record
    const char* table;
    const char* idParam;
    const char* idMember; // of the reply's "data"
    bool namesUnique; // a second record of the same name is refused anyway
};

const SaveCase kCases[] = {
    { "Xbill.save",
        { "bill_uid=", "type=out", "bill_no=", "bill_date=2024-03-05", "company_name=华东商贸",
            "receiver=", "tel=", "address=", "salesman=", "remark=", "ext1=", "ext2=", "ext3=", "ext4=", "ext5=",
            "items=[{\"code\":\"A1\",\"name\":\"螺丝\",\"qty\":\"2\",\"price\":\"1.5\"}]" },
        "bills", "bill_uid", "bill_uid", false },
    { "Xjz.save",
        { "id=", "biz_date=2024-03-05", "io=1", "category=货款", "amount=12.5", "pay_method=cash",
            "company_name=", "remark=" },
        "journal", "id", "id", false },
    { "Xgoods.save", { "id=0", "code=", "name=无编码货品", "spec=", "cost=1", "sale=2" }, "goods", "id", "id", false },
    { "Xjcom.save", { "id=0", "name=华东商贸" }, "companies", "id", "id", true },
};

class SaveKey : public ::testing::Test
{
protected:
    void SetUp() override
    {
        server = std::make_unique<qvt::TestServer>();
        server->createAdmin("boss01", "secret123");
        server->createAdmin("other01", "secret123");
        client = std::make_unique<qvt::ApiClient>(server->url());
        boss = client->login("boss01", "secret123");
        other = client->login("other01", "secret123");
        ASSERT_FALSE(boss.empty() || other.empty());
    }
    std::string count(const SaveCase& c, const std::string& user)
    {
        return server->queryValue(std::string("SELECT COUNT(*) FROM ") + c.table
            + " WHERE ledger_id = " + std::to_string(server->ledgerOf(user)));
    }
    qvt::ApiClient::Result save(const SaveCase& c, const std::string& key, const std::string& token)
    {
        std::vector<std::string> lines = c.lines;
        if (!key.empty())
            lines.push_back("save_key=" + key);
        return client->call(c.action, lines, token);
    }
    std::unique_ptr<qvt::TestServer> server;
    std::unique_ptr<qvt::ApiClient> client;
    std::string boss, other;
};

TEST_F(SaveKey, RepeatsOfANewRecordsSaveMakeOneRecordAndGetTheFirstReply)
{
    for (const SaveCase& c : kCases) {
        const std::string key = std::string("k") + c.table + "0123456789abcdef0123456789";
        std::vector<qvt::ApiClient::Result> replies(10);
        std::vector<std::thread> senders;
        for (auto& r : replies)
            senders.emplace_back([&] { r = save(c, key, boss); });
        for (auto& t : senders)
            t.join();
        for (const auto& r : replies) {
            EXPECT_EQ(r.ret(), "200") << c.action << ": " << r.text;
            EXPECT_EQ(r.text, replies[0].text) << c.action;
        }
        EXPECT_EQ(count(c, "boss01"), "1") << c.action << ": ten at once once made ten";
        // Later, as after a reply lost in the network.
        EXPECT_EQ(save(c, key, boss).text, replies[0].text) << c.action;
        EXPECT_EQ(count(c, "boss01"), "1") << c.action;
        // The same key in another ledger is another save.
        EXPECT_EQ(save(c, key, other).ret(), "200") << c.action;
        EXPECT_EQ(count(c, "other01"), "1") << c.action;
        // Without a key every save is its own, as before.
        if (c.namesUnique)
            continue;
        EXPECT_EQ(save(c, "", boss).ret(), "200") << c.action;
        EXPECT_EQ(save(c, "", boss).ret(), "200") << c.action;
        EXPECT_EQ(count(c, "boss01"), "3") << c.action;
    }
}

TEST_F(SaveKey, AnEditUnderTheSameKeyIsSavedAndABadKeyIsRefused)
{
    const SaveCase& c = kCases[3];
    const std::string key = "edit-key-0123456789abcdef";
    qvt::ApiClient::Result first = save(c, key, boss);
    ASSERT_EQ(first.ret(), "200") << first.text;
    const std::string id = qv::JsonStr(first.data(), c.idMember);
    // The editor keeps its key after the first save; its next save changes the record it made.
    qvt::ApiClient::Result edit
        = client->call(c.action, { std::string(c.idParam) + "=" + id, "name=华南商贸", "save_key=" + key }, boss);
    ASSERT_EQ(edit.ret(), "200") << edit.text;
    EXPECT_EQ(server->queryValue("SELECT name FROM companies WHERE id = " + id), "华南商贸");

    for (const std::string& bad :
        { std::string("short"), std::string(200, 'a'), std::string("has space 0123456789") }) {
        qvt::ApiClient::Result r = save(c, bad, boss);
        EXPECT_EQ(r.ret(), "400") << bad;
        EXPECT_EQ(r.msg(), qvs::kMsgBadSaveKey);
    }
    EXPECT_EQ(server->queryValue("SELECT COUNT(*) FROM companies"), "1");
}

// A key belongs to the record its first save made: the same key under another save action is refused and
// makes nothing, and the first save's repeat still gets its own reply.
TEST_F(SaveKey, AKeyFirstUsedByOneSaveIsRefusedForAnother)
{
    const size_t n = std::size(kCases);
    for (size_t i = 0; i < n; ++i) {
        const SaveCase& first = kCases[i];
        const SaveCase& otherKind = kCases[(i + 1) % n];
        const std::string key = std::string("mixed-") + first.table + "-0123456789abcdef";
        const std::string firstBefore = count(first, "boss01"), otherBefore = count(otherKind, "boss01");
        qvt::ApiClient::Result made = save(first, key, boss);
        ASSERT_EQ(made.ret(), "200") << first.action << ": " << made.text;
        qvt::ApiClient::Result refused = save(otherKind, key, boss);
        EXPECT_EQ(refused.ret(), "400") << otherKind.action << " after " << first.action << ": " << refused.text;
        EXPECT_EQ(refused.msg(), qvs::kMsgSaveKeyOtherAction);
        EXPECT_EQ(count(otherKind, "boss01"), otherBefore) << otherKind.action << " after " << first.action;
        EXPECT_EQ(save(first, key, boss).text, made.text) << first.action;
        EXPECT_EQ(std::stoll(count(first, "boss01")), std::stoll(firstBefore) + 1) << first.action;
    }
    // The bill, then a journal entry, then the bill again under one key: one bill and nothing else.
    const SaveCase& bill = kCases[0];
    const SaveCase& journal = kCases[1];
    const std::string key = "bill-journal-bill-0123456789abcdef";
    const std::string bills = count(bill, "boss01"), entries = count(journal, "boss01");
    qvt::ApiClient::Result made = save(bill, key, boss);
    ASSERT_EQ(made.ret(), "200") << made.text;
    EXPECT_EQ(save(journal, key, boss).msg(), qvs::kMsgSaveKeyOtherAction);
    EXPECT_EQ(save(bill, key, boss).text, made.text);
    EXPECT_EQ(std::stoll(count(bill, "boss01")), std::stoll(bills) + 1);
    EXPECT_EQ(count(journal, "boss01"), entries);
}

// After a sync of the log failed, the save whose commit it was is not on the disk for sure: no save, its
// repeat under the same key included, is answered as saved until the server starts again, and the message
// says the server must be restarted.
TEST(SaveKeyAfterFailedSync, NothingIsAnsweredAsSavedUntilARestart)
{
    qvt::WalWatch watch;
    qvt::TestServer server;
    server.createAdmin("boss01", "secret123");
    qvt::ApiClient client(server.url());
    const std::string token = client.login("boss01", "secret123");
    ASSERT_FALSE(token.empty());
    const SaveCase& bill = kCases[0];
    auto save = [&](const std::string& key) {
        std::vector<std::string> lines = bill.lines;
        if (!key.empty())
            lines.push_back("save_key=" + key);
        return client.call(bill.action, lines, token);
    };
    const std::string keptKey = "kept-before-0123456789abcdef", lostKey = "lost-in-sync-0123456789abcdef";
    ASSERT_EQ(save(keptKey).ret(), "200");

    qvt::WalWatch::failSyncs = true;
    qvt::ApiClient::Result lost = save(lostKey);
    qvt::WalWatch::failSyncs = false;
    EXPECT_EQ(lost.ret(), std::to_string(qvs::kRetServerError)) << lost.text;
    EXPECT_EQ(lost.msg(), qvs::kMsgWritesStopped);

    const struct
    {
        const char* what;
        std::string key;
    } kAfter[] = {
        { "the lost save sent again", lostKey },
        { "a save made before the failure sent again", keptKey },
        { "a new save with a key", "new-after-0123456789abcdef" },
        { "a new save without a key", "" },
    };
    for (const auto& c : kAfter) {
        qvt::ApiClient::Result r = save(c.key);
        EXPECT_EQ(r.ret(), std::to_string(qvs::kRetServerError)) << c.what << ": " << r.text;
        EXPECT_EQ(r.msg(), qvs::kMsgWritesStopped) << c.what;
    }
}

} // namespace
