#pragma once
// A file layer under SQLite that keeps statement journals in memory.
//
// Inside a transaction every statement, and every savepoint, keeps a journal of the pages it changes, to undo
// them if it fails. SQLite holds that journal in memory up to 64 KiB and then moves it to a temporary file,
// written page by page with two system calls each. A save of a 20-line bill journals about that much, so a
// group of saves wrote hundreds of small pieces to a temporary file for nothing, under the writer.
//
// This layer passes every file to the system's default layer, except those journals: they stay in memory up to
// a limit, and only a journal that outgrows it (a large import, a rebuild) moves to a temporary file.
#include <cstddef>

namespace qvs {

// The layer every connection of the server opens its database with; registered on first use.
const char* JournalVfsName();

// Registers (once per name) a layer with its own memory limit, and returns the name. For tests.
const char* RegisterJournalVfs(const char* name, size_t memoryLimit);

// Journals a layer opened, and how many of them outgrew its memory limit.
struct JournalVfsCounts
{
    unsigned long opened = 0, movedToFile = 0;
};
JournalVfsCounts JournalVfsCountsOf(const char* name);

} // namespace qvs
