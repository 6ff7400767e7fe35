#pragma once
// "库存分组设置": which line fields tell one stock group from another. The stock page reads the ledger's
// keys, runs this dialog with them and saves what the user confirms; the dialog itself never talks to the
// server.
#include <QDialog>
#include <QStringList>
#include <array>

class QCheckBox;
class QLabel;
class TMyspButton;

class Tf_stockset : public QDialog
{
    Q_OBJECT
public:
    explicit Tf_stockset(QWidget* owner = nullptr);

    // The nine keys in the order of the boxes and of every result, and their captions.
    static const QStringList& GroupKeys();
    static QString GroupKeyCaption(int index);

    // Ticks the boxes of `current` (exact keys), runs modally centred on the owner's main form and, when closed
    // with OK, gives the ticked keys in the table's order. `chosen` is empty otherwise.
    bool Execute(QWidget* owner, const QStringList& current, QStringList& chosen);
    // The two halves of Execute.
    void BuildChecks(const QStringList& current);
    void CollectKeys(QStringList& chosen) const;

    // Published handlers.
    void btn_okClick(); // at least one box ticked, else a message and the dialog stays
    void btn_cancelClick();

    QWidget* JppBasicPanel1 = nullptr;
    QLabel* lab_tip = nullptr;
    std::array<QCheckBox*, 9> FChecks {};
    TMyspButton* btn_ok = nullptr;
    TMyspButton* btn_cancel = nullptr;

protected:
    void keyPressEvent(QKeyEvent* ev) override;
};
