#pragma once
// The data module: created once after the single-instance guard, lives until the program ends. It owns
// the signed-in state, the settings file, the left bar's pictures and the loading indicator.
#include <QObject>
#include <QPixmap>
#include <QString>
#include <QTimer>
#include <QVector>
#include <memory>

#include "app/inifile.h"
#include "app/tsysmain.h"

class QWidget;
class LoadingIndicator;

inline constexpr const char* kSettingsFile = "zorvexset.ini";
inline constexpr const char* kGridFile = "gridset.ini";
inline constexpr const char* kDefaultApiUrl = "http://127.0.0.1:8848";

class Tf_data : public QObject
{
    Q_OBJECT
public:
    // `dir` is the folder of the settings files; empty means the executable's folder.
    explicit Tf_data(const QString& dir = QString(), QObject* parent = nullptr);
    ~Tf_data() override;

    Tsysmain* sysmain() const { return m_sysmain.get(); }
    IniFile* settings() const { return m_settings.get(); }
    QString settingsDir() const { return m_dir; }
    QString gridIniPath() const;

    QVector<QPixmap> img_main;     // 36 x 36: left-bar group headers
    QVector<QPixmap> imglist_left; // 28 x 28: left-bar items

    LoadingIndicator* loading() const { return m_loading.get(); }
    QTimer* FLoadingTimer = nullptr;

public slots:
    // Status callback of nearly every request: "star" shows the loading window, "end" removes it.
    void RequestStatus(const QString& status);

private:
    void DataModuleCreate();

    QString m_dir;
    std::unique_ptr<Tsysmain> m_sysmain;
    std::unique_ptr<IniFile> m_settings;
    std::unique_ptr<LoadingIndicator> m_loading;
};

// The process-wide data module and its parts (set by the first Tf_data created).
extern Tf_data* f_data;
Tsysmain* sysmain();
IniFile* SettingsIni();

namespace qv {

int QtyDecimals();
int PriceDecimals();
QString FormatQty(double v);
QString FormatPrice(double v);
QString FormatMoneyQ(double v);
double RoundQty(double v);
double RoundPrice(double v);

bool HasPermission(const QString& code);
// Shows "无权限操作，请联系账本管理员" when refused.
bool CheckPermission(const QString& group, const QString& action, QWidget* parent = nullptr);
bool CheckModuleAccess(const QString& group, QWidget* parent = nullptr);

// Marks a form for the drop shadow its title bar paints; nothing for an absent form.
void AddDropShadow(QWidget* form);

} // namespace qv
