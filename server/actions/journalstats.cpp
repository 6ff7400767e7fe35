/*
 * Keeps the journal statistics replies per database instance, ledger and filter, and answers each
 * request from a kept text where it can. `changed` stores each save's deltas as a record keyed by
 * the change number before the save, and `chain` walks those records from one number to another.
 * `reply` finds or makes the Reply under the shared mutex, evicting the least recently used one,
 * and then works under that reply's own mutex. If the number matches, it returns the kept text;
 * otherwise it moves the groups forward through records, serves an older snapshot from earlier
 * texts or by undoing records, or fills everything again from the store. `Apply` keeps each
 * grouping's map and its sorted vector in step, and `Text` only joins group texts already written.
 */
#include "server/actions/journalstats.h"

#include <algorithm>
#include <atomic>

#include "core/json.h"
#include "core/numfmt.h"
#include "server/db/db.h"

namespace qvs {

namespace {

// How many texts of earlier numbers a reply keeps.
constexpr size_t kEarlier = 8;

// The opening of one group object per grouping, indexed like JournalDelta::keys: other party,
// category, pay method. GroupText adds the quoted key and a comma, and SumsMembers supplies the
// closing brace.
const char* const kKeyMembers[3] = { "{\"company_name\":", "{\"category\":", "{\"pay_method\":" };

// The text of an amount in fen as the reply writes its money, qv::RoundDec(2, fen / 100.0). Below 10^15 fen,
// fen / 100.0 is the double nearest to the decimal amount, which is what that rounding gives; larger ones are
// rounded.
std::string MoneyText(std::int64_t fen)
{
    const bool exact = fen > -1000000000000000 && fen < 1000000000000000;
    const double value = double(fen) / 100.0;
    return qv::DumpJson(qv::Json(exact ? value : qv::RoundDec(2, value)));
}

// The members of a group's or the summary's sums, in reply order.
std::string SumsMembers(const JournalSums& s)
{
    // Leaves out the opening brace, which the caller writes (kKeyMembers or the summary's prefix
    // in Text). For example, income 12000 fen and expense 4550 fen give net 7450 fen, written as
    // 74.5.
    return "\"income\":" + MoneyText(s.incomeFen) + ",\"expense\":" + MoneyText(s.expenseFen)
        + ",\"net\":" + MoneyText(s.incomeFen - s.expenseFen) + ",\"count\":" + std::to_string(s.count) + "}";
}

std::string GroupText(int grouping, const std::string& key, const JournalSums& s)
{
    return kKeyMembers[grouping] + qv::DumpJson(qv::Json(key)) + "," + SumsMembers(s);
}

// Reply order: the largest turnover (income + expense) first, then the key bytewise, as the entries' own
// GROUP BY orders them.
bool Before(const std::string& aKey, const JournalSums& a, const std::string& bKey, const JournalSums& b)
{
    // Example: a group with income 500 and expense 300 (turnover 800) comes before one with 700
    // and 0. Only equal turnovers fall back to the key, and keys within a grouping are unique, so
    // no two groups tie and lower_bound in Apply finds one place.
    const std::int64_t ta = a.incomeFen + a.expenseFen, tb = b.incomeFen + b.expenseFen;
    return ta != tb ? ta > tb : aKey < bKey;
}

// An empty sdate or edate leaves that side open, and io 0 takes income and expense alike. The
// keyword is not tested here, because reply applies deltas only when the filter has no keyword.
bool Matches(const JournalFilter& f, const JournalDelta& d)
{
    return (f.io == 0 || f.io == d.io) && (f.sdate.empty() || d.bizDate >= f.sdate)
        && (f.edate.empty() || d.bizDate <= f.edate);
}

// A removal (sign -1) subtracts the amount and one entry. Any io other than 1 counts as expense.
// Example: taking out an expense of 250 fen lowers expenseFen by 250 and count by 1.
void AddTo(JournalSums& s, const JournalDelta& d)
{
    (d.io == 1 ? s.incomeFen : s.expenseFen) += d.sign * d.amountFen;
    s.count += d.sign;
}

// The instance comes first so forget can find one database's records and replies by prefix. The
// newline keeps instance 1, ledger 23 apart from instance 12, ledger 3.
std::string LedgerKey(const Database& db, std::int64_t ledgerId)
{
    return std::to_string(db.instance()) + '\n' + std::to_string(ledgerId);
}

std::string FilterKey(const JournalFilter& f)
{
    // Every field that Matches or the store filters on is part of the key, so replies for
    // different filters get different slots.
    return f.sdate + '\n' + f.edate + '\n' + std::to_string(f.io) + '\n' + f.keyword;
}

} // namespace

JournalDelta MakeJournalDelta(int sign, const JournalEntry& e)
{
    JournalDelta d;
    d.sign = sign;
    d.bizDate = e.bizDate;
    d.io = e.io;
    d.amountFen = e.amountFen;
    d.keys[0] = e.companyName;
    d.keys[1] = e.category;
    d.keys[2] = e.payMethod;
    return d;
}

JournalStatReplies::JournalStatReplies(size_t maxReplies, size_t maxRecords)
    : m_maxReplies(maxReplies)
    , m_maxRecords(maxRecords)
{
}

// Built on first call with the default limits (64 replies, 4096 records); the language makes this
// first construction thread-safe.
JournalStatReplies& JournalStatReplies::shared()
{
    static JournalStatReplies replies;
    return replies;
}

void JournalStatReplies::changed(const Database& db, std::int64_t ledgerId, std::int64_t before, std::int64_t after,
    std::vector<JournalDelta> deltas)
{
    // A record must raise the number: chain steps from `before` to `after`, and a record that did
    // not advance would leave it stepping in place.
    if (after <= before)
        return;
    auto record = std::make_shared<const Record>(Record { after, std::move(deltas) });
    // Keyed by the number before the change, so chain looks up each step by the number it has
    // reached. A second record with the same `before` replaces the first but keeps its place in
    // the eviction order.
    const std::string key = LedgerKey(db, ledgerId) + '\n' + std::to_string(before);
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_records.count(key) == 0)
        m_recordOrder.push_back(key);
    m_records[key] = std::move(record);
    // The earliest arrivals go first. For example, with 4096 as the limit, the 4097th record drops
    // the oldest one, and a reply whose chain needed that record is then made again.
    while (m_recordOrder.size() > m_maxRecords) {
        m_records.erase(m_recordOrder.front());
        m_recordOrder.pop_front();
    }
}

void JournalStatReplies::forget(const Database& db)
{
    const std::string prefix = std::to_string(db.instance()) + '\n';
    // The trailing newline in the prefix keeps instance 1 from matching keys of instance 12.
    auto ours = [&prefix](const std::string& key) { return key.compare(0, prefix.size(), prefix) == 0; };
    std::lock_guard<std::mutex> lock(m_mutex);
    for (auto it = m_records.begin(); it != m_records.end();)
        it = ours(it->first) ? m_records.erase(it) : std::next(it);
    m_recordOrder.erase(std::remove_if(m_recordOrder.begin(), m_recordOrder.end(), ours), m_recordOrder.end());
    // Replies are keyed by LedgerKey plus the filter, so the same prefix selects them.
    for (auto it = m_replies.begin(); it != m_replies.end();)
        it = ours(it->first) ? m_replies.erase(it) : std::next(it);
}

bool JournalStatReplies::chain(const std::string& ledgerKey, std::int64_t from, std::int64_t to,
    std::vector<std::shared_ptr<const Record>>& out) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Example: going from 5 to 8 through records 5→6 and 6→8 succeeds, while a record 6→9
    // overshoots and the whole chain fails, as does any gap. On failure `out` keeps what was
    // pushed, and reply reads it only after true.
    while (from < to) {
        auto it = m_records.find(ledgerKey + '\n' + std::to_string(from));
        if (it == m_records.end() || it->second->after > to)
            return false;
        out.push_back(it->second);
        from = it->second->after;
    }
    // True at once when `from` equals `to`; false when `from` starts above `to`.
    return from == to;
}

std::shared_ptr<const std::string> JournalStatReplies::reply(
    const Database& db, Db& reader, std::int64_t ledgerId, const JournalFilter& f, std::int64_t number)
{
    const std::string ledgerKey = LedgerKey(db, ledgerId);
    std::shared_ptr<Reply> r;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // operator[] inserts an empty pointer for a key not seen before, and the new Reply is made
        // for it just below.
        std::shared_ptr<Reply>& slot = m_replies[ledgerKey + '\n' + FilterKey(f)];
        if (!slot) {
            slot = std::make_shared<Reply>();
            // The evicted entry is the one with the smallest `used` stamp other than the new slot.
            // Erasing another element leaves the `slot` reference valid, and a request already
            // holding the evicted Reply keeps it alive through its shared_ptr.
            if (m_replies.size() > m_maxReplies) {
                auto oldest = m_replies.end();
                for (auto it = m_replies.begin(); it != m_replies.end(); ++it)
                    if (it->second != slot && (oldest == m_replies.end() || it->second->used < oldest->second->used))
                        oldest = it;
                m_replies.erase(oldest);
            }
        }
        r = slot;
        // Stamps come from one counter advanced under m_mutex, so a higher stamp means more recent
        // use.
        r->used = ++m_clock;
    }

    // Requests for the same reply wait for one another: the first after a change brings it up to date and
    // the others take its text.
    std::lock_guard<std::mutex> lock(r->mutex);
    // count, like chain, takes m_mutex while r->mutex is held. m_mutex was released above before
    // r->mutex was taken, so a slow Fill for one filter does not hold up other replies or
    // `changed`.
    auto count = [this](std::uint64_t Counts::*which) {
        std::lock_guard<std::mutex> countLock(m_mutex);
        ++(m_counts.*which);
    };
    // The same number means nothing has been committed to this ledger's journal since the text was
    // made.
    if (r->made && r->number == number) {
        count(&Counts::kept);
        return r->text;
    }
    std::vector<std::shared_ptr<const Record>> records;
    // A keyword filter always goes to Fill, because Matches cannot test a keyword. Example: kept
    // at 5 with the reader seeing 8, records 5→6 and 6→8 are applied in commit order, and Renew
    // files the text of 5 among the earlier ones.
    if (r->made && r->number < number && f.keyword.empty() && chain(ledgerKey, r->number, number, records)) {
        for (const auto& record : records)
            for (const JournalDelta& d : record->deltas)
                Apply(*r, f, d);
        Renew(*r, number);
        count(&Counts::moved);
        return r->text;
    }
    if (r->made && r->number > number) { // a snapshot older than the kept reply's
        // Renew keeps up to kEarlier texts of numbers this reply has passed through.
        for (const auto& [earlier, text] : r->earlier) {
            if (earlier == number) {
                count(&Counts::kept);
                return text;
            }
        }
        // The kept groups less the changes after that snapshot's number.
        if (f.keyword.empty() && chain(ledgerKey, number, r->number, records)) {
            Reply older;
            older.summary = r->summary;
            for (int g = 0; g < 3; ++g)
                older.groupings[g] = r->groupings[g];
            // Undoes newest first, both the records and each record's deltas, with signs flipped,
            // so the groups step back to their state at `number`. Only the text is kept, among the
            // earlier ones; the current groups stay as they were.
            for (auto record = records.rbegin(); record != records.rend(); ++record) {
                for (auto d = (*record)->deltas.rbegin(); d != (*record)->deltas.rend(); ++d) {
                    JournalDelta undo = *d;
                    undo.sign = -undo.sign;
                    Apply(older, f, undo);
                }
            }
            std::shared_ptr<const std::string> text = Text(older);
            r->earlier.emplace_back(number, text);
            if (r->earlier.size() > kEarlier)
                r->earlier.pop_front();
            count(&Counts::moved);
            return text;
        }
        // The kept reply belongs to a newer number, so this text is built on the side without
        // touching it.
        count(&Counts::made);
        return std::make_shared<const std::string>(build(reader, ledgerId, f));
    }
    // Reached when the reply is not yet made, or there is no chain forward (records evicted or
    // forgotten, a change made another way, a keyword). All of these are filled again from the
    // store.
    count(&Counts::made);
    Fill(*r, reader, ledgerId, f);
    Renew(*r, number);
    return r->text;
}

void JournalStatReplies::Fill(Reply& r, Db& reader, std::int64_t ledgerId, const JournalFilter& f)
{
    // Both reads go through `reader` in the caller's snapshot, so the summary and the groups
    // agree.
    const JournalGroupings groups = GroupJournalAll(reader, ledgerId, f);
    const std::vector<JournalGroup>* lists[3] = { &groups.byCompany, &groups.byCategory, &groups.byPayMethod };
    r.summary = SumJournal(reader, ledgerId, f);
    for (int g = 0; g < 3; ++g) {
        Grouping& grouping = r.groupings[g];
        grouping.sums.clear();
        grouping.order.clear();
        grouping.order.reserve(lists[g]->size());
        for (const JournalGroup& group : *lists[g]) {
            // `order` is taken as GroupJournalAll returns it; Apply's binary search relies on it
            // already being in Before order.
            grouping.sums[group.key] = group.sums;
            grouping.order.push_back(Group { group.key, group.sums, GroupText(g, group.key, group.sums) });
        }
    }
}

void JournalStatReplies::Apply(Reply& r, const JournalFilter& f, const JournalDelta& d)
{
    // An entry outside the filter changes nothing; otherwise the summary and all three groupings
    // move together.
    if (!Matches(f, d))
        return;
    AddTo(r.summary, d);
    for (int g = 0; g < 3; ++g) {
        Grouping& grouping = r.groupings[g];
        const std::string& key = d.keys[g];
        JournalSums sums;
        auto known = grouping.sums.find(key);
        if (known != grouping.sums.end()) {
            sums = known->second;
            // The old position is searched with the old sums, since `order` is sorted by sums and
            // key; searching with the new sums could miss it.
            auto at = std::lower_bound(grouping.order.begin(), grouping.order.end(), key,
                [&sums](const Group& a, const std::string& k) { return Before(a.key, a.sums, k, sums); });
            if (at != grouping.order.end() && at->key == key)
                grouping.order.erase(at);
        }
        AddTo(sums, d);
        // A count back at zero means the group has no entries left, for example an entry saved and
        // then deleted, so the group leaves both the map and the order. Its amounts are not
        // checked.
        if (sums.count == 0) {
            if (known != grouping.sums.end())
                grouping.sums.erase(known);
            continue;
        }
        grouping.sums[key] = sums;
        auto at = std::lower_bound(grouping.order.begin(), grouping.order.end(), key,
            [&sums](const Group& a, const std::string& k) { return Before(a.key, a.sums, k, sums); });
        grouping.order.insert(at, Group { key, sums, GroupText(g, key, sums) });
    }
}

void JournalStatReplies::Renew(Reply& r, std::int64_t number)
{
    // Holds the text pushed out of `earlier` when the list grows past kEarlier; Text may write
    // over its buffer.
    std::shared_ptr<const std::string> spare;
    if (r.made) {
        r.earlier.emplace_back(r.number, std::move(r.text));
        if (r.earlier.size() > kEarlier) {
            spare = std::move(r.earlier.front().second);
            r.earlier.pop_front();
        }
    }
    r.made = true;
    r.number = number;
    r.text = Text(r, std::move(spare));
}

std::shared_ptr<const std::string> JournalStatReplies::Text(const Reply& r, std::shared_ptr<const std::string> spare)
{
    // Each name after the first closes the previous list, and the final "]}" closes the last list
    // and the object. With no groups the text ends "companies":[],"cats":[],"pays":[]}.
    static const char* const kListNames[3] = { ",\"companies\":[", "],\"cats\":[", "],\"pays\":[" };
    // 64 covers the summary and the list names, and each group adds its text plus a comma. This is
    // only a reserve, and the string still grows if the estimate is short.
    size_t size = 64;
    for (const Grouping& g : r.groupings)
        for (const Group& group : g.order)
            size += group.text.size() + 1;
    // A text of all dates is hundreds of KB: a fresh one per save costs more in page faults and unmapping than
    // in writing it. The oldest text no request still holds is written over instead; the replies made it
    // writable, so only the pointer's constness is taken away.
    std::shared_ptr<std::string> text;
    // A count of one means neither a request nor the earlier list still holds this text.
    if (spare && spare.use_count() == 1) {
        // Whoever let go of it last is done reading it before it is written.
        std::atomic_thread_fence(std::memory_order_acquire);
        text = std::const_pointer_cast<std::string>(std::move(spare));
        text->clear();
    } else {
        text = std::make_shared<std::string>();
    }
    text->reserve(size);
    *text += "{\"summary\":{" + SumsMembers(r.summary);
    for (int g = 0; g < 3; ++g) {
        *text += kListNames[g];
        bool first = true;
        for (const Group& group : r.groupings[g].order) {
            if (!first)
                *text += ',';
            first = false;
            *text += group.text;
        }
    }
    *text += "]}";
    return text;
}

std::string JournalStatReplies::build(Db& reader, std::int64_t ledgerId, const JournalFilter& f)
{
    // A throwaway Reply: nothing is kept or counted, so tests can compare a kept reply against it.
    Reply r;
    Fill(r, reader, ledgerId, f);
    return *Text(r);
}

JournalStatReplies::Counts JournalStatReplies::counts() const
{
    // Copied under the same mutex that count uses to update it.
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_counts;
}

} // namespace qvs
