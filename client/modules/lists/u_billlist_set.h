#pragma once
// "列表设置": rows per page, the default period of the bill lists and the decimals of quantities and unit
// prices. OK writes them into the signed-in state and section "myset" of the settings file together.
#include <QDialog>

class QComboBox;
class QLineEdit;
class TMyspButton;

class Tf_billlist_set : public QDialog
{
    Q_OBJECT
public:
    explicit Tf_billlist_set(QWidget* parent = nullptr);

    void LoadSettings();
    // Checks the fields in order; the first failure shows its message and keeps the dialog open.
    void btn_okClick();
    void btn_cancelClick();

    QLineEdit* edt_perpage = nullptr;
    QComboBox* cb_dateset = nullptr;
    QComboBox* cb_qtydec = nullptr;
    QComboBox* cb_pricedec = nullptr;
    TMyspButton* btn_ok = nullptr;
    TMyspButton* btn_cancel = nullptr;

protected:
    void keyPressEvent(QKeyEvent* ev) override;

private:
    void SaveSettings();
};
