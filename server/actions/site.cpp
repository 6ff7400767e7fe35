/*
 * Registers and serves the one action of the site area, which returns the welcome page's help
 * links from the database as JSON.
 */
#include "server/actions/site.h"

namespace qvs {

void RegisterSiteActions(ActionTable& t)
{
    t.add("site.getloginhtml", ActGetLoginHtml);
}

Reply ActGetLoginHtml(RequestContext& ctx)
{
    // A link with an empty channel is shown to every client.
    const std::string channel = ctx.param("qd");
    Json help = Json::array();
    Database::Reader r = ctx.db.read();
    // Only visible rows are listed, and rows for all channels come mixed with rows for the
    // requested one, ordered by sort_no with id breaking ties.
    Stmt st = r->prepare("SELECT own_line, bold, color, url, font_delta, title FROM help_links "
                         "WHERE visible = 1 AND (channel = '' OR channel = ?) ORDER BY sort_no, id");
    st.bind(channel);
    while (st.step()) {
        Json item = Json::object();
        // The integer flag columns become JSON booleans, any nonzero value counting as true; the
        // JSON keys are the names the client reads.
        item["ishang"] = st.i64(0) != 0;
        item["isbold"] = st.i64(1) != 0;
        item["acolor"] = st.text(2);
        item["aurl"] = st.text(3);
        item["fontjia"] = st.i64(4);
        item["atitle"] = st.text(5);
        help.push_back(std::move(item));
    }
    return Ok(Json { { "help", std::move(help) } });
}

} // namespace qvs
