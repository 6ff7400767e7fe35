/*
 * Routes every information box and Yes/No question through one function-local hook. When a hook is
 * set it gives the answer and no box appears; otherwise a modal QMessageBox captioned with the
 * application title is shown.
 */
#include "app/msgbox.h"

#include <QApplication>
#include <QMessageBox>

#include "app/appstart.h"

namespace qv {

static MessageHook& Hook()
{
    static MessageHook hook;
    return hook;
}

void SetMessageHook(MessageHook hook) { Hook() = std::move(hook); }

void ShowInfo(QWidget* parent, const QString& text)
{
    if (Hook()) {
        Hook()(MsgKind::Info, text);
        return;
    }
    QMessageBox::information(parent, QString::fromUtf8(kAppTitle), text);
}

bool AskYesNo(QWidget* parent, const QString& text)
{
    if (Hook())
        return Hook()(MsgKind::Question, text);
    // No is the default button, so pressing Enter declines.
    return QMessageBox::question(parent, QString::fromUtf8(kAppTitle), text, QMessageBox::Yes | QMessageBox::No,
                                 QMessageBox::No) == QMessageBox::Yes;
}

QString FailText(const std::string& msg, const QString& fallback)
{
    const QString text = QString::fromStdString(msg);
    return text.trimmed().isEmpty() ? fallback : text;
}

} // namespace qv
