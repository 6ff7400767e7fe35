/*
 * Implements QR-code sign-in for the desktop client together with the phone page that confirms it.
 * ActWxPcqr creates a code in state.qrLogins tied to the computer's address and returns a PNG of
 * the confirm URL. The phone opens that URL with GET (WxConfirmPage shows a form) and posts a user
 * name and password, which ConfirmFromPhone checks with CheckSignIn before marking the code
 * confirmed. Meanwhile the computer polls ActWxLoginOk, which opens a session once the poll
 * reports a confirmed user. SetPublicAddress fixes state.publicUrl, on which the confirm URL
 * depends, and fills state.madeFiles with generated QR pictures for the status bar.
 */
#include "server/actions/wxlogin.h"

#include <sodium.h>
#include <zint.h>
#include <zlib.h>

#include <cstring>
#include <filesystem>
#include <memory>

#include "core/sign.h"
#include "core/text.h"
#include "server/actions/accounts.h"
#include "server/db/passwords.h"
#include "server/http/staticfiles.h"

namespace qvs {

namespace {

// No id this server makes is longer; a longer one is not worth a lookup.
constexpr size_t kMaxXidBytes = 64;
// QrPng uses this to set zint's scale to 8 / 2 = 4.0, which gives 8 pixels per QR module.
constexpr int kQrModulePixels = 8; // zint's raster scale counts 2 pixels per unit

constexpr const char* kMsgQrFailed = "生成二维码失败，请稍后再试";

// The two status bar pictures and the page each leads to.
struct SitePicture
{
    const char* file;
    const char* page;
};
// SetPublicAddress makes a QR picture of the public URL plus `page` for each `file` the static
// directory lacks.
constexpr SitePicture kSitePictures[] = { { "xiazai.png", "/download.html" }, { "kefu.png", "/support.html" } };

void PutU32(std::string& out, std::uint32_t v)
{
    // Big-endian, as PNG wants; for example, 0x0102 is written as 00 00 01 02.
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<char>((v >> shift) & 0xFF));
}

// A PNG chunk is the data length, then the 4-byte type and the data, then a CRC32 over the type
// and data only.
void PutChunk(std::string& out, const char* type, const std::string& data)
{
    PutU32(out, static_cast<std::uint32_t>(data.size()));
    std::string body(type, 4);
    body += data;
    out += body;
    PutU32(out,
        static_cast<std::uint32_t>(
            crc32(0L, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()))));
}

// Grey pixels, one byte each, row by row.
std::string EncodePng(const std::string& grey, int width, int height)
{
    std::string raw;
    // Each row gets a leading filter byte, so a 3x2 image takes 2 * (3 + 1) = 8 raw bytes.
    raw.reserve(static_cast<size_t>(height) * (static_cast<size_t>(width) + 1));
    for (int y = 0; y < height; ++y) {
        raw.push_back('\0'); // filter: none
        raw.append(grey, static_cast<size_t>(y) * static_cast<size_t>(width), static_cast<size_t>(width));
    }
    // compressBound is the worst-case deflate size, so compress2 cannot run out of room. On any
    // other failure an empty string is returned, which callers treat as "no picture".
    uLongf packedSize = compressBound(static_cast<uLong>(raw.size()));
    std::string packed(packedSize, '\0');
    if (compress2(reinterpret_cast<Bytef*>(packed.data()), &packedSize, reinterpret_cast<const Bytef*>(raw.data()),
            static_cast<uLong>(raw.size()), Z_BEST_COMPRESSION)
        != Z_OK)
        return {};
    packed.resize(packedSize);

    std::string png("\x89PNG\r\n\x1a\n", 8);
    std::string header;
    PutU32(header, static_cast<std::uint32_t>(width));
    PutU32(header, static_cast<std::uint32_t>(height));
    header += std::string("\x08\x00\x00\x00\x00", 5); // 8-bit grey, deflate, adaptive filters, no interlace
    PutChunk(png, "IHDR", header);
    PutChunk(png, "IDAT", packed);
    // IEND carries no data, only its length, type and CRC.
    PutChunk(png, "IEND", {});
    return png;
}

std::string Base64(const std::string& bytes)
{
    // libsodium's length includes room for a terminating NUL; the resize below removes it so the
    // string holds only the base64 text.
    std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
        sodium_base64_VARIANT_ORIGINAL);
    out.resize(std::strlen(out.c_str()));
    return out;
}

std::string ConfirmUrl(const std::string& publicUrl, const std::string& xid)
{
    // publicUrl has its trailing slashes removed by SetPublicAddress, and CheckPublicUrl rules out
    // a '?' in it, so appending "?xid=" gives a single query string.
    return publicUrl + kWxConfirmPath + "?xid=" + xid;
}

// Escapes the five characters that matter in HTML text and in double-quoted attribute values,
// where FormPage places the xid and the user name.
std::string Html(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&#39;";
            break;
        default:
            out.push_back(c);
        }
    }
    return out;
}

std::string LocalTime(std::time_t t)
{
    std::tm tm {};
    // Uses the server's local time zone, unlike the UTC times in the recovery mail.
    localtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
    return buf;
}

// The title is escaped in both places, but `inner` is inserted as given, so callers must escape
// whatever they put in it.
PageReply Page(int status, const std::string& title, const std::string& inner)
{
    PageReply r;
    r.status = status;
    r.body = "<!DOCTYPE html>\n<html lang=\"zh-CN\">\n<head><meta charset=\"utf-8\">"
             "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
             "<meta name=\"referrer\" content=\"no-referrer\"><title>"
        + Html(title)
        + " - Quorvane进销存</title>\n<style>"
          "body{font-family:sans-serif;margin:0;background:#f5f5f5;color:#333}"
          "main{max-width:26em;margin:0 auto;padding:1.2em}"
          "h1{font-size:1.3em;color:#184884;margin:.4em 0 .8em}"
          ".box{background:#fff;border-radius:8px;padding:1em;margin-bottom:1em}"
          ".warn{color:#b33}.err{color:#fff;background:#d9534f;border-radius:6px;padding:.6em .8em}"
          "dl{margin:0}dt{color:#888;font-size:.9em}dd{margin:0 0 .6em}"
          "label{display:block;margin:.8em 0 .3em}"
          "input{box-sizing:border-box;width:100%;font-size:1.1em;padding:.55em;border:1px solid #ccc;"
          "border-radius:6px}"
          "button{width:100%;margin-top:1.2em;font-size:1.15em;padding:.7em;border:0;border-radius:6px;"
          "background:#184884;color:#fff}"
          "</style></head>\n<body><main>\n<h1>"
        + Html(title) + "</h1>\n" + inner + "\n</main></body>\n</html>\n";
    return r;
}

PageReply StatePage(QrLoginStore::State state)
{
    // Confirmed gives 409; Used gives 410; every other state, Expired and Unknown included, gives
    // 410 with the "not found or expired" text.
    switch (state) {
    case QrLoginStore::State::Confirmed:
        return Page(409, "二维码已确认",
            "<div class=\"box\"><p>这个登录二维码已经确认过了，不能再次确认。</p>"
            "<p>如需重新登录，请在电脑上重新打开“微信扫码登录”。</p></div>");
    case QrLoginStore::State::Used:
        return Page(410, "二维码已使用",
            "<div class=\"box\"><p>这个登录二维码已经用于登录，不能再次使用。</p>"
            "<p>如需重新登录，请在电脑上重新打开“微信扫码登录”。</p></div>");
    default:
        return Page(410, "二维码已失效",
            "<div class=\"box\"><p>这个登录二维码不存在，或已超过5分钟的有效期。</p>"
            "<p>请在电脑上重新打开“微信扫码登录”，再扫描新的二维码。</p></div>");
    }
}

PageReply FormPage(int status, const std::string& xid, const QrLoginStore::Info& info, const std::string& user,
    const std::string& error)
{
    std::string inner;
    if (!error.empty())
        inner += "<p class=\"err\">" + Html(error) + "</p>\n";
    // The request address and time let the phone's owner see which computer asked. The typed user
    // name is echoed back after a refusal, but the password field always starts empty.
    inner += "<div class=\"box\"><p>一台电脑正在请求登录 <b>Quorvane进销存软件</b>。"
             "确认后，这台电脑将以您的账号进入系统。</p>\n<dl><dt>请求登录的电脑地址</dt><dd>"
        + Html(info.address) + "</dd><dt>请求时间</dt><dd>" + Html(LocalTime(info.createdAt))
        + "</dd></dl>\n<p class=\"warn\">如果不是您本人在电脑上操作，请不要确认。</p></div>\n"
          "<form class=\"box\" method=\"post\" action=\"confirm\" autocomplete=\"off\">\n"
          "<input type=\"hidden\" name=\"xid\" value=\""
        + Html(xid) + "\">\n<label for=\"u\">用户名</label><input id=\"u\" name=\"u\" autocapitalize=\"off\" value=\""
        + Html(user)
        + "\">\n<label for=\"p\">密码</label><input id=\"p\" name=\"p\" type=\"password\">\n"
          "<button type=\"submit\">确认登录</button>\n</form>";
    return Page(status, "确认在电脑上登录", inner);
}

// Returns the first parameter of that name. The pointer stays valid only while `params` is neither
// changed nor moved.
const std::string* FindParam(const std::vector<qv::FormParam>& params, std::string_view name)
{
    for (const auto& p : params)
        if (p.name == name)
            return &p.value;
    return nullptr;
}

PageReply BadRequest()
{
    return Page(400, "请求无效", "<div class=\"box\"><p>请用手机扫描电脑上显示的登录二维码打开本页面。</p></div>");
}

PageReply ConfirmFromPhone(ServerState& state, std::vector<qv::FormParam> params, const std::string& clientAddress)
{
    const std::string* xidParam = FindParam(params, "xid");
    if (!xidParam || xidParam->empty() || xidParam->size() > kMaxXidBytes)
        return BadRequest();
    // The xid, user and password are copied into strings before `params` is moved into the request
    // context, since the FindParam pointers point into that vector.
    const std::string xid = *xidParam;
    // The id first: a password is never looked at for a code that cannot be confirmed.
    const QrLoginStore::Info info = state.qrLogins.find(xid);
    if (info.state != QrLoginStore::State::Pending)
        return StatePage(info.state);

    const std::string* u = FindParam(params, "u");
    const std::string* p = FindParam(params, "p");
    const std::string user = u ? qv::TrimCtl(*u) : std::string();
    const std::string password = p ? qv::TrimCtl(*p) : std::string();
    RequestContext ctx(state, std::move(params));
    ctx.action = "wx.confirm";
    ctx.clientAddress = clientAddress;
    Reply refused;
    std::optional<SignInCheck> check = CheckSignIn(ctx, user, password, refused);
    if (!check)
        return FormPage(refused.ret == kRetTooManyTries ? 429 : refused.ret == kRetServerError ? 503 : 403, xid, info,
            user, refused.msg);

    // Another submission may have confirmed the code, or it may have expired, between the find
    // above and this call. Then the current state is shown and nothing more is done.
    switch (state.qrLogins.confirm(xid, check->user.id)) {
    case QrLoginStore::Confirm::Done:
        break;
    case QrLoginStore::Confirm::AlreadyConfirmed:
        return StatePage(QrLoginStore::State::Confirmed);
    case QrLoginStore::Confirm::NotPending:
        return StatePage(state.qrLogins.find(xid).state);
    }
    // A pending password reset is spent only after the code was really confirmed, inside its own
    // write transaction.
    if (check->reset) {
        Database::Writer w = state.db.write();
        Tx tx(*w);
        SpendPasswordReset(*w, *check);
        tx.commit();
    }
    return Page(200, "已确认登录",
        "<div class=\"box\"><p>已确认，电脑将在几秒内自动进入系统。</p><p>现在可以关闭本页面。</p></div>");
}

// What the computer's poll learns of its code: "wait" (not confirmed yet, or polled from another address),
// "expired" (its five minutes are over), "used" (signed in already), "gone" (unknown: replaced, or the server
// started afresh), on which the computer asks for a new code at once.
const char* QrStateText(QrLoginStore::State state)
{
    switch (state) {
    case QrLoginStore::State::Pending:
    case QrLoginStore::State::Confirmed:
        return "wait";
    case QrLoginStore::State::Expired:
        return "expired";
    case QrLoginStore::State::Used:
        return "used";
    case QrLoginStore::State::Unknown:
        break;
    }
    return "gone";
}

bool IsUrlChar(unsigned char c)
{
    // Printable ASCII without blanks and without the characters that must be percent-escaped in a
    // URL.
    return c > 0x20 && c < 0x7F && c != '"' && c != '<' && c != '>' && c != '\\' && c != '^' && c != '`' && c != '{'
        && c != '|' && c != '}';
}

} // namespace

void RegisterWxloginActions(ActionTable& t)
{
    t.add("Wxlogin.pcqr", ActWxPcqr);
    t.add("Wxlogin.loginok", ActWxLoginOk);
}

Reply ActWxPcqr(RequestContext& ctx)
{
    // The code is tied to the address of the computer that asked; polls from any other address
    // only ever get "wait".
    const std::string xid = ctx.state.qrLogins.create(ctx.clientAddress);
    const std::string png = QrPng(ConfirmUrl(ctx.state.publicUrl, xid));
    if (png.empty())
        return Fail(kMsgQrFailed);
    return Ok(Json { { "xid", xid }, { "qrpic", Base64(png) } });
}

Reply ActWxLoginOk(RequestContext& ctx)
{
    const Reply notYet = Ok(Json { { "islogin", "false" } });
    const std::string xid = ctx.param("xid");
    // A missing or overlong xid gets a plain "not yet" without a store lookup and without a
    // "qrstate".
    if (xid.empty() || xid.size() > kMaxXidBytes)
        return notYet;
    // A nonzero userId means the phone confirmed this code and the poll came from its computer;
    // zero means not ready, and the state says why.
    const QrLoginStore::Poll polled = ctx.state.qrLogins.poll(xid, ctx.clientAddress);
    const std::int64_t userId = polled.userId;
    if (userId == 0)
        return Ok(Json { { "islogin", "false" }, { "qrstate", QrStateText(polled.state) } });
    std::optional<UserRecord> user;
    {
        // The reader lives in its own block, so it is released before OpenSession runs.
        Database::Reader r = ctx.db.read();
        user = FindUserById(*r, userId);
    }
    // Deleted since the phone confirmed: the computer may show a new code.
    if (!user)
        return Ok(Json { { "islogin", "false" }, { "qrstate", QrStateText(QrLoginStore::State::Unknown) } });
    Reply login = OpenSession(ctx, *user);
    Json data = Json { { "islogin", "true" } };
    // The session reply's data is merged after "islogin", so a key of the same name from
    // OpenSession would replace it.
    for (auto& [key, value] : login.data.items())
        data[key] = std::move(value);
    login.data = std::move(data);
    return login;
}

PageReply WxConfirmPage(ServerState& state, const PageRequest& req)
{
    if (req.method == "POST") {
        std::vector<qv::FormParam> params;
        // A POST needs a body within kWxConfirmMaxBody that parses as a form and holds only valid
        // UTF-8; anything else gets the generic 400 page.
        if (req.bodyTooLarge || req.body.size() > kWxConfirmMaxBody || !qv::ParseFormBody(req.body, params))
            return BadRequest();
        for (const auto& p : params)
            if (!qv::IsValidUtf8(p.value))
                return BadRequest();
        return ConfirmFromPhone(state, std::move(params), req.clientAddress);
    }
    // Only GET and POST are served; other methods get 405.
    if (req.method != "GET")
        return Page(405, "请求无效", "<div class=\"box\"><p>不支持的请求方式。</p></div>");
    const size_t q = req.target.find('?');
    std::vector<qv::FormParam> params;
    // A GET must carry the xid in its query string; only a pending code gets the empty form.
    if (q == std::string_view::npos || !qv::ParseFormBody(req.target.substr(q + 1), params))
        return BadRequest();
    const std::string* xid = FindParam(params, "xid");
    if (!xid || xid->empty() || xid->size() > kMaxXidBytes)
        return BadRequest();
    const QrLoginStore::Info info = state.qrLogins.find(*xid);
    if (info.state != QrLoginStore::State::Pending)
        return StatePage(info.state);
    return FormPage(200, *xid, info, {}, {});
}

std::string QrPng(const std::string& text)
{
    // The deleter frees the zint symbol on every return path.
    std::unique_ptr<zint_symbol, void (*)(zint_symbol*)> s(ZBarcode_Create(), ZBarcode_Delete);
    if (!s)
        return {};
    s->symbology = BARCODE_QRCODE;
    s->input_mode = UNICODE_MODE;
    s->eci = 26; // UTF-8
    s->output_options |= BARCODE_QUIET_ZONES;
    s->option_1 = 2; // error correction M
    s->scale = static_cast<float>(kQrModulePixels) / 2.0f;
    // Results below ZINT_ERROR are warnings and are accepted.
    if (ZBarcode_Encode_and_Buffer(
            s.get(), reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()), 0)
        >= ZINT_ERROR)
        return {};
    const int w = s->bitmap_width;
    const int h = s->bitmap_height;
    if (w <= 0 || h <= 0 || !s->bitmap)
        return {};
    std::string grey(static_cast<size_t>(w) * static_cast<size_t>(h), '\0');
    for (size_t i = 0; i < grey.size(); ++i)
        grey[i] = static_cast<char>(s->bitmap[3 * i]); // RGB, black or white
    return EncodePng(grey, w, h);
}

// Returns an empty string when the URL is acceptable, otherwise a phrase that completes a message
// about the setting.
std::string CheckPublicUrl(std::string_view url)
{
    const bool https = url.rfind("https://", 0) == 0;
    if (!https && url.rfind("http://", 0) != 0)
        return "must begin with http:// or https://";
    if (url.size() > 200)
        return "is too long";
    std::string_view rest = url.substr(https ? 8 : 7);
    if (rest.empty() || rest.front() == '/')
        return "has no host";
    // '?' and '#' are refused because ConfirmUrl appends "?xid=..." and SetPublicAddress appends
    // page paths to this URL.
    for (unsigned char c : url)
        if (!IsUrlChar(c) || c == '?' || c == '#')
            return "may hold neither blanks, '?', '#' nor other characters that need escaping";
    return {};
}

bool IsLoopbackUrl(std::string_view url)
{
    size_t start = url.find("://");
    start = start == std::string_view::npos ? 0 : start + 3;
    std::string_view host = url.substr(start);
    host = host.substr(0, host.find('/'));
    if (size_t at = host.rfind('@'); at != std::string_view::npos)
        host = host.substr(at + 1);
    if (!host.empty() && host.front() == '[') {
        size_t close = host.find(']');
        host = host.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1);
    } else {
        host = host.substr(0, host.find(':'));
    }
    std::string lower(host);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return lower == "localhost" || lower.rfind("127.", 0) == 0 || lower == "::1" || lower == "0.0.0.0" || lower.empty();
}

void SetPublicAddress(
    ServerState& state, const std::string& configured, const std::string& fallback, const std::string& staticDir)
{
    std::string url = configured.empty() ? fallback : configured;
    while (!url.empty() && url.back() == '/')
        url.pop_back();
    state.publicUrl = url;
    // Cleared first, so pictures made for an earlier URL never remain.
    state.madeFiles.clear();
    for (const SitePicture& pic : kSitePictures) {
        const std::string path = std::string("/") + pic.file;
        std::string own;
        // The operator's own picture wins.
        if (ResolveStaticFile(staticDir, path, own) == StaticLookup::Found)
            continue;
        std::string png = QrPng(url + pic.page);
        // A failed encode leaves the picture out of madeFiles, so it is then neither found in the
        // static directory nor generated.
        if (!png.empty())
            state.madeFiles[path] = std::move(png);
    }
}

} // namespace qvs
