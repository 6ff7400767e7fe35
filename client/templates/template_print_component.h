#pragma once
// What the bill editor holds to print: the template and the data as JSON texts, and the two dialogs on them.
#include <QObject>
#include <QString>

class QWidget;

class TTemplatePrinter : public QObject
{
    Q_OBJECT
public:
    // Dialogs open over `owner`'s window.
    explicit TTemplatePrinter(QWidget* owner = nullptr);

    QString TemplateJSON; // replaced by the designer's result
    QString DataJSON; // an object; for a bill the print data

    // The designer, modal. True when the user saved: TemplateJSON then holds the whole designed template.
    bool Design();
    // The preview of the template filled with the data, modal. Always true; neither text changes.
    bool Preview();

private:
    QWidget* m_owner;
};
