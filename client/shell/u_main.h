#pragma once
// The main window: the left bar of five collapsible groups, the page host in the middle, the status bar at
// the bottom. It is created hidden at start-up and shown by the login dialog; closing it ends the program.
#include <QHash>
#include <QList>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QWidget>

class QLabel;
class QScrollArea;
class QSplitter;
class QStackedLayout;
class TMyLabelUrl;
class TMyXPBar;
class TMyxTitle;
class TStatusGrip;

class Tf_main : public QWidget
{
    Q_OBJECT
public:
    explicit Tf_main(QWidget* parent = nullptr);
    ~Tf_main() override;

    // The page of `pageClass` kept under `key` (the class name when `key` is empty), created on first use
    // and shown in the page host; nothing when the class is empty or not built in.
    QWidget* OpenPage(const QString& pageClass, const QString& key);
    // Opens the page of module `n` and tells it its type; nothing for an unknown number or page.
    QWidget* ShowModule(int n);
    void ShowUserCaption();
    // The address of a file beside the API: ApiUrl without trailing "/", "/", the trimmed file name.
    QString ApiFileUrl(const QString& fileName) const;

    QWidget* CurrentPage() const { return m_currentPage; }
    QWidget* PageByKey(const QString& key) const { return m_pageMap.value(key); }
    int PageCount() const { return m_pageMap.size(); }

    // The five groups in control order: bar_jczl, bar_lefttop, bar_left, bar_lefttop1, bar_lefttop2.
    QList<TMyXPBar*> BarsInControlOrder() const;
    const QList<TMyXPBar*>& ExpandedBars() const { return m_expandedBars; }

    TMyxTitle* title() const { return m_title; }

    // Controls, named as users and tests find them.
    QWidget* pnl_left = nullptr;
    QSplitter* spl_left = nullptr;
    QWidget* pnlmain = nullptr;
    QWidget* pnl_status = nullptr;
    TMyXPBar* bar_lefttop1 = nullptr; // 采购管理
    TMyXPBar* bar_jczl = nullptr; // 基础资料
    TMyXPBar* bar_lefttop = nullptr; // 销售管理
    TMyXPBar* bar_lefttop2 = nullptr; // 财务管理
    TMyXPBar* bar_left = nullptr; // 系统设置
    TMyLabelUrl* lab_site = nullptr;
    QLabel* lab_sj = nullptr;
    QLabel* lab_kf = nullptr;
    TMyLabelUrl* MyLabelUrl1 = nullptr;
    QLabel* lab_user = nullptr;
    TStatusGrip* grip_status = nullptr;

    // Item handlers of the left bar and the status bar.
    void bar_leftItems0Click(); // 子用户管理
    void bar_leftItems1Click(); // 密码修改
    void bar_lefttj_shengjiClick(); // 软件修复
    void lab_sjClick();
    void lab_kfClick();
    void lab_userClick();

protected:
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void changeEvent(QEvent* e) override;
    bool eventFilter(QObject* obj, QEvent* ev) override;

private:
    void BuildControls();
    void BuildLeftBar();
    void BuildStatusBar();
    void FormCreate();
    void InitBarAccordion();
    void BarCollapsedChange(TMyXPBar* bar, bool collapsed);
    void OpenModuleOfGroup(const char* group, int n);
    void spl_leftMoved();
    void GripDragFinished(const QSize& size);

    TMyxTitle* m_title = nullptr;
    QScrollArea* m_leftScroll = nullptr;
    QStackedLayout* m_host = nullptr;
    QHash<QString, QWidget*> m_pageMap;
    QPointer<QWidget> m_currentPage;
    QList<TMyXPBar*> m_expandedBars;
    bool m_barBusy = false;
    bool m_accordionHooked = false;
    bool m_firstShown = false;
    QRect m_normalGeometry; // before maximising, where the desktop does not keep it
    bool m_fixingMaximised = false;
};

// The process-wide main window (set by the first Tf_main created).
extern Tf_main* f_main;
