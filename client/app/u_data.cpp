/*
 * Builds the process-wide data module and the helpers that read through it. The first Tf_data
 * registers itself in f_data. DataModuleCreate then makes the signed-in state, reads the settings
 * file in the chosen folder, and sets up the loading indicator on a repeating timer. sysmain() and
 * SettingsIni() return null while no module is registered. The decimal and permission helpers go
 * through sysmain(), so without a module they fall back to 2 decimals or to refusal.
 */
#include "app/u_data.h"

#include <QDir>
#include <QWidget>

#include "app/appstart.h"
#include "app/loadingindicator.h"
#include "app/msgbox.h"
#include "core/numfmt.h"
#include "core/rights.h"

Tf_data* f_data = nullptr;

Tsysmain* sysmain() { return f_data ? f_data->sysmain() : nullptr; }
IniFile* SettingsIni() { return f_data ? f_data->settings() : nullptr; }

Tf_data::Tf_data(const QString& dir, QObject* parent)
    : QObject(parent)
    , m_dir(dir.isEmpty() ? qv::ExeDir() : dir)
{
    // Only the first module becomes global. A later one keeps its own state, but sysmain() and
    // SettingsIni() never see it.
    if (!f_data)
        f_data = this;
    DataModuleCreate();
}

Tf_data::~Tf_data()
{
    // The global is cleared only when it points to this object, so destroying a second module
    // leaves the first one registered.
    if (f_data == this)
        f_data = nullptr;
}

QString Tf_data::gridIniPath() const { return QDir(m_dir).filePath(kGridFile); }

void Tf_data::DataModuleCreate()
{
    m_sysmain = std::make_unique<Tsysmain>();
    qv::ApplyDateFormats();
    m_sysmain->Roles.clear();
    m_sysmain->Permissions.clear();
    m_settings = std::make_unique<IniFile>(QDir(m_dir).filePath(kSettingsFile));
    m_sysmain->ApiUrl = m_settings->ReadString("api", "apiurl", kDefaultApiUrl);
    m_sysmain->ClientChannel = "newpc";
    m_sysmain->PerPage = m_settings->ReadString("myset", "perpage", "20");
    // numdec is the shared fallback: with numdec=3 and no qtydec entry, QtyDec reads 3 before
    // clamping.
    const int numdec = m_settings->ReadInteger("myset", "numdec", 2);
    m_sysmain->QtyDec = qv::ClampDecimals(m_settings->ReadInteger("myset", "qtydec", numdec));
    m_sysmain->PriceDec = qv::ClampDecimals(m_settings->ReadInteger("myset", "pricedec", numdec));
    m_sysmain->DateSet = m_settings->ReadInteger("myset", "dateset", 0);

    // The timer is parented to this module, repeats every 3000 ms, and must exist before the
    // indicator that receives it is built.
    FLoadingTimer = new QTimer(this);
    FLoadingTimer->setInterval(3000);
    FLoadingTimer->setSingleShot(false);
    m_loading = std::make_unique<LoadingIndicator>(FLoadingTimer);
}

void Tf_data::RequestStatus(const QString& status)
{
    // Any status other than "star" or "end" is ignored.
    if (status == "star")
        m_loading->Start();
    else if (status == "end")
        m_loading->End();
}

namespace qv {

// Without a module, 2 decimals are used. The public field is clamped again on every call, so a
// value assigned to it after reading still passes through ClampDecimals.
int QtyDecimals() { return sysmain() ? ClampDecimals(sysmain()->QtyDec) : 2; }
int PriceDecimals() { return sysmain() ? ClampDecimals(sysmain()->PriceDec) : 2; }
QString FormatQty(double v) { return QString::fromStdString(FormatDec(QtyDecimals(), v)); }
QString FormatPrice(double v) { return QString::fromStdString(FormatDec(PriceDecimals(), v)); }
QString FormatMoneyQ(double v) { return QString::fromStdString(FormatMoney(v)); }
double RoundQty(double v) { return RoundDec(QtyDecimals(), v); }
double RoundPrice(double v) { return RoundDec(PriceDecimals(), v); }

// With no module registered, every code is refused.
bool HasPermission(const QString& code)
{
    const Tsysmain* s = sysmain();
    if (!s)
        return false;
    return qv::HasPermission(s->Roles, s->Permissions, code.toStdString());
}

bool CheckPermission(const QString& group, const QString& action, QWidget* parent)
{
    // The code is "group:action", so group "sale" and action "add" ask for "sale:add".
    if (HasPermission(group + ":" + action))
        return true;
    ShowInfo(parent, QString::fromUtf8(kNoRightMessage));
    return false;
}

bool CheckModuleAccess(const QString& group, QWidget* parent)
{
    // This tests access to the whole group rather than one action. A missing module is refused
    // with the same message.
    const Tsysmain* s = sysmain();
    if (s && HasModuleAccess(s->Roles, s->Permissions, group.toStdString()))
        return true;
    ShowInfo(parent, QString::fromUtf8(kNoRightMessage));
    return false;
}

void AddDropShadow(QWidget* form)
{
    if (form)
        form->setProperty("qvDropShadow", true);
}

} // namespace qv
