// The schema steps a server of an earlier version applied, for tests that open a file such a server left.
#pragma once

#include <vector>

#include "server/db/migrations.h"

namespace qvt {

// The steps up to and including `version`.
inline std::vector<qvs::Migration> MigrationsUpTo(int version)
{
    std::vector<qvs::Migration> older;
    for (const qvs::Migration& m : qvs::AllMigrations())
        if (m.version <= version)
            older.push_back(m);
    return older;
}

} // namespace qvt
