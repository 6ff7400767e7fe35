// The calendars the date pickers drop down speak Chinese (month and weekday names, weeks from Monday) on
// every page that has one, while the pickers and the program's own numbers keep their formats.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCalendarWidget>
#include <QDateEdit>
#include <QTableView>
#include <QTest>
#include <QToolButton>
#include <functional>
#include <memory>

#include "app/appstart.h"
#include "modules/bill/u_bill.h"
#include "modules/finance/u_dz.h"
#include "modules/finance/u_jz.h"
#include "modules/finance/u_jzedit.h"
#include "modules/finance/u_jzstat.h"
#include "modules/lists/u_billlist.h"
#include "modules/stock/u_stocklog.h"
#include "net/xhttp.h"
#include "test_shell_fixture.h"

namespace {

QString U(const char* s)
{
    return QString::fromUtf8(s);
}

// The first weekday name of the calendar's header row (the column of week numbers has none).
QString FirstWeekdayShown(QCalendarWidget* cal)
{
    auto* view = cal->findChild<QTableView*>("qt_calendar_calendarview");
    if (!view)
        return QString();
    const QAbstractItemModel* m = view->model();
    for (int col = 0; col < m->columnCount(); ++col) {
        const QString text = m->data(m->index(0, col)).toString();
        if (!text.isEmpty())
            return text;
    }
    return QString();
}

TEST(Calendars, EveryDatePickerDropsDownAChineseCalendarStartingOnMonday)
{
    shelltest::Session ss;
    const struct
    {
        const char* page;
        std::function<std::unique_ptr<QWidget>()> make;
    } pages[] = {
        { "bill", [] { return std::make_unique<Tf_bill>(); } },
        { "bill list", [] { return std::make_unique<Tf_billlist>(); } },
        { "stock log", [] { return std::make_unique<TStockLogTab>(); } },
        { "reconciliation", [] { return std::make_unique<Tf_dz>(); } },
        { "journal", [] { return std::make_unique<Tf_jz>(); } },
        { "journal entry", [] { return std::make_unique<Tf_jz_edit>(); } },
        { "statistics", [] { return std::make_unique<Tf_jzstat>(); } },
    };
    for (const auto& p : pages) {
        SCOPED_TRACE(p.page);
        std::unique_ptr<QWidget> page = p.make();
        page->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(page.get()));
        const QList<QDateEdit*> pickers = page->findChildren<QDateEdit*>();
        ASSERT_FALSE(pickers.isEmpty());
        for (QDateEdit* edit : pickers) {
            SCOPED_TRACE(edit->objectName().toStdString());
            if (!edit->isVisible() || !edit->calendarPopup())
                continue;
            edit->setDate(QDate(2026, 11, 13));
            // A click on the picker's arrow drops the calendar down.
            QTest::mouseClick(edit, Qt::LeftButton, Qt::NoModifier, QPoint(edit->width() - 8, edit->height() / 2));
            QWidget* popup = QApplication::activePopupWidget();
            ASSERT_NE(popup, nullptr);
            auto* cal = popup->findChild<QCalendarWidget*>();
            ASSERT_NE(cal, nullptr);
            auto* month = cal->findChild<QToolButton*>("qt_calendar_monthbutton");
            ASSERT_NE(month, nullptr);
            EXPECT_EQ(month->text(), U("十一月"));
            EXPECT_EQ(cal->firstDayOfWeek(), Qt::Monday);
            EXPECT_EQ(FirstWeekdayShown(cal), U("周一"));
            QTest::keyClick(popup, Qt::Key_Escape);
            EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
            // The picker itself keeps the program's date format.
            EXPECT_EQ(edit->text(), "2026-11-13");
        }
        page->close();
    }
    // The program's own numbers and dates are untouched.
    EXPECT_EQ(QLocale().toString(1234567.5, 'f', 2), "1234567.50");
    EXPECT_EQ(QLocale().toString(QDate(2026, 11, 13), qv::kDateFormat), "2026-11-13");
    EXPECT_EQ(QLocale().monthName(11), "November");
    EXPECT_TRUE(qvt::WaitFor([] { return xhttp::ActiveWorkers() == 0; }));
}

} // namespace
