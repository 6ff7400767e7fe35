#pragma once
// The preview's sheet: every page of a template one under the other at 144 dpi on a grey workspace, each
// page framed in black with a grey shadow. On screen it is painted page by page from one picture per page,
// made when the page comes into view and kept only for the pages near it, so a long bill never holds the
// picture of the whole sheet. That picture is made only on request (saving, copying).
#include <QImage>
#include <QSize>
#include <QString>
#include <QWidget>
#include <list>
#include <utility>

#include "templates/template_types.h"

class TPreviewSheet : public QWidget
{
    Q_OBJECT
public:
    static constexpr double kDpi = 144;
    static constexpr int kGap = 20;

    // Keeps a reference to `tpl`, which must outlive the sheet.
    TPreviewSheet(const TTemplate& tpl, int pageCount, QWidget* parent = nullptr);

    int PageCount() const { return m_pageCount; }
    QSize PageSize() const { return m_page; }
    QSize SheetSize() const;
    // Top-left corner of page p on the sheet.
    QPoint PageOrigin(int p) const;

    // Measures the pages again and forgets the pictures (after the page settings changed).
    void Relayout();

    // Page p as the sheet shows it: white, drawn, framed; a page that could not be drawn carries the red
    // "Render Error: " line. Null when the page is too large for a picture.
    QImage PagePicture(int p) const;
    // The whole sheet as one 24-bit picture at 144 dpi; null (with `error`) when it is too large.
    QImage SheetImage(QString* error = nullptr) const;

    // Pictures held now (a bounded number, whatever the page count).
    int CachedPages() const { return int(m_cache.size()); }

protected:
    void paintEvent(QPaintEvent* ev) override;

private:
    const QImage& Cached(int p);
    void DrawShadow(class QPainter& painter, int p) const;

    const TTemplate& m_tpl;
    int m_pageCount = 1;
    QSize m_page;
    std::list<std::pair<int, QImage>> m_cache; // most recently used first
};
