#include "server/db/keptperiods.h"

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include "server/db/keptbills.h"

namespace qvs {

namespace {

struct Kept
{
    std::shared_ptr<const KeptBills> forward, back;
    std::shared_ptr<const PeriodSummary> summary;
};

// The bills of one type in the period, added to (sign 1) or taken from (sign -1) the companies' sums. Names are
// looked up as views of texts that outlive the adder: the kept summary the rows were copied from, and the chunks
// of the versions being compared.
class PeriodAdder
{
public:
    PeriodAdder(const PeriodFilter& period, const PeriodSummary* from, std::vector<ReconcileCompany>& rows)
        : m_period(period)
        , m_rows(rows)
    {
        if (!from)
            return;
        rows = from->rows;
        for (size_t i = 0; i < from->rows.size(); ++i)
            m_at.emplace(from->rows[i].companyName, i);
    }

    void add(const KeptBillChunk& chunk, bool forward, int sign)
    {
        for (const BillMeta& m : chunk.rows) {
            const std::string_view date = KeptBillDate(chunk, m);
            if ((!m_period.sdate.empty() && date < m_period.sdate) || (!m_period.edate.empty() && date > m_period.edate))
                continue;
            const std::string_view name = KeptBillCompany(chunk, m);
            auto it = m_at.find(name);
            if (it == m_at.end()) {
                it = m_at.emplace(name, m_rows.size()).first;
                m_rows.emplace_back();
                m_rows.back().companyName = std::string(name);
            }
            ReconcileCompany& c = m_rows[it->second];
            c.billCount += sign;
            (forward ? c.forwardFen : c.backFen) += sign * m.fen;
        }
    }

    // The chunks of `now` that `before` does not hold as they are: the old one's bills out, the new one's in.
    void move(const KeptBills* before, const KeptBills& now, bool forward)
    {
        static const KeptBills kNone;
        const auto& a = (before ? *before : kNone).chunks;
        const auto& b = now.chunks;
        size_t i = 0, j = 0;
        while (i < a.size() || j < b.size()) {
            if (j == b.size() || (i < a.size() && a[i].first < b[j].first)) {
                add(*a[i++].second, forward, -1);
            } else if (i == a.size() || b[j].first < a[i].first) {
                add(*b[j++].second, forward, 1);
            } else {
                if (a[i].second != b[j].second) {
                    add(*a[i].second, forward, -1);
                    add(*b[j].second, forward, 1);
                }
                ++i;
                ++j;
            }
        }
    }

private:
    const PeriodFilter& m_period;
    std::vector<ReconcileCompany>& m_rows;
    std::unordered_map<std::string_view, size_t> m_at;
};

class KeptPeriods
{
public:
    std::shared_ptr<const PeriodSummary> get(
        Db& reader, std::int64_t ledgerId, DebtSide side, const PeriodFilter& period)
    {
        const SideTypes t = TypesOf(side);
        Kept now { GetKeptBills(reader, ledgerId, t.forward->key), GetKeptBills(reader, ledgerId, t.back->key), {} };
        // The ledger's kept bills as a reading of the file names them (the number after the last line break
        // counts their versions), with the period.
        auto lineage = [](const KeptBills& v) { return v.owner.substr(0, v.owner.rfind('\n')); };
        const std::string key
            = lineage(*now.forward) + '\n' + lineage(*now.back) + '\n' + period.sdate + '\n' + period.edate;
        Kept base;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            auto it = m_kept.find(key);
            if (it != m_kept.end()) {
                it->second.used = ++m_clock;
                for (const Kept& k : it->second.versions) {
                    if (k.forward == now.forward && k.back == now.back)
                        return k.summary;
                    // The nearest: the one whose versions are closest to those asked for.
                    if (!base.summary || Distance(k, now) < Distance(base, now))
                        base = k;
                }
            }
        }
        auto made = std::make_shared<PeriodSummary>();
        std::vector<ReconcileCompany>& rows = made->rows;
        {
            PeriodAdder adder(period, base.summary.get(), rows);
            adder.move(base.forward.get(), *now.forward, true);
            adder.move(base.back.get(), *now.back, false);
        }
        rows.erase(std::remove_if(rows.begin(), rows.end(), [](const ReconcileCompany& c) { return c.billCount == 0; }),
            rows.end());
        // The largest business first; the name keeps the order fixed from page to page.
        std::sort(rows.begin(), rows.end(), [](const ReconcileCompany& a, const ReconcileCompany& b) {
            return a.netFen() != b.netFen() ? a.netFen() > b.netFen() : a.companyName < b.companyName;
        });
        for (const ReconcileCompany& c : rows) {
            made->forwardFen += c.forwardFen;
            made->backFen += c.backFen;
        }
        now.summary = made;
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_kept.find(key) == m_kept.end() && m_kept.size() >= kMaxPeriods) {
            auto oldest = m_kept.begin();
            for (auto it = m_kept.begin(); it != m_kept.end(); ++it)
                if (it->second.used < oldest->second.used)
                    oldest = it;
            m_kept.erase(oldest);
        }
        Entry& e = m_kept[key];
        e.used = ++m_clock;
        e.versions.push_back(now);
        if (e.versions.size() > kMaxVersions)
            e.versions.erase(e.versions.begin());
        return made;
    }

private:
    // Periods kept (ledgers and sides with their date ranges), and versions of each: the newest and the one
    // before, for a reader whose snapshot began before the latest commit.
    static constexpr size_t kMaxPeriods = 16;
    static constexpr size_t kMaxVersions = 2;

    struct Entry
    {
        std::vector<Kept> versions;
        std::uint64_t used = 0;
    };

    static std::int64_t Distance(const Kept& a, const Kept& b)
    {
        return std::abs(a.forward->seq - b.forward->seq) + std::abs(a.back->seq - b.back->seq);
    }

    std::mutex m_mutex;
    std::uint64_t m_clock = 0;
    std::unordered_map<std::string, Entry> m_kept;
};

} // namespace

std::shared_ptr<const PeriodSummary> KeptPeriodSummary(
    Db& reader, std::int64_t ledgerId, DebtSide side, const PeriodFilter& period)
{
    static KeptPeriods kept;
    return kept.get(reader, ledgerId, side, period);
}

} // namespace qvs
