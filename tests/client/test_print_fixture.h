#pragma once
// A bill of many lines as the bill editor's print data, built through the same function the editor uses, and
// the server's base templates read into the model.
#include <QProcess>
#include <QRegularExpression>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <map>
#include <vector>

#include "core/json.h"
#include "core/numfmt.h"
#include "modules/bill/billprintdata.h"
#include "modules/common/billcolumns.h"
#include "server/actions/print.h"
#include "templates/template_types.h"

namespace printtest {

struct Goods
{
    const char* code;
    const char* name;
    const char* spec;
    const char* unit;
    double price;
};

inline const Goods kGoods[] = {
    { "QV01001", "六角螺栓", "M6×30", "盒", 18.5 },
    { "QV01002", "不锈钢平垫圈", "M8", "包", 6.8 },
    { "QV01003", "弹簧垫圈", "M10", "包", 7.2 },
    { "QV01004", "尼龙锁紧螺母", "M12", "盒", 23.0 },
    { "QV02001", "十字沉头自攻螺钉", "ST4.2×25", "盒", 15.6 },
    { "QV02002", "膨胀螺栓（镀锌）", "M10×100", "套", 2.35 },
    { "QV03001", "PVC 电工胶带", "18mm×20m", "卷", 3.5 },
    { "QV03002", "铜芯电线 BV2.5", "100m/卷", "卷", 189.0 },
};

// Print data of a bill with `lines` lines; the first line's remark is long enough to wrap.
inline qv::Json LongBill(int lines, const QString& billNo = QStringLiteral("XS20240601-0007"),
    const QString& paidCaption = QString::fromUtf8("本单收款"))
{
    qv::bill::PrintDataInput in;
    double total = 0;
    for (int r = 1; r <= lines; ++r) {
        const Goods& g = kGoods[(r - 1) % (sizeof kGoods / sizeof kGoods[0])];
        const int qty = 1 + (r * 7) % 40;
        const double amount = qty * g.price;
        total += amount;
        QStringList row;
        for (int id = 0; id < qv::bill::kColumnCount; ++id)
            row << QString();
        row[qv::bill::ColSeq] = QString::number(r);
        row[qv::bill::ColCode] = QString::fromUtf8(g.code);
        row[qv::bill::ColName] = QString::fromUtf8(g.name);
        row[qv::bill::ColSpec] = QString::fromUtf8(g.spec);
        row[qv::bill::ColUnit] = QString::fromUtf8(g.unit);
        row[qv::bill::ColQty] = QString::number(qty);
        row[qv::bill::ColPrice] = QString::fromStdString(qv::FormatDec(2, g.price));
        row[qv::bill::ColAmount] = QString::fromStdString(qv::FormatMoney(amount));
        if (r == 1)
            row[qv::bill::ColRemark] = QString::fromUtf8("加急，周五前送达");
        in.rows.push_back(row);
    }
    for (int id = 0; id < qv::bill::kColumnCount; ++id)
        in.columns.push_back({ id, qv::bill::DefaultColumnTitle(id) });
    const double debt = 1200, paid = 500;
    auto money = [](double x) { return QString::fromStdString(qv::FormatMoney(x)); };
    auto u = [](const char* s) { return QString::fromUtf8(s); };
    in.header = {
        { u("单据编号"), billNo },
        { u("单据日期"), u("2024-06-01") },
        { u("往来单位"), u("杭州明远五金机电有限公司") },
        { u("联系人"), u("王经理") },
        { u("电话"), u("0571-88886666") },
        { u("地址"), u("浙江省杭州市西湖区文三路 100 号 创业大厦 B 座 1203 室") },
        { u("业务员"), u("李娜") },
        { u("备注"), u("请于 6 月 5 日前送达仓库，卸货请走 B 号门。") },
        { u("制单人"), u("张三") },
        { u("本单合计"), money(total) },
        { u("历史欠款"), money(debt) },
        { u("本单收款"), money(paid) },
        { u("收付款"), paidCaption },
        { u("累计欠款"), money(total + debt - paid) },
    };
    for (int i = 1; i <= 5; ++i)
        in.header.emplace_back(QString::fromUtf8("自定义%1").arg(i), QString());
    return qv::bill::BuildPrintData(in);
}

inline TTemplate BaseTemplate(const char* type, QString* error = nullptr)
{
    TTemplate t;
    t.FromText(qvs::BaseTemplateText(type), error);
    return t;
}

// pdftotext's text of a PDF (layout kept), "" when it cannot be read.
inline QString PdfText(const QString& pdf)
{
    QProcess p;
    p.start(QStringLiteral("pdftotext"), { QStringLiteral("-layout"), pdf, QStringLiteral("-") });
    if (!p.waitForFinished(30000) || p.exitCode() != 0)
        return QString();
    return QString::fromUtf8(p.readAllStandardOutput());
}

// A word of a PDF page as `pdftotext -bbox` places it, in millimetres from the page's top-left corner.
struct PdfWord
{
    int page = 0; // from 1
    QString text;
    double xMin = 0, yMin = 0, xMax = 0, yMax = 0;
};

// Every word of a PDF with its box; `pageSize` receives the first page's size in millimetres.
inline std::vector<PdfWord> PdfWords(const QString& pdf, QSizeF* pageSize = nullptr)
{
    std::vector<PdfWord> words;
    QProcess p;
    p.start(QStringLiteral("pdftotext"), { QStringLiteral("-bbox"), pdf, QStringLiteral("-") });
    if (!p.waitForFinished(30000) || p.exitCode() != 0)
        return words;
    const double mm = 25.4 / 72;
    const QRegularExpression pageRe(QStringLiteral(R"re(<page width="([\d.]+)" height="([\d.]+)">)re"));
    const QRegularExpression wordRe(
        QStringLiteral(R"re(<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)</word>)re"));
    int page = 0;
    for (const QString& line : QString::fromUtf8(p.readAllStandardOutput()).split('\n')) {
        const QRegularExpressionMatch pm = pageRe.match(line);
        if (pm.hasMatch()) {
            if (++page == 1 && pageSize)
                *pageSize = QSizeF(pm.captured(1).toDouble() * mm, pm.captured(2).toDouble() * mm);
            continue;
        }
        const QRegularExpressionMatch wm = wordRe.match(line);
        if (wm.hasMatch())
            words.push_back({ page, wm.captured(5), wm.captured(1).toDouble() * mm, wm.captured(2).toDouble() * mm,
                wm.captured(3).toDouble() * mm, wm.captured(4).toDouble() * mm });
    }
    return words;
}

// Pages of a PDF as pdfinfo reports them; -1 when it cannot be read.
inline int PdfPages(const QString& pdf)
{
    QProcess p;
    p.start(QStringLiteral("pdfinfo"), { pdf });
    if (!p.waitForFinished(30000) || p.exitCode() != 0)
        return -1;
    for (const QString& line : QString::fromUtf8(p.readAllStandardOutput()).split('\n'))
        if (line.startsWith(QStringLiteral("Pages:")))
            return line.mid(6).trimmed().toInt();
    return -1;
}

} // namespace printtest

#include <QPrinter>
#include <functional>

#include "templates/template_printing.h"

namespace printtest {

// Printers that are not there: names, a default, one paper for all, and the print dialog's answer.
class FakePrinters : public TPrinterPlatform
{
public:
    FakePrinters() { TPrinterPlatform::SetInstance(this); }
    ~FakePrinters() override
    {
        TPrinterPlatform::SetInstance(nullptr);
        TPrinterPlatform::SetCurrentPrinter(QString());
    }

    QStringList names;
    QString defaultName;
    std::map<QString, std::pair<QSize, int>> paper; // pixels and dpi per printer
    std::function<bool(QPrinter&)> dialog = [](QPrinter&) { return false; };
    int dialogs = 0;

    QStringList PrinterNames() const override { return names; }
    QString DefaultPrinterName() const override { return defaultName; }
    bool PaperPixels(const QString& name, QSize& pixels, int& dpiX, int& dpiY) const override
    {
        auto it = paper.find(name);
        if (it == paper.end())
            return false;
        pixels = it->second.first;
        dpiX = dpiY = it->second.second;
        return true;
    }
    bool ExecPrintDialog(QPrinter& printer, QWidget*) override
    {
        ++dialogs;
        return dialog(printer);
    }
};

// A printer that writes an A4 PDF file without margins.
inline void ToPdf(QPrinter& printer, const QString& path)
{
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(path);
    printer.setPageSize(QPageSize(QPageSize::A4));
    printer.setPageOrientation(QPageLayout::Portrait);
    printer.setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
}

} // namespace printtest

#include <QApplication>
#include <QPointer>
#include <QPrintDialog>
#include <QTimer>

#include "templates/template_preview_form.h"

namespace printtest {

// Answers the system's print dialog when it has opened modally and shows: `answer` gets it and accepts or
// rejects it.
class PrintDialogWatch
{
public:
    explicit PrintDialogWatch(std::function<void(QPrintDialog*)> answer)
        : m_answer(std::move(answer))
    {
        m_watch.setInterval(10);
        QObject::connect(&m_watch, &QTimer::timeout, [this] {
            auto* dlg = qobject_cast<QPrintDialog*>(QApplication::activeModalWidget());
            if (!dlg || !dlg->isVisible())
                return;
            m_watch.stop();
            m_answer(dlg);
        });
        m_watch.start();
    }

private:
    std::function<void(QPrintDialog*)> m_answer;
    QTimer m_watch;
};

// Prints every print preview that opens modally into the next PDF file (file(1), file(2) ...) and closes it.
class PreviewsToPdf
{
public:
    explicit PreviewsToPdf(std::function<QString(int)> file)
        : m_file(std::move(file))
    {
        m_watch.setInterval(5);
        QObject::connect(&m_watch, &QTimer::timeout, [this] {
            auto* p = qobject_cast<TFormPreview*>(QApplication::activeModalWidget());
            if (!p || p == m_last)
                return;
            m_last = p;
            QPrinter printer(QPrinter::HighResolution);
            ToPdf(printer, m_file(printed + 1));
            errors << p->PrintTo(printer);
            ++printed;
            p->close();
        });
        m_watch.start();
    }

    int printed = 0;
    QStringList errors; // PrintTo's answer for each preview
    QString file(int n) const { return m_file(n); }

private:
    std::function<QString(int)> m_file;
    QTimer m_watch;
    QPointer<TFormPreview> m_last;
};

} // namespace printtest
