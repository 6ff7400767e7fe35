#pragma once
// The shape every list page shares: a keyword box, a query button and a "更多" menu over a read-only grid,
// with a count label, a page label and previous/next buttons below it. The page only ever holds one page
// of rows: every query, page change and reload asks the server for exactly one page and replaces what is
// shown.
//
// TPagedList is the paging of one list (request, reply, labels, buttons, grid); TPagedListPage is the page
// form with one such list. A page with two lists (stock) builds its own form around two TPagedList objects.
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>

#include "core/json.h"
#include "net/posttracked.h"
#include "net/xhttp.h"

class QAbstractButton;
class QColor;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class TListGrid;
class TMybtnPoP;
class TMyspButton;

namespace qv {
// The rows-per-page setting trimmed and read as a whole number when it is above 0, else `fallback`.
int PerPageOr(int fallback);
// A number member of a reply row as the lists read it: text or number, blank or unreadable is 0.
double RowNumber(const qv::Json& row, const char* key);
} // namespace qv

// The dress of a business page: "微软雅黑" at `fontPixels`, 1232 x 780, the window filled with `back`.
void DressListPage(QWidget* page, int fontPixels, const QColor& back);
// A page opened on its own (not hosted by the main window) wears the drop shadow and the standard title bar;
// `body`, which held the page's controls, fills its 1232 x 780 client area.
void WrapListPageInTitle(QWidget* page, QWidget* body);

class TPagedList : public QObject
{
    Q_OBJECT
public:
    struct Config
    {
        QString action; // "Xbill.page", without "s="
        QString countNoun; // " 张单据"
        QString failMessage; // shown when a failed reply has no "msg"
        std::function<int()> pageSize; // worked out again at every use
    };

    // `context` is the page: its replies are dropped once it is gone, and messages are shown over it.
    TPagedList(QWidget* context, Config config);

    // The controls the list keeps up to date; any may be null.
    void bind(QLabel* labTotal, QLabel* labPage, QAbstractButton* prev, QAbstractButton* next, TListGrid* grid);

    // The page's own filter lines, sent between "s=" and "keyword=".
    std::function<QStringList()> filterLines;
    // The keyword as typed; the list trims it.
    std::function<QString()> keyword;
    // The page's own lines sent between "keyword=" and "page=".
    std::function<QStringList()> afterKeywordLines;
    // Called with "data" of every successful page reply, after the labels and before the grid (sums).
    std::function<void(const qv::Json& data)> onData;
    // The rows the grid shows, made from the reply's rows (formatting); default: the rows themselves.
    std::function<qv::Json(const qv::Json& rows)> gridRows;

    int page() const { return FPage; }
    void setPage(int page) { FPage = page < 1 ? 1 : page; }
    int total() const { return FTotal; }
    // The page the shown rows belong to.
    int shownPage() const { return FShownPage; }
    // "items" of the last successful reply; null before the first one.
    const qv::Json& rows() const { return FRows; }
    bool hasRows() const { return FRows.is_array() && !FRows.empty(); }
    int pageSize() const;
    // The row of the grid's current record in rows(), -1 when there is none.
    int currentIndex() const;
    const qv::Json* currentRow() const;

    // Posts the request for page() (the one operation that asks the server for the list).
    void Load();
    void Search(); // page 1, load
    void Prev(); // when page > 1
    void Next(); // when page x page size < total

    // The request lines Load sends ("token=", "t=", "r=" included, no "sign=").
    QStringList BuildRequest() const;
    // Sequence number of the latest request; a reply with another number is stale and ignored.
    int latestSeq() const { return m_seq; }
    void OnReply(const QString& reply, int seq);

signals:
    void loaded(); // a successful page reply is shown

private:
    void LoadInternal(bool stepBack);
    void UpdateLabels();

    QPointer<QWidget> m_context;
    Config m_config;
    QPointer<QLabel> m_labTotal, m_labPage;
    QPointer<QAbstractButton> m_prev, m_next;
    QPointer<TListGrid> m_grid;

    qv::Json FRows; // null until the first successful reply
    int FTotal = 0;
    int FPage = 1;
    int FShownPage = 1;
    int m_seq = 0;
    bool m_steppedBack = false; // the last load was the one step back after a vanished page
};

class TPagedListPage : public QWidget
{
    Q_OBJECT
public:
    struct Setup
    {
        TPagedList::Config list;
        QString layoutSection; // "gridsetbill"
        QString gridName; // "grid_bill"
        QString title; // L_title
        QString keywordHint;
        QString countDesign; // lab_total before the first reply: "共 0 张单据"
    };

    TPagedListPage(QWidget* owner, const Setup& setup);
    ~TPagedListPage() override;

    // Hosted by the main window (owner of class Tf_main); otherwise the page may wear its own title bar.
    bool Embedded = false;

    TPagedList* list() const { return m_list; }
    TListGrid* grid() const { return m_grid; }
    TMybtnPoP* menu() const { return MybtnPoP1; }
    const QString& layoutSection() const { return m_section; }

    // Published handlers.
    void btn_searchClick();
    void btn_prevClick();
    void btn_nextClick();
    void SaveLayoutItemClick(); // "保存表格布局"
    // The export item: what the grid shows, under the page's export title. A page that checks its rows
    // answers "当前没有可导出的数据" without them; the others leave the empty grid to the export's own message.
    void ExportItemClick();

    // Controls, named as users and tests find them.
    QWidget* pnl_toolbar = nullptr;
    QLabel* L_title = nullptr;
    QWidget* pnl_query = nullptr;
    QLineEdit* edt_keyword = nullptr;
    TMyspButton* btn_search = nullptr;
    TMyspButton* btn_more = nullptr;
    QWidget* pnl_page = nullptr;
    QLabel* lab_total = nullptr;
    TMyspButton* btn_prev = nullptr;
    QLabel* lab_page = nullptr;
    TMyspButton* btn_next = nullptr;
    TMybtnPoP* MybtnPoP1 = nullptr;

protected:
    bool eventFilter(QObject* obj, QEvent* ev) override;

    // Where subclasses put their own controls.
    QHBoxLayout* toolbarButtons() const { return m_toolbarButtons; } // right part of the toolbar
    QHBoxLayout* queryFilters() const { return m_queryFilters; } // left of the keyword box
    QHBoxLayout* pageInfo() const { return m_pageInfo; } // right of the count label
    // A toolbar button (100 x 36) added at the right, in call order.
    TMyspButton* AddToolbarButton(const QString& name, const QString& text, const QColor& color);
    // The export as the second item of "更多" (right after "保存表格布局"); `title` is asked at each click.
    void AddExportItem(const QString& caption, std::function<QString()> title, bool checkRows = true);
    // For pages that may stand alone: with an owner that is not the main window, the drop shadow and the
    // standard title bar around the page.
    void SetupStandaloneTitle();

    // The delete of the pages, one at a time. With `group`'s "del" right and a current row, asks
    // question(row); a Yes posts lines(row) followed by token, time and tick, with `button` disabled until
    // ShowDeleteReply, to which `onReply` passes the answer. Both texts are taken before the question: a page
    // reply may replace the rows while it is open.
    struct DeleteRequest
    {
        TMyspButton* button;
        const char* group;
        QString noRow; // the message without a current row
        std::function<QString(const qv::Json& row)> question;
        std::function<QStringList(const qv::Json& row)> lines;
        std::function<void(const QString& reply)> onReply;
    };
    void DeleteCurrentRow(const DeleteRequest& request);
    // The answer to a delete: `button` enabled again, the reply's "msg" shown, or "操作成功" / `failText` when it
    // has none; a success calls `reload`.
    void ShowDeleteReply(
        TMyspButton* button, const QString& reply, const QString& failText, const std::function<void()>& reload);

private:
    void BuildForm(const Setup& setup);

    QString m_section;
    TPagedList* m_list = nullptr;
    TListGrid* m_grid = nullptr;
    QWidget* m_body = nullptr;
    QHBoxLayout* m_toolbarButtons = nullptr;
    QHBoxLayout* m_queryFilters = nullptr;
    QHBoxLayout* m_pageInfo = nullptr;
    bool m_deleteInFlight = false;
    std::function<QString()> m_exportTitle;
    bool m_exportChecksRows = true;
};
