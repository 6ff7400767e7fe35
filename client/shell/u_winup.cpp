/*
 * Shows the update or repair offer and, on request, runs the whole self-update synchronously
 * inside the button's click handler. The run checks the target folder, downloads the package and
 * its signature, verifies, unpacks, checks the new program and launches the updater. Progress
 * reaches the screen through processEvents, so m_busy guards every way out of the dialog and any
 * second start. When the updater launches, the dialog is accepted and the program is asked to
 * terminate. TakeUpdateResult reads the updater's outcome at the next start.
 */
#include "shell/u_winup.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>

#include "app/appstart.h"
#include "app/msgbox.h"
#include "app/screenfit.h"
#include "app/u_data.h"
#include "controls/myspbutton.h"
#include "net/u_upd.h"

namespace {

QString U(const char* s)
{
    return QString::fromUtf8(s);
}

const QColor kGreyText("#6C6C6C");

QLabel* Label(QWidget* parent, const char* name, const QString& text, QPoint at, int px, bool bold, bool grey)
{
    auto* l = new QLabel(text, parent);
    l->setObjectName(name);
    l->setFont(qv::acct::FormFont(px, bold));
    if (grey) {
        QPalette p = l->palette();
        p.setColor(QPalette::WindowText, kGreyText);
        l->setPalette(p);
    }
    // Auto-sized as the form's labels are, within the form's width.
    l->setGeometry(at.x(), at.y(), 544 - at.x(), QFontMetrics(l->font()).height() + 4);
    return l;
}

} // namespace

Tf_winup::Tf_winup(QWidget* parent)
    : TAccountDialog(parent)
{
    setObjectName("f_winup");
    BuildForm();
    qv::CentreOnMainForm(this);
    // Texts are set here for update mode; Execute switches to repair afterwards when asked.
    UpdateTexts();
    pb_down->setValue(0);
    lab_pct->clear();
}

void Tf_winup::BuildForm()
{
    SetupForm(U("软件升级"), 570, 460);
    auto* panel = new QWidget(clientArea());
    panel->setObjectName("JppBasicPanel1");
    panel->setGeometry(0, 0, 570, 460);

    lab_title = Label(panel, "lab_title", U("发现新版本"), { 26, 24 }, 24, true, false);
    lab_sub = Label(panel, "lab_sub", U("建议升级到最新版本，以获得更稳定的使用体验"), { 28, 64 }, 17, false, true);
    memo_msg = new QPlainTextEdit(panel);
    memo_msg->setObjectName("memo_msg");
    memo_msg->setGeometry(26, 100, 518, 168);
    memo_msg->setReadOnly(true);
    memo_msg->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    memo_msg->setFont(qv::acct::FormFont(19));
    lab_tip = Label(panel, "lab_tip", U("点击「立即升级」将自动下载并安装，完成后软件会自动重新启动"), { 26, 278 }, 17,
        false, true);
    lab_pct = Label(panel, "lab_pct", QString(), { 26, 306 }, 17, false, true);
    pb_down = new QProgressBar(panel);
    pb_down->setObjectName("pb_down");
    pb_down->setGeometry(26, 336, 518, 18);
    pb_down->setRange(0, 100);
    pb_down->setTextVisible(false);

    btn_later = TMyspButton::MakePrimary(U("稍后再说"), panel);
    btn_later->setObjectName("btn_later");
    btn_later->setGeometry(316, 364, 110, 40);
    btn_later->setFont(qv::acct::FormFont(20));
    connect(btn_later, &TMyspButton::clicked, this, &Tf_winup::btn_laterClick);
    btn_up = TMyspButton::MakePrimary(U("立即升级"), panel);
    btn_up->setObjectName("btn_up");
    btn_up->setGeometry(436, 364, 108, 40);
    btn_up->setFont(qv::acct::FormFont(20));
    connect(btn_up, &TMyspButton::clicked, this, &Tf_winup::btn_upClick);
}

void Tf_winup::Execute(QWidget* parent, bool repair)
{
    Tf_winup dlg(parent);
    // Update mode already matches the constructor's texts, so SetRepairMode(false) returns early,
    // while true rewrites them.
    dlg.SetRepairMode(repair);
    dlg.exec();
}

void Tf_winup::TakeUpdateResult(QWidget* parent)
{
    // A second copy that is about to end leaves the result to the first.
    if (qv::IsTerminating())
        return;
    const qv::upd::UpdateResult r = qv::upd::TakeUpdateResult(qv::upd::TargetExe());
    if (!r.present)
        return;
    if (!r.ok) {
        qv::ShowInfo(parent, U("自动升级未完成，已保留原版本"));
        return;
    }
    // The version is written only for a successful result with a positive version and an available
    // settings file.
    if (IniFile* ini = SettingsIni(); ini && r.version > 0)
        ini->WriteInteger("upd", "ver", r.version);
}

void Tf_winup::SetRepairMode(bool value)
{
    if (value == m_repairMode)
        return;
    m_repairMode = value;
    UpdateTexts();
}

void Tf_winup::UpdateTexts()
{
    const Tsysmain* s = sysmain();
    const QString msg = s ? s->SverMsg.trimmed() : QString();
    // An empty message or "0" from the server is replaced by the fixed repair text, in either
    // mode.
    memo_msg->setPlainText(msg.isEmpty() || msg == "0" ? U("将重新下载并安装最新版本，用于修复程序异常。") : msg);
    if (m_repairMode) {
        lab_title->setText(U("软件修复"));
        lab_sub->setText(U("重新下载并安装最新版本，修复程序异常"));
        return;
    }
    lab_title->setText(U("发现新版本"));
    const int ver = s ? s->UpVer : 0;
    // With UpVer 12 the subtitle names v12; with 0 or no session record it uses the general
    // wording.
    lab_sub->setText(ver >= 1 ? U("最新版本 v") + QString::number(ver) + U("，建议升级以获得更稳定的使用体验")
                              : U("建议升级到最新版本，以获得更稳定的使用体验"));
}

void Tf_winup::btn_laterClick()
{
    // Calls the base reject directly, so the busy check here does the override's job.
    if (!m_busy)
        QDialog::reject();
}

void Tf_winup::btn_upClick()
{
    RunUpdate();
}

void Tf_winup::reject()
{
    // Esc (already kept by the base) and the title bar's close button while a run is busy.
    if (m_busy)
        return;
    TAccountDialog::reject();
}

void Tf_winup::closeEvent(QCloseEvent* e)
{
    if (m_busy) {
        // Ignored while busy, so the title bar's close button has no effect mid-run.
        e->ignore();
        return;
    }
    TAccountDialog::closeEvent(e);
}

void Tf_winup::SetPct(const QString& text)
{
    lab_pct->setText(text);
    // Lets the label repaint while Steps blocks the event loop. Clicks and keys are also delivered
    // here, which is why the busy guards exist.
    QCoreApplication::processEvents();
}

void Tf_winup::DownloadProgress(int percent, const QString& text)
{
    // A negative percent means no known total: the bar keeps its value and only the text changes.
    if (percent < 0) {
        lab_pct->setText(U("正在下载 ") + text);
    } else {
        pb_down->setValue(percent);
        lab_pct->setText(U("正在下载 ") + QString::number(percent) + "%   " + text);
    }
    QCoreApplication::processEvents();
}

void Tf_winup::RunUpdate()
{
    // processEvents during a run can deliver another click, and this check makes it return at
    // once.
    if (m_busy)
        return;
    const Tsysmain* s = sysmain();
    const QString url = s ? s->UpUrl.trimmed() : QString();
    if (url.isEmpty()) {
        qv::ShowInfo(this, U("未获取到升级地址，请联系客服"));
        return;
    }
    // Nothing is downloaded that could never pass the signature check.
    if (!qv::upd::CanVerifyUpdates()) {
        qv::ShowInfo(this, U(qv::upd::kMsgNoKey));
        return;
    }
    m_busy = true;
    btn_up->setEnabled(false);
    btn_later->setEnabled(false);
    // Steps shows its own message on failure, so its result is not needed here.
    Steps();
    m_busy = false;
    // After a successful launch the dialog is already done and the program is ending, so the
    // buttons stay disabled.
    if (!m_terminating) {
        btn_up->setEnabled(true);
        btn_later->setEnabled(true);
    }
}

// The run after the address check; false with the message shown when a step fails.
bool Tf_winup::Steps()
{
    namespace upd = qv::upd;
    const Tsysmain* s = sysmain();
    const QString url = s ? s->UpUrl.trimmed() : QString();
    const int offered = s ? s->UpVer : 0;
    QString error;
    // error is filled by whichever step failed. resetBar is set only after a download failure,
    // when the bar may have advanced.
    auto fail = [&](bool resetBar) {
        if (resetBar)
            pb_down->setValue(0);
        lab_pct->clear();
        qv::ShowInfo(this, error);
        return false;
    };

    upd::RunFiles files;
    // A folder the program cannot be replaced in is told before anything is downloaded.
    if (!upd::CheckTargetWritable(error) || !upd::PrepareRunFiles(files, error))
        return fail(false);
    SetPct(U("正在连接服务器..."));
    auto progress = [this](int percent, const QString& text) { DownloadProgress(percent, text); };
    if (!upd::DownloadPackage(url, files.package, progress, error)
        || !upd::DownloadPackage(url + ".sig", files.signature, nullptr, error, upd::CurrentLimits().maxSignatureBytes))
        return fail(true);

    SetPct(U("正在准备升级文件..."));
    int version = 0;
    QString exe;
    const auto mode = m_repairMode ? upd::VerifyMode::Repair : upd::VerifyMode::Update;
    // The chain stops at the first failing step. VerifyPackage receives the mode and the offered
    // version and fills in version, which the later steps use.
    if (!upd::VerifyPackage(files.package, files.signature, mode, offered, version, error)
        || !upd::PreparePackage(files.package, files.unpackDir, exe, error)
        || !upd::CheckNewProgram(exe, version, error) || !upd::LaunchUpdater(exe, version, error))
        return fail(false);

    // The version is recorded by the next start, from the updater's result: a failed replacement is offered
    // again.
    m_terminating = true;
    // m_terminating stays set, so RunUpdate leaves the buttons disabled after this returns.
    m_busy = false;
    done(QDialog::Accepted);
    // A terminate hook from the current setup takes precedence; otherwise the program's own
    // termination request is used.
    if (const auto& terminate = upd::CurrentSetup().terminate)
        terminate();
    else
        qv::RequestTerminate();
    return true;
}
