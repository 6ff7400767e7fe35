#pragma once
// A request worker about to wait a while for something that is not its own work (a turn in the password
// work, tries of the same name in progress) marks the wait, so that its listener lets another worker take
// the next request meanwhile: waiting requests never hold every worker. Outside a listener's worker (tests
// calling handlers directly, tools) it does nothing.

namespace qvs {

class WorkerWait
{
public:
    WorkerWait();
    ~WorkerWait();
    WorkerWait(const WorkerWait&) = delete;
    WorkerWait& operator=(const WorkerWait&) = delete;
};

} // namespace qvs
