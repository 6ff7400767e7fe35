#pragma once
// The schema step of the change logs the kept rows of the goods and of the stock totals are brought up to date
// from (see keptrows.h; the bills have theirs in billmatches.h), and the token that tells one database file
// from another made later at the same path.
namespace qvs {

extern const char* const kKeptLogsSql;

} // namespace qvs
