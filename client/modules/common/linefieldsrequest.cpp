/*
 * Asks the server for the account's field-settings record and copies each returned item's
 * visibility and title onto the owner's line fields, matched by position. A counter that the owner
 * holds numbers each request, so only the reply to the newest request is applied.
 */
#include "modules/common/linefieldsrequest.h"

#include <QPointer>

#include "app/u_data.h"
#include "modules/common/pagedlistpage.h"
#include "net/xhttp.h"

void RequestLineFields(QObject* owner, int* seq, TExtFieldCfgArr* fields, std::function<void()> applied)
{
    // The increment makes this request the latest one, so any reply to an earlier request now
    // fails the `mine` check.
    const int mine = ++*seq;
    QPointer<QObject> alive(owner);
    const bool sent = qv::PostTracked(
        owner, { "s=Xbill.fieldGet", ApiTokenParam(), ApiTimeParam(), ApiTickParam() },
        [alive, seq, fields, mine, applied](const QString& reply) {
            if (!alive || mine != *seq)
                return; // gone, or an older request's answer: a newer one is on its way
            qv::Json root;
            if (!qv::ParseJson(reply.toStdString(), root) || !root.is_object() || qv::JsonStr(root, "ret") != "200")
                return;
            auto data = root.find("data");
            if (data == root.end() || data->is_null())
                return;
            auto item = data->is_object() ? data->find("item") : data->end();
            if (data->is_object() && item != data->end() && item->is_array()) {
                // Only the shorter of the two arrays is walked: with 5 fields and 3 items, fields
                // 3 and 4 keep their settings.
                for (size_t i = 0; i < fields->size() && i < item->size(); ++i) {
                    const qv::Json& e = (*item)[i];
                    (*fields)[i].Visible = qv::JsonStr(e, "visible", "1") != "0";
                    const QString title = QString::fromStdString(qv::JsonStr(e, "title", "")).trimmed();
                    if (!title.isEmpty())
                        (*fields)[i].Title = title;
                }
            }
            // When "data" exists but is not an object, or has no "item" array, `applied` still
            // runs and the fields are left unchanged.
            applied();
        },
        true);
    // Taking the number back lets the request sent before this one count as the latest again, so
    // its answer is still applied.
    if (!sent && *seq == mine)
        --*seq;
}
