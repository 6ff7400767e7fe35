/*
 * Reads the two texts into a template, then hands it either to the installed designer function or
 * to a modal preview. The designer is one function kept in a function-local static: SetDesigner
 * replaces it, and Execute calls a copy of it.
 */
#include "templates/template_interface.h"

#include "templates/template_preview_form.h"

namespace {

// A function-local static is built on first use, so a designer can be installed from any startup
// code.
TTemplateManager::Designer& DesignerSlot()
{
    static TTemplateManager::Designer d;
    return d;
}

} // namespace

TTemplate TTemplateManager::ReadTemplate(const QString& templateJSON, const QString& dataJSON)
{
    TTemplate tpl;
    if (!templateJSON.trimmed().isEmpty())
        tpl.FromText(templateJSON.toStdString()); // a failure keeps what was read before it
    if (!dataJSON.trimmed().isEmpty())
        tpl.SetData(dataJSON.toStdString()); // a failure leaves no data
    return tpl;
}

bool TTemplateManager::Execute(QString& templateJSON, const QString& dataJSON, int mode, QWidget* parent)
{
    TTemplate tpl = ReadTemplate(templateJSON, dataJSON);
    if (mode == mdDesign) {
        const Designer designer = DesignerSlot();
        QString result;
        if (!designer || !designer(tpl, result, parent))
            return false;
        // The caller's text is replaced only after a successful design.
        templateJSON = result;
        return true;
    }
    TFormPreview preview(parent, tpl);
    preview.exec();
    return true;
}

void TTemplateManager::SetDesigner(Designer designer)
{
    DesignerSlot() = std::move(designer);
}

bool TTemplateManager::HasDesigner()
{
    return bool(DesignerSlot());
}
