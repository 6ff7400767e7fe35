#pragma once
// Which pages the commits of a server write: the frames appended to the write-ahead log file, read from the file
// between commits, and the table or index each page belongs to (SQLite's dbstat table over the same file).
// Header-only, for the load programs.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "server/db/db.h"

namespace loadkit {

// Reads the frames a log file gained since the last call. The log starts over after a checkpoint that restarts
// it: its header then holds new salts, and the frames are read from the first again. Only whole transactions
// count (up to the last frame that ends a commit).
class WalFrames
{
public:
    explicit WalFrames(std::string path)
        : m_path(std::move(path))
    {
    }

    // The page numbers of the frames committed since the last call, in log order.
    std::vector<std::uint32_t> committedSinceLast()
    {
        std::vector<std::uint32_t> pages;
        std::ifstream in(m_path, std::ios::binary);
        unsigned char head[32];
        if (!in.read(reinterpret_cast<char*>(head), sizeof head))
            return pages;
        const std::uint32_t pageSize = Be32(head + 8);
        const std::uint64_t salt = (std::uint64_t(Be32(head + 16)) << 32) | Be32(head + 20);
        if (salt != m_salt) {
            m_salt = salt;
            m_next = 0;
        }
        std::vector<std::uint32_t> pending;
        std::vector<char> page(pageSize);
        for (std::uint64_t frame = m_next;; ++frame) {
            unsigned char fh[24];
            in.seekg(std::streamoff(32 + frame * (24 + pageSize)));
            if (!in.read(reinterpret_cast<char*>(fh), sizeof fh))
                break;
            if (((std::uint64_t(Be32(fh + 8)) << 32) | Be32(fh + 12)) != salt)
                break; // a frame of an earlier run of the log
            pending.push_back(Be32(fh));
            if (Be32(fh + 4) != 0) { // the frame that ends a commit
                pages.insert(pages.end(), pending.begin(), pending.end());
                pending.clear();
                m_next = frame + 1;
            }
        }
        return pages;
    }

private:
    static std::uint32_t Be32(const unsigned char* p)
    {
        return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
    }

    std::string m_path;
    std::uint64_t m_salt = 0;
    std::uint64_t m_next = 0;
};

// What a page of the file holds: the table or index it belongs to, and its kind in that b-tree.
struct PageOwner
{
    std::string name; // "(free)" for a page no b-tree holds (the free list)
    std::string kind; // "leaf", "internal", "overflow"
};

// Every page's owner as the file stands now (through `db`'s connection, which sees the log).
inline std::map<std::uint32_t, PageOwner> PageOwners(qvs::Db& db)
{
    std::map<std::uint32_t, PageOwner> owners;
    qvs::Stmt st = db.prepare("SELECT pageno, name, pagetype FROM dbstat");
    while (st.step())
        owners[std::uint32_t(st.i64(0))] = { st.text(1), st.text(2) };
    return owners;
}

// Frames per table or index over `saves` commits, largest first, as a markdown table.
inline void PrintPagesPerSave(const std::map<std::uint32_t, PageOwner>& owners,
    const std::map<std::uint32_t, long>& framesPerPage, long saves, std::uint32_t pageSize)
{
    struct Sum
    {
        long leaf = 0, internal = 0, other = 0;
        long all() const { return leaf + internal + other; }
    };
    std::map<std::string, Sum> sums;
    long total = 0;
    for (const auto& [page, frames] : framesPerPage) {
        const auto it = owners.find(page);
        const std::string name = it == owners.end() ? "(free list)" : it->second.name;
        Sum& s = sums[name];
        if (it != owners.end() && it->second.kind == "leaf")
            s.leaf += frames;
        else if (it != owners.end() && it->second.kind == "internal")
            s.internal += frames;
        else
            s.other += frames;
        total += frames;
    }
    std::vector<std::pair<std::string, Sum>> rows(sums.begin(), sums.end());
    std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.second.all() > b.second.all(); });
    const double n = double(std::max(1L, saves));
    const double frameKb = double(pageSize + 24) / 1024;
    std::printf("| table or index | pages per save | leaf | interior | other | kB of log per save |\n"
                "|---|---|---|---|---|---|\n");
    for (const auto& [name, s] : rows)
        std::printf("| %s | %.1f | %.1f | %.1f | %.1f | %.1f |\n", name.c_str(), double(s.all()) / n,
            double(s.leaf) / n, double(s.internal) / n, double(s.other) / n, double(s.all()) / n * frameKb);
    std::printf("| all | %.1f | | | | %.1f |\n", double(total) / n, double(total) / n * frameKb);
}

} // namespace loadkit
