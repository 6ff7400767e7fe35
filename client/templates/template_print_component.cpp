/*
 * Holds the template and data texts and opens the template manager's designer or preview on them
 * over the owner window.
 */
#include "templates/template_print_component.h"

#include <QWidget>

#include "templates/template_interface.h"

TTemplatePrinter::TTemplatePrinter(QWidget* owner)
    : QObject(owner)
    , m_owner(owner)
{
    setObjectName("TemplatePrinter1");
}

bool TTemplatePrinter::Design()
{
    return TTemplateManager::Execute(TemplateJSON, DataJSON, TTemplateManager::mdDesign, m_owner);
}

bool TTemplatePrinter::Preview()
{
    // A copy is passed, so TemplateJSON stays as it is.
    QString text = TemplateJSON;
    return TTemplateManager::Execute(text, DataJSON, TTemplateManager::mdPreview, m_owner);
}
