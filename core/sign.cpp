/*
 * Signs request parameters and converts between parameter lines and form bodies. SignLines splits
 * "name=value" lines, and SignParams hashes the values ordered by name. BuildFormBody
 * percent-encodes the same lines for sending, and ParseFormBody with UrlDecode reads a received
 * body back into pairs in order. A line without "=" enters the signature with an empty name, which
 * sorts first, but is left out of the form body.
 */
#include "core/sign.h"

#include <openssl/evp.h>

namespace qv {

FormParam SplitParamLine(std::string_view line)
{
    size_t eq = line.find('=');
    if (eq == std::string_view::npos)
        return {std::string(), std::string(line)};
    return {std::string(line.substr(0, eq)), std::string(line.substr(eq + 1))};
}

std::string Md5Hex(std::string_view data)
{
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    // For MD5, len becomes 16, so the text has 32 hex digits, high nibble first.
    EVP_Digest(data.data(), data.size(), md, &len, EVP_md5(), nullptr);
    static const char* hex = "0123456789abcdef";
    std::string out;
    out.reserve(len * 2);
    for (unsigned i = 0; i < len; ++i) {
        out.push_back(hex[md[i] >> 4]);
        out.push_back(hex[md[i] & 15]);
    }
    return out;
}

std::string SignParams(const std::vector<FormParam>& params)
{
    // Selection sort by name: the order of pairs with equal names is what the peer computes too.
    std::vector<const FormParam*> p;
    p.reserve(params.size());
    for (const auto& x : params)
        p.push_back(&x);
    // Sorting pointers leaves params as given; names compare with std::string <, byte by byte.
    for (size_t i = 0; i + 1 < p.size(); ++i) {
        size_t m = i;
        for (size_t j = i + 1; j < p.size(); ++j)
            if (p[j]->name < p[m]->name)
                m = j;
        if (m != i)
            std::swap(p[i], p[m]);
    }
    std::string joined;
    // Only values are joined, with no separator, so names affect just the order.
    for (const auto* x : p)
        joined += x->value;
    return Md5Hex(joined);
}

std::string SignLines(const std::vector<std::string>& lines)
{
    std::vector<FormParam> params;
    params.reserve(lines.size());
    for (const auto& l : lines)
        params.push_back(SplitParamLine(l));
    return SignParams(params);
}

std::string UrlEncode(std::string_view s)
{
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    out.reserve(s.size() * 3);
    for (unsigned char c : s) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
            c == '_' || c == '~') {
            out.push_back(static_cast<char>(c));
        } else if (c == ' ') {
            // A space becomes %20, not "+", though UrlDecode also reads "+" as a space.
            out += "%20";
        } else {
            out.push_back('%');
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 15]);
        }
    }
    return out;
}

std::string BuildFormBody(const std::vector<std::string>& lines)
{
    std::string body;
    for (const auto& l : lines) {
        FormParam p = SplitParamLine(l);
        if (p.name.empty())
            continue;
        if (!body.empty())
            body.push_back('&');
        body += UrlEncode(p.name);
        body.push_back('=');
        body += UrlEncode(p.value);
    }
    return body;
}

int HexDigitValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool UrlDecode(std::string_view s, std::string& out)
{
    out.clear();
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        char c = s[i];
        if (c == '+') {
            out.push_back(' ');
        } else if (c == '%') {
            // The escape needs two more characters: "%4" at the end makes i + 2 equal the size and
            // fails.
            if (i + 2 >= s.size())
                return false;
            int h = HexDigitValue(s[i + 1]), l = HexDigitValue(s[i + 2]);
            if (h < 0 || l < 0)
                return false;
            out.push_back(static_cast<char>(h * 16 + l));
            i += 2;
        } else {
            out.push_back(c);
        }
    }
    return true;
}

bool ParseFormBody(std::string_view body, std::vector<FormParam>& out)
{
    out.clear();
    size_t pos = 0;
    while (pos <= body.size()) {
        size_t amp = body.find('&', pos);
        // Runs of "&" and a trailing "&" give empty parts, which are skipped, so an empty body
        // gives no pairs.
        std::string_view part = body.substr(pos, amp == std::string_view::npos ? std::string_view::npos : amp - pos);
        if (!part.empty()) {
            size_t eq = part.find('=');
            FormParam p;
            // Without "=", eq is npos, so the whole part is the name and the value stays empty.
            if (!UrlDecode(part.substr(0, eq), p.name))
                return false;
            if (eq != std::string_view::npos && !UrlDecode(part.substr(eq + 1), p.value))
                return false;
            out.push_back(std::move(p));
        }
        if (amp == std::string_view::npos)
            break;
        // After a final "&", pos equals body.size(); the loop then sees one empty part and stops.
        pos = amp + 1;
    }
    return true;
}

} // namespace qv
