#pragma once
// The page settings dialog: a template's paper size, margins and whole-page print offset, and the printer,
// whose paper fills the size fields. Values the template cannot hold safely are refused with a message.
#include <QDialog>
#include <QString>
#include <QStringList>
#include <array>

#include "templates/template_types.h"

class QComboBox;
class QLineEdit;
class QPushButton;

namespace qv {

// The eight fields in the dialog's order.
enum PageField { pfWidth, pfHeight, pfMarginLeft, pfMarginTop, pfMarginRight, pfMarginBottom, pfOffsetX, pfOffsetY };
inline constexpr int kPageFieldCount = 8;

inline constexpr int kPaperMinMM = 10;
inline constexpr int kPaperMaxMM = 2000;

struct PageSettingsCheck
{
    QString message; // empty when every field is good
    int field = -1; // the first bad field
    std::array<int, kPageFieldCount> values {};
};

// Reads the eight texts (whole millimetres) over the `current` values. Only what cannot be stored safely is
// refused: a paper size outside 10..2000, a margin or offset outside the template's ±1000. A text that is no
// whole number keeps the current paper size, and makes a margin or offset 0; negative margins are kept.
PageSettingsCheck CheckPageSettings(const QStringList& texts, const std::array<int, kPageFieldCount>& current);

} // namespace qv

class TFormPageSettings : public QDialog
{
    Q_OBJECT
public:
    // Edits `tpl` (not owned; the caller keeps it alive). The caller shows it modally.
    TFormPageSettings(QWidget* parent, TTemplate& tpl);

    QComboBox* CmbPrinters = nullptr;
    std::array<QLineEdit*, qv::kPageFieldCount> Edits {};
    QPushButton* BtnOk = nullptr;
    QPushButton* BtnCancel = nullptr;

    // The printer list's choice: makes it the current printer and fills the size from its paper.
    void CmbPrintersChange(int index);
    // Checks the fields; writes them into the template and closes with OK, or shows the first fault.
    void BtnOkClick();

protected:
    void keyPressEvent(QKeyEvent* ev) override;

private:
    TTemplate& FTemplate;
};
