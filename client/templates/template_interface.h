#pragma once
// Turns a template text and a data text into a template and runs the designer or the preview on it.
#include <QString>
#include <functional>

#include "templates/template_types.h"

class QWidget;

class TTemplateManager
{
public:
    enum Mode { mdDesign = 0, mdPreview = 1 };

    // The template the two texts give: a text that cannot be read (or is not an object) leaves what could be
    // read, down to the empty A4 page; data that is not a JSON object leaves the template without data.
    static TTemplate ReadTemplate(const QString& templateJSON, const QString& dataJSON);

    // Runs the chosen dialog modally on the template of the two texts. Design: true when the designer was
    // closed with its save command, `templateJSON` then holds the designed template; false (and the text
    // unchanged) otherwise, also while no designer is installed. Preview: always true, the texts unchanged.
    static bool Execute(QString& templateJSON, const QString& dataJSON, int mode, QWidget* parent = nullptr);

    // The designer: shows `tpl` modally; true with `result` set to the designed template's text when the
    // user saved. The designer installs itself here.
    using Designer = std::function<bool(TTemplate& tpl, QString& result, QWidget* parent)>;
    static void SetDesigner(Designer designer);
    static bool HasDesigner();
};
