#pragma once
// The update and repair dialog: shows the server's update message and runs the self-update with a progress
// bar; a successful launch of the updater ends the program. While a run is busy nothing closes it: not
// "稍后再说", not Esc, not the title bar's close button.
#include "shell/accountform.h"

class QLabel;
class QPlainTextEdit;
class QProgressBar;
class TMyspButton;

class Tf_winup : public TAccountDialog
{
    Q_OBJECT
public:
    explicit Tf_winup(QWidget* parent = nullptr);

    // Modal over `parent` (the main window), in update or repair mode.
    static void Execute(QWidget* parent, bool repair);
    // At start-up: the result the updater left. A finished update records its version ([upd] ver); a
    // failed one says so.
    static void TakeUpdateResult(QWidget* parent);

    void SetRepairMode(bool value);
    bool RepairMode() const { return m_repairMode; }
    bool Busy() const { return m_busy; }
    void UpdateTexts();
    void btn_laterClick();
    void btn_upClick();
    void DownloadProgress(int percent, const QString& text);
    void RunUpdate();

    QLabel* lab_title = nullptr;
    QLabel* lab_sub = nullptr;
    QPlainTextEdit* memo_msg = nullptr;
    QLabel* lab_tip = nullptr;
    QLabel* lab_pct = nullptr;
    QProgressBar* pb_down = nullptr;
    TMyspButton* btn_later = nullptr;
    TMyspButton* btn_up = nullptr;

public slots:
    void reject() override;

protected:
    void closeEvent(QCloseEvent* e) override;

private:
    void BuildForm();
    bool Steps();
    void SetPct(const QString& text);

    bool m_busy = false;
    bool m_repairMode = false;
    bool m_terminating = false;
};
