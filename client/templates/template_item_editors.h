#pragma once
// What the four item editors share: their font and buttons, the colour button, the font list, the
// splitting of a text into its plain part and its binding, the names the data offers for bindings, and
// embedding a picture file as JPEG text.
#include <QPushButton>
#include <QString>
#include <QStringList>

#include "core/json.h"

class QComboBox;
class QDialog;
class QHBoxLayout;

namespace qv::editors {

// Pictures embedded in a template come from files of at most this many bytes.
inline constexpr qint64 kMaxPictureBytes = 1048576;
inline const char* const kEmbeddedJpegHead = "data:image/jpeg;base64,";

// Font, modality and the Esc/Enter rule of an item editor.
void SetupEditorDialog(QDialog* dlg, const char* objectName, const QString& caption, int width, int height);
// The "确定" / "取消" row: OK runs `onOk` (which closes the dialog when it accepts), Cancel rejects.
QHBoxLayout* MakeOkCancel(QDialog* dlg, QPushButton*& ok, QPushButton*& cancel);

// The system's font families, with `current` added when the system has no such family, so a template's
// font (one of another computer) survives an editor confirmed unchanged. `current` is selected.
void FillFontList(QComboBox* cmb, const QString& current);
// The chosen family, or "Arial" when the list has no entry selected.
QString ChosenFont(const QComboBox* cmb);

// A text split for the text editor. The binding is the whole text when it begins with "main.", else the
// first "{...}"; `plain` is the rest, and `before` what stood before the "{" so the binding can go back to
// its place.
struct TextBinding
{
    QString plain;
    QString binding; // empty: none
    QString before;
    bool inBraces = false;
};
TextBinding SplitTextBinding(const QString& text);
// The item text from the editor: `plain` alone without a binding; with one, "{binding}" goes back where it
// stood as long as the text before it is unchanged, else after the text.
QString JoinTextBinding(const QString& plain, const QString& binding, const TextBinding& original);

// Member names of the data's "main" object, in member order (none when there is no such object).
QStringList MainMemberNames(const Json* data);

enum class EmbedResult { Embedded, TooLarge, Failed };
// Reads a picture file of at most kMaxPictureBytes and gives it as "data:image/jpeg;base64," + a quality-75
// JPEG of it (transparent parts on white). TooLarge and Failed leave `out` as it was.
EmbedResult EmbedPictureFile(const QString& path, QString& out);

} // namespace qv::editors

// A button showing a colour ($BBGGRR) that opens the colour dialog.
class TColorButton : public QPushButton
{
    Q_OBJECT
public:
    explicit TColorButton(QWidget* parent = nullptr);
    int Color() const { return m_color; }
    void SetColor(int bbggrr);

private:
    void Pick();
    int m_color = 0;
};
