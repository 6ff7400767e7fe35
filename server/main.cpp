#include <cstdio>
#include <string>
#include <vector>

#include "server/http/serveroptions.h"

int main(int argc, char** argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    qvs::ServerOptions opt;
    std::string error;
    if (!qvs::ParseServerOptions(args, opt, error)) {
        std::fprintf(stderr, "quorvane-server: %s\n%s", error.c_str(), qvs::ServerUsage().c_str());
        return 2;
    }
    if (opt.help) {
        std::fputs(qvs::ServerUsage().c_str(), stdout);
        return 0;
    }
    return 0;
}
