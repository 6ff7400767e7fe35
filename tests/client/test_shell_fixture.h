#pragma once
// Shared set-up of the shell's widget tests: a data module over a temporary settings folder whose API
// address refuses connections, and a recorder of the messages the program shows.
#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QString>
#include <QStringList>
#include <memory>

#include "app/msgbox.h"
#include "app/u_data.h"
#include "shell/shellwiring.h"
#include "support/testdirs.h"

namespace shelltest {

// Nothing listens on port 1: requests fail at once with the transport envelope.
inline constexpr const char* kDeadApi = "http://127.0.0.1:1";

struct Session
{
    explicit Session(const QByteArray& ini = QByteArray())
    {
        if (!ini.isEmpty()) {
            QFile f(dir.file("zorvexset.ini"));
            if (f.open(QIODevice::WriteOnly))
                f.write(ini);
        }
        saved = f_data;
        f_data = nullptr;
        data = std::make_unique<Tf_data>(dir.path());
        data->sysmain()->ApiUrl = kDeadApi;
        qv::SetMessageHook([this](qv::MsgKind, const QString& text) {
            messages << text;
            return true;
        });
        qv::shell::Dialogs() = qv::shell::DialogHooks();
    }
    ~Session()
    {
        qv::SetMessageHook(nullptr);
        qv::shell::Dialogs() = qv::shell::DialogHooks();
        data.reset();
        f_data = saved;
    }
    Tsysmain& sys() { return *data->sysmain(); }
    IniFile& ini() { return *data->settings(); }
    QByteArray iniBytes() const
    {
        QFile f(dir.file("zorvexset.ini"));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    qvt::TempDir dir;
    Tf_data* saved = nullptr;
    std::unique_ptr<Tf_data> data;
    QStringList messages;
};

// A small one-colour PNG picture.
inline QByteArray PngBytes(int side = 40)
{
    QImage img(side, side, QImage::Format_RGB32);
    img.fill(Qt::darkBlue);
    QByteArray bytes;
    QBuffer buf(&bytes);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, "PNG");
    return bytes;
}

} // namespace shelltest
