/*
 * Decodes every QR code in a picture held in memory: the bytes are written to a fresh temporary
 * file, zbarimg reads that file with only the QR symbology enabled, and its standard output is
 * split into one text per line. The file is removed after the run; if it cannot be created, the
 * result is empty.
 */
#include "support/qrdecode.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace qvt {

std::vector<std::string> DecodeQr(const std::string& pictureBytes)
{
    std::string path = (std::filesystem::temp_directory_path() / "qvtest-qr-XXXXXX").string();
    // mkstemp fills in the XXXXXX of path in place, so path names the created file afterwards; its
    // descriptor is closed because the stream reopens the file by name.
    int fd = mkstemp(path.data());
    if (fd < 0)
        return {};
    close(fd);
    {
        std::ofstream out(path, std::ios::binary);
        out.write(pictureBytes.data(), static_cast<std::streamsize>(pictureBytes.size()));
    }
    std::vector<std::string> texts;
    // --raw gives each code's text on a line of its own; the D-Bus chatter goes to standard error.
    const std::string cmd = "zbarimg --quiet --raw -Sdisable -Sqrcode.enable '" + path + "' 2>/dev/null";
    if (FILE* p = popen(cmd.c_str(), "r")) {
        std::string all;
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0)
            all.append(buf, n);
        pclose(p);
        size_t start = 0;
        while (start < all.size()) {
            size_t end = all.find('\n', start);
            if (end == std::string::npos)
                end = all.size();
            // Empty lines are skipped, including the one a final newline would leave.
            if (end > start)
                texts.push_back(all.substr(start, end - start));
            start = end + 1;
        }
    }
    std::filesystem::remove(path);
    return texts;
}

} // namespace qvt
