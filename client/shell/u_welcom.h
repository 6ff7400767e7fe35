#pragma once
// The start page of the main window (key "welcome"): a banner, an arrow line, and a flow of text links
// whose titles, sizes, colours, line breaks and addresses come from "s=site.getloginhtml".
#include <QColor>
#include <QString>
#include <QUrl>
#include <QWidget>
#include <functional>

class QLabel;
class QScrollArea;
class FlowLayout;

class TF_welcom : public QWidget
{
    Q_OBJECT
public:
    explicit TF_welcom(QWidget* owner = nullptr);

    // Adds one link to the flow; `url` "#" (or any address that is not http/https) is plain text.
    void AddHelpLink(
        const QString& title, int fontDelta, bool ownLine, bool bold, const QString& colorText, const QString& url);

    // Reply of "s=site.getloginhtml"; public so tests can feed a reply text.
    void OnLoginHtmlReply(const QString& reply);

    // How a link address is opened (the desktop's handler by default); tests replace it.
    using UrlOpener = std::function<void(const QUrl&)>;
    static void SetUrlOpener(UrlOpener opener);

    QLabel* lab_font = nullptr; // hidden template of every link
    QWidget* pnl_html = nullptr; // the flow panel

protected:
    bool eventFilter(QObject* obj, QEvent* ev) override;

private:
    void FormCreate();
    void HelpLinkClick(QLabel* link);
    void HelpLinkMove(QLabel* link);
    void HelpLinkLeave(QLabel* link);

    QWidget* Panel1 = nullptr;
    QLabel* Image3 = nullptr;
    QWidget* ShapeLine = nullptr;
    QScrollArea* ScrollBox1 = nullptr;
    FlowLayout* m_flow = nullptr;
};
