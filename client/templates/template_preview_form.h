#pragma once
// The print preview: all pages of a template, filled with its data, as one scrollable sheet at 144 dpi, with
// printing, page settings, saving the sheet as a picture and copying it.
#include <QDialog>
#include <QString>

#include "templates/template_types.h"

class QPrinter;
class QPushButton;
class QScrollArea;
class TPreviewSheet;

class TFormPreview : public QDialog
{
    Q_OBJECT
public:
    // Shows `tpl` (not owned: the opener keeps it alive while the dialog is open). The page count is taken
    // now and stays; page settings change the template object of this preview only.
    TFormPreview(QWidget* parent, TTemplate& tpl);

    int PageCount() const { return FPageCount; }
    TPreviewSheet* Sheet() const { return ImagePreview; }
    // Measures and draws the pages again.
    void RenderPreviewPages();

    // Prints every page on `printer` (already chosen); "" or the message that was shown.
    QString PrintTo(QPrinter& printer);
    // Writes the whole sheet in the format the name's extension gives (.bmp, .png, .jpg or .jpeg); a name
    // without one of them gets ".png". "" or the message that was shown.
    QString SaveSheetImage(const QString& path);
    // Puts the whole sheet on the clipboard; "" or the message that was shown.
    QString CopySheetImage();

    QPushButton* BtnPrint = nullptr;
    QPushButton* BtnPageSetup = nullptr;
    QPushButton* BtnSaveImg = nullptr;
    QPushButton* BtnCopyImg = nullptr;

protected:
    // The file to save the sheet into; empty when cancelled. Tests answer it without a dialog.
    virtual QString ChooseSaveFile();
    void keyPressEvent(QKeyEvent* ev) override;

private:
    void BtnPrintClick();
    void BtnPageSetupClick();
    void BtnSaveImgClick();
    void BtnCopyImgClick();

    TTemplate& FTemplate;
    int FPageCount = 1;
    QScrollArea* FScroll = nullptr;
    TPreviewSheet* ImagePreview = nullptr;
    bool FBusy = false; // a print dialog or page settings is open
};

namespace qv {

// The path to write and its format: a name ending in .bmp, .png, .jpg or .jpeg keeps it, any other name
// gets the extension of the chosen filter (0 BMP, 1 PNG, 2 JPEG; PNG when none was chosen).
QString SaveImagePath(const QString& path, int filterIndex, QByteArray* format = nullptr);

} // namespace qv
