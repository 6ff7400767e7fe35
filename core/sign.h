#pragma once
// Request signing and form encoding, shared by the client's request layer and the server's checks.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qv {

struct FormParam {
    std::string name;
    std::string value;
};

// Splits "name=value" at the first "="; a line without "=" has an empty name and its whole text as value.
FormParam SplitParamLine(std::string_view line);

// MD5 of the values sorted by name (plain byte order), concatenated, as 32 lower-case hex digits.
std::string SignParams(const std::vector<FormParam>& params);
std::string SignLines(const std::vector<std::string>& lines);

std::string Md5Hex(std::string_view data);

// Percent-encoding: A-Z a-z 0-9 - . _ ~ pass, a space is "%20", every other byte "%XX" (upper-case hex).
std::string UrlEncode(std::string_view s);

// "name=value" pairs joined by "&" in list order, both encoded; lines with an empty name are left out.
std::string BuildFormBody(const std::vector<std::string>& lines);

// The value of one hexadecimal digit of either case; -1 when `c` is none.
int HexDigitValue(char c);

// Decodes "%XX" and "+" (a space); false on a broken escape.
bool UrlDecode(std::string_view s, std::string& out);

// Splits an application/x-www-form-urlencoded body into its pairs in order; false on a broken escape.
bool ParseFormBody(std::string_view body, std::vector<FormParam>& out);

} // namespace qv
