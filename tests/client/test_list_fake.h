#pragma once
// The scripted API server and signed-in session of the list pages' widget tests, and page replies to build
// their answers from.
#include <string>

#include "core/json.h"
#include "support/fakeapi.h"

namespace listtest {

using ListApi = qvt::FakeApi;
using Request = qvt::ApiRequest;
using Session = qvt::FakeSession;
using qvt::Fail;
using qvt::Ok;

// A page reply of `n` rows numbered from `first`, with "total" and an optional sum.
inline std::string PageReply(int first, int n, int total, double sum = 0)
{
    qv::Json items = qv::Json::array();
    for (int i = 0; i < n; ++i) {
        const int k = first + i;
        items.push_back(qv::Json { { "bill_uid", "uid" + std::to_string(k) }, { "bill_no", "NO" + std::to_string(k) },
            { "bill_type_name", "销售出库" }, { "bill_date", "2024-03-05" }, { "company_name", "华东商贸" },
            { "qty", 1.5 }, { "total", 10.25 }, { "display_name", "小王" }, { "remark", "" } });
    }
    return Ok(qv::Json { { "items", items }, { "total", total }, { "sum", { { "t", sum } } } });
}

} // namespace listtest
