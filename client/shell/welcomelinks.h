#pragma once
// The reply of "s=site.getloginhtml", read strictly: the links before the first malformed item are kept,
// that item and everything after it are dropped.
#include <QColor>
#include <QString>
#include <QVector>

namespace qv::welcome {

struct HelpLink
{
    bool ownLine = false; // "ishang"
    bool bold = false; // "isbold"
    QString color; // "acolor": $BBGGRR as decimal or "$" + hex
    QString url; // "aurl": "#" is not clickable
    int fontDelta = 0; // "fontjia": added to the template font height (-20)
    QString title; // "atitle"
};

// Unless "ret" is the number 200, no links. Items are read in order; the first item that is not an object
// or lacks a member of the right kind ends the list.
QVector<HelpLink> ParseHelpReply(const QString& replyText);

// "acolor" as a colour: an integer $BBGGRR in decimal or "$hex"; black when it is not one.
QColor LinkColor(const QString& acolor);

// Only http and https addresses are opened; "#", "file:", "javascript:" and the like never are.
bool IsOpenableUrl(const QString& url);

// Pixel size of a link font whose height is the template's -20 plus `fontDelta` (a larger delta gives a
// smaller text), held within 1..200.
int LinkPixelSize(int fontDelta);

} // namespace qv::welcome
