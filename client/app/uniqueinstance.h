#pragma once
// Only one copy runs per executable file name on the whole machine. The first copy holds an flock on a lock
// file in the shared temporary folder; the system drops the lock when the holder ends, however it ends, so
// a lock file left behind (by any user) never blocks a start. Any user can take the lock on a file another
// user made: it is readable by all, and a read-only descriptor is enough for flock.
#include <QString>

class TUniqueInstance
{
public:
    TUniqueInstance();
    ~TUniqueInstance(); // releases the lock and removes the file when it is ours to remove
    TUniqueInstance(const TUniqueInstance&) = delete;
    TUniqueInstance& operator=(const TUniqueInstance&) = delete;

    QString Identifier; // empty: the executable's file name
    bool Enabled = false;
    bool OtherRunning = false;

    void Start();
    QString ServerId() const;
    QString LockPath() const;

private:
    int m_fd = -1;
    QString m_path;
};

// "tuniqueinstance_" + the identifier, or + the executable's file name when it is empty.
QString GetServerId(const QString& identifier);

// The folder of the lock files: the temporary folder, or what a test set (empty: back to the default).
QString InstanceLockFolder();
void SetInstanceLockFolder(const QString& folder);

// Runs the guard; when another copy holds the id, asks the application to terminate. The guard of the
// first copy lives until the program ends.
void CheckSingleInstance();
