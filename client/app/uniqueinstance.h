#pragma once
// Only one copy runs per executable file name. A lock file in the temporary folder, held for the whole
// run, decides which copy is first; a copy whose holder has ended or crashed takes the lock over.
#include <QString>
#include <memory>

class QLockFile;

class TUniqueInstance
{
public:
    TUniqueInstance();
    ~TUniqueInstance();

    QString Identifier;   // empty: the executable's file name
    bool Enabled = false;
    bool OtherRunning = false;

    void Start();
    QString ServerId() const;

private:
    std::unique_ptr<QLockFile> m_lock;
};

// "tuniqueinstance_" + the identifier, or + the executable's file name when it is empty.
QString GetServerId(const QString& identifier);

// Runs the guard; when another copy holds the id, asks the application to terminate. The guard of the
// first copy stays alive until the program ends.
void CheckSingleInstance();
