#pragma once
// Files served by GET from the --static folder: the home page, the help pages, pictures of the QR dialogs,
// update packages.
#include <string>
#include <string_view>

namespace qvs {

enum class StaticLookup { Found, NotFound, Refused };

// Maps a decoded URL path ("/xiazai.png", "/pkg/v8.zip") to a regular file inside `root`; a folder's
// address ("/", "/qvweb/" or "/qvweb") maps to the folder's "index.html". A path with an empty (but the
// last), "." or ".." segment, a segment starting with ".", a backslash or a NUL byte is refused, and so is
// one that leaves `root` through a link.
StaticLookup ResolveStaticFile(const std::string& root, std::string_view urlPath, std::string& fsPath);

std::string StaticContentType(std::string_view fileName);

} // namespace qvs
