#pragma once
// QR sign-in. The computer asks for a code ("s=Wxlogin.pcqr") and polls ("s=Wxlogin.loginok"); the code
// holds the address of a confirmation page on this server, where a phone confirms with a name and
// password. Also the QR pictures of the status bar ("xiazai.png", "kefu.png"), made from the public address.
#include <string>
#include <string_view>

#include "server/http/actiontable.h"

namespace qvs {

void RegisterWxloginActions(ActionTable& table);

// "s=Wxlogin.pcqr": a new id bound to the asking address, {"xid", "qrpic": Base64 of a PNG of the
// confirmation page's address}.
Reply ActWxPcqr(RequestContext& ctx);
// "s=Wxlogin.loginok": {"islogin": "true"} with the whole login reply, once per confirmed id and only to the
// address that made it; {"islogin": "false"} otherwise.
Reply ActWxLoginOk(RequestContext& ctx);

// A page the listener sends as it is (not an API envelope).
struct PageReply
{
    int status = 200;
    std::string contentType = "text/html; charset=utf-8";
    std::string body;
};

// A request for a page, as the listener received it.
struct PageRequest
{
    std::string_view method; // "GET", "POST"
    std::string_view target; // path and query: "/wx/confirm?xid=..."
    std::string_view body;
    bool bodyTooLarge = false; // the listener stopped reading past kWxConfirmMaxBody
    std::string clientAddress; // the peer's IP address
};

// The confirmation page at "/wx/confirm": GET shows what is being authorised and asks for name and
// password; POST (a form: xid, u, p) confirms.
inline constexpr const char* kWxConfirmPath = "/wx/confirm";
// Form bodies of the page are small; a larger one is refused.
inline constexpr size_t kWxConfirmMaxBody = 8 * 1024;
PageReply WxConfirmPage(ServerState& state, const PageRequest& req);

// A PNG (8-bit grey) of a QR code of `text`; empty when the text cannot be encoded.
std::string QrPng(const std::string& text);

// Sets the public address (trailing "/" removed; `fallback` when `configured` is empty) and makes the
// status bar's pictures for it, except those `staticDir` holds itself.
void SetPublicAddress(
    ServerState& state, const std::string& configured, const std::string& fallback, const std::string& staticDir);
// True when the URL's host is a loopback address, which no phone can reach.
bool IsLoopbackUrl(std::string_view url);
// Empty when `url` can be the public address, else what is wrong with it.
std::string CheckPublicUrl(std::string_view url);

} // namespace qvs
