#pragma once
// The scripted API server and signed-in session of the bill editor's widget tests, and goods records and
// replies to build their answers from.
#include <string>
#include <vector>

#include "core/json.h"
#include "support/fakeapi.h"

namespace billtest {

using FakeApi = qvt::FakeApi;
using Request = qvt::ApiRequest;
using Session = qvt::FakeSession;
using qvt::Fail;
using qvt::Ok;

inline qv::Json Goods(long long id, const std::string& code, const std::string& name, double cost = 2, double sale = 3)
{
    qv::Json g = qv::Json::object();
    g["id"] = id;
    g["code"] = code;
    g["name"] = name;
    g["spec"] = "S";
    g["unit"] = "个";
    g["cost_price"] = cost;
    g["sale_price"] = sale;
    return g;
}
inline std::string GoodsReply(const std::vector<qv::Json>& goods)
{
    qv::Json items = qv::Json::array();
    for (const auto& g : goods)
        items.push_back(g);
    return Ok(qv::Json { { "items", items } });
}

} // namespace billtest
