#pragma once
// "自定义字段设置": switches the five header and five line custom fields on or off, names them, and shows or
// hides the goods-code column. It edits copies of what it is given and hands them back only on OK; it never
// talks to the server: its callers save the whole field-settings record.
#include <QDialog>
#include <QStringList>

#include "modules/common/billcolumns.h"

class QCheckBox;
class QLineEdit;
class TMyspButton;

class Tf_fieldset : public QDialog
{
    Q_OBJECT
public:
    explicit Tf_fieldset(QWidget* owner = nullptr);

    // Shows the dialog modally over `owner`; true on OK with the edited values in the outputs. The outputs'
    // titles are emptied first, so after Cancel they hold nothing to use. Call once.
    bool Execute(QWidget* owner, const TExtFieldCfgArr& head, const TExtFieldCfgArr& item, bool codeVisible,
        TExtFieldCfgArr& rHead, TExtFieldCfgArr& rItem, bool& rCodeVisible);

    // Captions a header or a line custom field may not take.
    static const QStringList& HeaderBuiltIns();
    static const QStringList& LineBuiltIns();
    // Gives every titled field a title that neither an earlier field nor a built-in caption holds, by
    // appending the smallest free number from 2 on. Empty titles stay empty.
    static void MakeTitlesUnique(TExtFieldCfgArr& fields, const QStringList& builtIns);

    // The longest title typed into a field; the server takes a little more, room for an appended number.
    static constexpr int kTitleMaxLength = 20;

    void btn_okClick();
    void btn_cancelClick();

    QCheckBox* cb_h[5] = {};
    QLineEdit* ed_h[5] = {};
    QCheckBox* cb_i[5] = {};
    QLineEdit* ed_i[5] = {};
    QCheckBox* cb_code = nullptr;
    QLineEdit* ed_code = nullptr;
    TMyspButton* btn_ok = nullptr;
    TMyspButton* btn_cancel = nullptr;

protected:
    void keyPressEvent(QKeyEvent* ev) override;

private:
    void LoadControls();
    void ReadControls(TExtFieldCfgArr& rHead, TExtFieldCfgArr& rItem, bool& rCodeVisible) const;

    TExtFieldCfgArr FHead;
    TExtFieldCfgArr FItem;
    bool FCodeVisible = true;
};
