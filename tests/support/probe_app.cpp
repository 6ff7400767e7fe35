// A stand-in of the client for the self-update tests, built once per version (PROBE_VERSION): the real
// updater run for "--apply-update", "quorvane N" for "--version", and without arguments a line
// "started N" appended to the file $QV_PROBE_LOG names (how a test sees which program was started); with
// QV_PROBE_STAY set it then runs on until a signal ends it, as a client does until it is closed.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "app/appstart.h"
#include "net/u_upd.h"

int main(int argc, char** argv)
{
    if (qv::IsApplyUpdateMode(argc, argv))
        return qv::upd::ApplyPendingUpdate(argc, argv);
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("quorvane %d\n", PROBE_VERSION);
        return 0;
    }
    if (const char* log = std::getenv("QV_PROBE_LOG")) {
        if (FILE* f = std::fopen(log, "a")) {
            std::fprintf(f, "started %d\n", PROBE_VERSION);
            std::fclose(f);
        }
    }
    if (std::getenv("QV_PROBE_STAY"))
        for (;;)
            ::pause();
    return 0;
}
