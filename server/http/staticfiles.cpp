/*
 * Maps a URL path to a file under the static folder and names the content type to send with it.
 * ResolveStaticFile first refuses unsafe path text, then resolves the real path through the file
 * system. It refuses any result whose resolved form leaves the folder, and only a Found result
 * writes `fsPath`.
 */
#include "server/http/staticfiles.h"

#include <filesystem>

namespace qvs {

namespace fs = std::filesystem;

StaticLookup ResolveStaticFile(const std::string& root, std::string_view urlPath, std::string& fsPath)
{
    if (root.empty())
        return StaticLookup::NotFound;
    if (urlPath.empty() || urlPath.front() != '/')
        return StaticLookup::Refused;
    std::string_view rel = urlPath.substr(1);
    if (!rel.empty() && rel.front() == '/')
        return StaticLookup::Refused;
    // A folder's address ("/", "/qvweb/") stands for its index page.
    const bool folderAddress = rel.empty() || rel.back() == '/';
    // Only one trailing slash is removed, so "/a//" leaves "a/", whose empty last segment is
    // refused below.
    if (!rel.empty() && rel.back() == '/')
        rel.remove_suffix(1);
    size_t pos = 0;
    // Walks the segments: for "pkg/v8.zip" it checks "pkg", moves `pos` past the slash to 4,
    // checks "v8.zip" and stops when no slash is left.
    while (!rel.empty() && pos <= rel.size()) {
        size_t slash = rel.find('/', pos);
        std::string_view seg = rel.substr(pos, slash == std::string_view::npos ? std::string_view::npos : slash - pos);
        if (seg.empty() || seg.front() == '.' || seg.find('\\') != std::string_view::npos
            || seg.find('\0') != std::string_view::npos)
            return StaticLookup::Refused;
        if (slash == std::string_view::npos)
            break;
        pos = slash + 1;
    }
    std::error_code ec;
    fs::path base = fs::canonical(root, ec);
    if (ec)
        return StaticLookup::NotFound;
    fs::path target = rel.empty() ? base : base / fs::path(std::string(rel));
    // A folder named without the trailing slash, such as "/qvweb", also gets its index.html.
    if (folderAddress || fs::is_directory(target, ec))
        target /= "index.html";
    fs::path file = fs::canonical(target, ec);
    if (ec)
        return StaticLookup::NotFound;
    // canonical() resolved every link: the result must still lie below the folder.
    auto b = base.begin();
    auto f = file.begin();
    // Compares whole components, not text, so with base /srv/static a file in /srv/static2 differs
    // at the last component and is refused.
    for (; b != base.end(); ++b, ++f)
        if (f == file.end() || *f != *b)
            return StaticLookup::Refused;
    if (!fs::is_regular_file(file, ec))
        return StaticLookup::NotFound;
    fsPath = file.string();
    return StaticLookup::Found;
}

std::string StaticContentType(std::string_view fileName)
{
    size_t dot = fileName.rfind('.');
    std::string ext;
    if (dot != std::string_view::npos)
        for (char c : fileName.substr(dot + 1))
            ext.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c));
    if (ext == "png")
        return "image/png";
    if (ext == "jpg" || ext == "jpeg")
        return "image/jpeg";
    if (ext == "gif")
        return "image/gif";
    if (ext == "html" || ext == "htm")
        return "text/html; charset=utf-8";
    if (ext == "css")
        return "text/css; charset=utf-8";
    if (ext == "txt")
        return "text/plain; charset=utf-8";
    if (ext == "json")
        return "application/json; charset=utf-8";
    if (ext == "zip")
        return "application/zip";
    return "application/octet-stream";
}

} // namespace qvs
