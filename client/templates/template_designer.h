#pragma once
// The template designer: the page drawn at screen scale with the template's data, items selected, moved and
// resized with the mouse, table columns and heights dragged by their borders, and the commands around it
// (insert, delete, stacking order, item editors, zoom, background, page setup, preview, print, save).
#include <QDialog>
#include <QString>
#include <memory>

#include "core/json.h"
#include "templates/template_types.h"

class QPainter;
class QPushButton;
class QScrollArea;
class QWidget;
class TDesignPaintBox;

class TFormTemplateDesigner : public QDialog
{
    Q_OBJECT
public:
    explicit TFormTemplateDesigner(QWidget* parent = nullptr);
    ~TFormTemplateDesigner() override;

    // A text that is blank after trimming changes nothing; any other replaces the template with what it
    // gives (what can be read of it), without data, and clears the selection.
    void LoadTemplateJSON(const QString& text);
    // The template's stored text form; "{}" when there is no template.
    QString GetTemplateJSON() const;
    // A copy of `data` (or none) becomes the template's data, which bindings and new tables use.
    void SetDesignData(const qv::Json* data);

    TTemplate* Template() const { return FTemplate.get(); }
    int Selected() const { return FSelected; }
    void SetSelected(int index);
    double Zoom() const { return FZoom; }
    // Pixels per millimetre on the surface.
    double PixelsPerMM() const;
    // The screen's dots per inch the scale starts from (the widget's logical dpi unless set).
    void SetScreenDpi(double dpi);

    // Draws the surface: the page, the template's first page with its data, and the selection.
    void PaintDesignPage(QPainter& painter);

    // Surface events in surface pixels (the paint box forwards them).
    void PaintBox1MouseDown(Qt::MouseButton button, int x, int y);
    void PaintBox1MouseMove(Qt::MouseButtons buttons, int x, int y);
    void PaintBox1MouseUp();
    void PaintBox1DblClick();

    // Commands.
    void BtnAddTextClick();
    void BtnAddTableClick();
    void BtnAddImageClick();
    void BtnAddBarcodeClick();
    void BtnDeleteClick();
    void BtnBringToFrontClick();
    void BtnSendToBackClick();
    void BtnZoomInClick();
    void BtnZoomOutClick();
    void BtnSetBackgroundClick();
    void BtnClearBackgroundClick();
    void BtnPageSetupClick();
    void BtnPreviewClick();
    void BtnPrintClick();
    void BtnSaveClick();

    QPushButton* BtnSave = nullptr;
    QPushButton* BtnPageSetup = nullptr;
    QPushButton* BtnZoomIn = nullptr;
    QPushButton* BtnZoomOut = nullptr;
    QPushButton* BtnBringToFront = nullptr;
    QPushButton* BtnSendToBack = nullptr;
    QPushButton* BtnPrint = nullptr;
    QPushButton* BtnPreview = nullptr;
    QPushButton* BtnAddText = nullptr;
    QPushButton* BtnAddTable = nullptr;
    QPushButton* BtnAddImage = nullptr;
    QPushButton* BtnAddBarcode = nullptr;
    QPushButton* BtnDelete = nullptr;
    QPushButton* BtnSetBackground = nullptr;
    QPushButton* BtnClearBackground = nullptr;
    QScrollArea* ScrollBox1 = nullptr;
    TDesignPaintBox* PaintBox1 = nullptr;

protected:
    // Shows an item editor modally and gives its result. Tests answer the editor here instead.
    virtual int ExecEditor(QDialog& editor);
    // The picture file for the background; empty when cancelled.
    virtual QString ChooseBackgroundFile();
    void keyPressEvent(QKeyEvent* ev) override;

public slots:
    // Closing with changes not saved asks first whether to save them.
    void reject() override;

private:
    // Opens the editor of `item`; true when it was confirmed (the editor then wrote into the item).
    bool EditItem(TTemplateItem& item);
    void InsertItem(std::unique_ptr<TTemplateItem> item);
    // Sizes the surface to the page at the current scale and asks for a repaint.
    void Repaint();
    void EndDrags();
    TTemplateItem* SelectedItem() const;

    std::unique_ptr<TTemplate> FTemplate;
    QString FLoadedText; // the template's text as it came in: anything else is a change to save
    int FSelected = -1;
    double FZoom = 1.0;
    double FScreenDpi = 96.0;
    bool FBusy = false; // a modal command is open

    int FLastDownX = 0;
    int FLastDownY = 0;
    bool FDragging = false;
    int FHandle = 0;
    int FDragStartX = 0;
    int FDragStartY = 0;
    int FStartXMM = 0;
    int FStartYMM = 0;
    int FStartWMM = 0;
    int FStartHMM = 0;
    int FGrabX = 0;
    int FGrabY = 0;
    bool FColDragging = false;
    int FColIndex = 0;
    int FColNext = 0; // the visible column right of an inner border
    bool FColRightEdge = false;
    int FColBorderStart = 0;
    int FColLeft = 0;
    int FColNextRight = 0;
    int FColLastLeft = 0;
    int FColPairMM = 0; // inner border: the two columns' widths together
    int FColOthersMM = 0; // right edge: the other visible columns' widths
    bool FHeightDragging = false;
};

// The surface: a widget the size of the page at the current scale, inside the designer's scroll box.
class TDesignPaintBox : public QWidget
{
    Q_OBJECT
public:
    explicit TDesignPaintBox(TFormTemplateDesigner* designer, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* ev) override;
    void mousePressEvent(QMouseEvent* ev) override;
    void mouseMoveEvent(QMouseEvent* ev) override;
    void mouseReleaseEvent(QMouseEvent* ev) override;
    void mouseDoubleClickEvent(QMouseEvent* ev) override;

private:
    TFormTemplateDesigner* m_designer;
};

namespace qv {

// The designer as the template manager runs it: `tpl` (with its data) is shown modally; true with `result`
// set to the designed template's text when the user saved.
bool RunTemplateDesigner(TTemplate& tpl, QString& result, QWidget* parent);
// Makes the template manager use this designer (the bill editor then offers "自定义打印模板").
void InstallTemplateDesigner();

} // namespace qv
