#pragma once
#include <string>
#include <vector>

namespace qvs {

struct ServerOptions
{
    std::string host = "127.0.0.1";
    int port = 8848;
    std::string db = "data/ledger.db";
    std::string staticDir;
    std::string tlsCert;
    std::string tlsKey;
    std::string createAdminUser;
    std::string createAdminPassword;
    int threads = 32;
    bool help = false;
    bool checkDb = false;
};

// Parses the command line; false with `error` set on a bad option.
bool ParseServerOptions(const std::vector<std::string>& args, ServerOptions& out, std::string& error);
std::string ServerUsage();

} // namespace qvs
