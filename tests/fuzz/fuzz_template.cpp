// libFuzzer target: the client's reader of stored print templates and of print data, both texts that come
// from the server.
#include <cstdint>
#include <string>

#include "templates/template_types.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    TTemplate t;
    QString error;
    if (t.FromText(text, &error))
        t.ToText();
    TTemplate d;
    d.SetData(text, &error);
    return 0;
}
