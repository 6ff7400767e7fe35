#pragma once
// A file layer under SQLite, over the system's default one, for the writer's two kinds of many small writes.
//
// - Statement journals stay in memory. Inside a transaction every statement, and every savepoint, keeps a
//   journal of the pages it changes, to undo them if it fails. SQLite holds that journal in memory up to 64 KiB
//   and then moves it to a temporary file, written page by page with two system calls each. A save of a 20-line
//   bill journals about that much, so a group of saves wrote hundreds of small pieces to a temporary file for
//   nothing, under the writer. Here a journal stays in memory up to a limit; only a journal that outgrows it (a
//   large import, a rebuild) moves to a temporary file.
// - A commit's writes to the write-ahead log go out together. SQLite writes each frame as two pieces (its header,
//   then its page); a group's commit of some 150 pages made 300 system calls. Here writes that follow one
//   another are gathered and written when the commit's last frame (the one that marks the commit) is written,
//   in that same call: a failure is the failure of that write, and SQLite fails the commit before any reader
//   can see it. A write elsewhere in the file, or any other use of the file, writes what was gathered first.
//
// Every other file passes straight to the default layer.
#include <cstddef>

struct sqlite3_file;

namespace qvs {

// The layer every connection of the server opens its database with; registered on first use.
const char* FileLayerName();

// Registers (once per name) a layer with its own memory limit for journals, over the layer named `base` (the
// default one if null), and returns the name. For tests.
const char* RegisterFileLayer(const char* name, size_t journalMemoryLimit, const char* base = nullptr);

// Syncs a log file SQLite opened through a layer (or any other file) from a thread other than its connection's:
// only what reached the file is synced, and nothing a commit wrote is ever held back.
int SyncLog(sqlite3_file* log, int flags);

// Journals a layer opened and how many of them outgrew its memory limit; log writes SQLite made and those that
// reached the default layer.
struct FileLayerCounts
{
    unsigned long journals = 0, journalsMovedToFile = 0;
    unsigned long logWrites = 0, logWritesMade = 0;
};
FileLayerCounts FileLayerCountsOf(const char* name);

} // namespace qvs
