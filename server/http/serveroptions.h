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
    std::string publicUrl;
    std::string tlsCert;
    std::string tlsKey;
    std::string createAdminUser;
    std::string createAdminPassword;
    int threads = 32;
    // Operator's one-shot tasks: set or withdraw the client update on offer, make the key pair that signs
    // update packages.
    bool offerUpdate = false;
    long long offerVersion = 0;
    std::string offerUrl;
    std::string offerMessage;
    bool withdrawUpdate = false;
    std::string makeUpdateKeyDir;
    std::string smtpUrl; // password recovery mail; credentials never come from the command line
    std::string smtpFrom;
    std::string smtpAuthFile;
    bool behindProxy = false;
    bool help = false;
    bool checkDb = false;
};

// Parses the command line; false with `error` set on a bad option.
bool ParseServerOptions(const std::vector<std::string>& args, ServerOptions& out, std::string& error);
std::string ServerUsage();

} // namespace qvs
