#pragma once
// The goods of a ledger: lookup for pickers and bill lines, and creation. Every call is scoped by the ledger.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"
#include "core/text.h"
#include "server/db/keptcounts.h"

namespace qvs {

class Db;

// Text caps of a goods record, in characters; bill lines use the same ones for the members they share.
inline constexpr size_t kGoodsCodeMax = 50;
inline constexpr size_t kGoodsNameMax = 100;
inline constexpr size_t kGoodsSpecMax = 50;
inline constexpr size_t kGoodsUnitMax = 20;
inline constexpr size_t kGoodsExtMax = 100;
inline constexpr size_t kGoodsRemarkMax = 255;

// Pickers list at most this many records.
inline constexpr int kPickLimitMax = 200;
inline constexpr int kPickLimitDefault = 50;

struct NewGoods
{
    std::string code; // empty: the server makes one
    std::string name;
    std::string spec;
    std::string unit;
    std::string category;
    std::string barcode;
    double costPrice = 0;
    double salePrice = 0;
    std::string remark;
    std::array<std::string, 5> ext;
    int status = 1;
};

// Up to `limit` goods whose code, name or spec holds `keyword` (letter case of ASCII ignored), an exact
// code or name first; every goods when the keyword is empty, by code. Each element carries every member
// of the record ("id", "code", ..., "cost_price", "sale_price", "ext1".."ext5", "status").
qv::Json PickGoods(Db& db, std::int64_t ledgerId, std::string_view keyword, int limit);
// Reads the ledger's goods into memory, as its first keyword search would (the caller holds `reader` in one
// snapshot).
void PrepareGoodsSearch(Db& reader, std::int64_t ledgerId);
// How the goods kept for search were had, and their memory.
KeptRowCounts KeptGoodsStats();

std::optional<std::int64_t> FindGoodsByCode(Db& db, std::int64_t ledgerId, std::string_view code);
// The first goods (lowest id) with exactly this name, spec and unit.
std::optional<std::int64_t> FindGoodsByNameSpecUnit(
    Db& db, std::int64_t ledgerId, std::string_view name, std::string_view spec, std::string_view unit);
bool GoodsInLedger(Db& db, std::int64_t ledgerId, std::int64_t goodsId);

// Inserts a record (call inside the writer's transaction); an empty code gets the next free "SP" number.
std::int64_t InsertGoods(Db& writer, std::int64_t ledgerId, const NewGoods& goods, std::int64_t now);
std::string NextGoodsCode(Db& writer, std::int64_t ledgerId);

// `keyword` as a LIKE pattern matching anywhere ("%" and "_" in it match themselves; escape character "\").
std::string LikeContains(std::string_view keyword);

using qv::Utf8Chars;

} // namespace qvs

namespace qvs {

inline constexpr size_t kGoodsCategoryMax = 50;
inline constexpr size_t kGoodsBarcodeMax = 50;

// The goods page: `keyword` over code, name and barcode (LIKE, anywhere); every goods when it is empty.
struct GoodsPage
{
    std::int64_t total = 0; // goods matching
    qv::Json items = qv::Json::array(); // the asked slice by code, members as PickGoods gives them
};
GoodsPage PageGoods(Db& db, std::int64_t ledgerId, std::string_view keyword, std::int64_t offset, std::int64_t limit);

// The record with every member, as PickGoods gives it; nullopt when the ledger has no such goods.
std::optional<qv::Json> FindGoods(Db& db, std::int64_t ledgerId, std::int64_t goodsId);
// The goods holding `code` (letter case ignored) other than `exceptId`.
bool GoodsCodeTaken(Db& db, std::int64_t ledgerId, std::string_view code, std::int64_t exceptId);
// Overwrites every member of an existing record (inside the writer's transaction); an empty code gets the
// next free "SP" number. Gives the code stored.
std::string UpdateGoods(
    Db& writer, std::int64_t ledgerId, std::int64_t goodsId, const NewGoods& goods, std::int64_t now);
// Deletes the record (inside the writer's transaction); false when the ledger has no such goods. Bill lines
// keep their own code, name and the rest but lose the link, so that a later goods given the same id (SQLite
// reuses the highest one) is never taken for this one.
bool DeleteGoods(Db& writer, std::int64_t ledgerId, std::int64_t goodsId);

} // namespace qvs
