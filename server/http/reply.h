#pragma once
// The reply envelope {"ret":200,"data":...,"msg":"..."} and the codes and texts the server answers with.
#include <memory>
#include <string>

#include "core/json.h"

namespace qvs {

using qv::Json;

// "ret" values. The client treats everything but 200 as a failure and shows "msg".
inline constexpr int kRetOk = 200;
inline constexpr int kRetBadRequest = 400; // the body or a parameter is malformed
inline constexpr int kRetNeedLogin = 401; // token missing or no longer valid
inline constexpr int kRetForbidden = 403; // bad signature, missing right
inline constexpr int kRetUnknownAction = 404;
inline constexpr int kRetTooLarge = 413;
inline constexpr int kRetTooManyTries = 429;
inline constexpr int kRetFailed = 500; // the action could not be done (see msg)
inline constexpr int kRetServerError = 503; // unexpected fault inside the server

inline constexpr const char* kMsgEmptyBody = "请求内容为空";
inline constexpr const char* kMsgBadEncoding = "请求格式错误，参数编码无效";
inline constexpr const char* kMsgBadUtf8 = "请求内容含有无效字符，须为UTF-8编码";
inline constexpr const char* kMsgRepeatedParam = "请求参数重复：";
inline constexpr const char* kMsgTooManyParams = "请求参数过多";
inline constexpr const char* kMsgTooLarge = "请求内容过大，无法处理";
inline constexpr const char* kMsgUnknownAction = "未知的接口";
inline constexpr const char* kMsgNoSign = "请求缺少签名，请升级到最新版本";
inline constexpr const char* kMsgBadSign = "请求签名校验失败，请检查电脑时间和网络后重试";
inline constexpr const char* kMsgNoToken = "请先登录";
inline constexpr const char* kMsgTokenExpired = "登录已过期，请重新登录";
inline constexpr const char* kMsgServerError = "服务器内部错误，请稍后再试";
inline constexpr const char* kMsgWritesStopped = "服务器磁盘写入失败，本次保存未完成；请联系服务器管理员重启服务器后再保存";
inline constexpr const char* kMsgNotFound = "文件不存在";
inline constexpr const char* kMsgForbiddenPath = "禁止访问该路径";
inline constexpr const char* kMsgServerBusy = "服务器连接已满，请稍后再试";
inline constexpr const char* kMsgServerStopping = "服务器正在停止，请稍后再试";

struct Reply
{
    int ret = kRetOk;
    Json data = Json::object();
    std::string msg;
    // When set, the text of "data" as it is sent (a large reply kept as text); `data` is not read then.
    std::shared_ptr<const std::string> dataText = nullptr;
};

inline Reply Ok(Json data = Json::object(), std::string msg = std::string())
{
    return Reply { kRetOk, std::move(data), std::move(msg) };
}

inline Reply Fail(std::string msg, int ret = kRetFailed)
{
    return Reply { ret, Json::object(), std::move(msg) };
}

// The refusal for a missing right, worded as the client words it.
Reply NoRight();

// Compact, "ret" first, raw UTF-8, no trailing newline.
std::string ReplyText(const Reply& r);

// The same text in three pieces: what comes before "data"'s text, that text, and what follows it. With
// `dataText` set the middle piece is that very text, not a copy.
struct ReplyPieces
{
    std::string head;
    std::shared_ptr<const std::string> data;
    std::string tail;
};
ReplyPieces ReplyTextPieces(const Reply& r);

} // namespace qvs
