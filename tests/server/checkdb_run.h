#pragma once
// Runs the built quorvane-server --check-db on a database file, as an operator would.
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/wait.h>

namespace qvt {

inline std::string ServerExe()
{
    return std::string(QV_BINARY_DIR) + "/server/quorvane-server";
}

// The exit code of quorvane-server --check-db on `db`, its output in `out` (written through a file in `dir`).
inline int CheckDb(const std::string& db, const std::string& dir, std::string& out)
{
    const std::string log = dir + "/check.txt";
    const int st = std::system(("'" + ServerExe() + "' --check-db --db '" + db + "' > '" + log + "' 2>&1").c_str());
    std::ifstream in(log);
    out.assign(std::istreambuf_iterator<char>(in), {});
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

} // namespace qvt
