#pragma once
// The print data of a bill: what the bill editor hands to its print template. "main" maps the header's
// captions to their texts, "sub" holds one object per printed grid row, its members in the grid's column
// order. Every value is a string. Apart from any widget, so the rules are tested on plain values.
#include <QString>
#include <QStringList>
#include <utility>
#include <vector>

#include "core/json.h"

namespace qv::bill {

// A caption as a key: trimmed, its first full-width colon removed, trimmed again, then a trailing ASCII ":"
// removed and trimmed.
QString LabelKey(const QString& caption);

// `key`, or when the object already has it, `key` with 2, 3, ... appended: a custom field titled like
// another key must not silently replace that key's value.
QString UniqueKey(const qv::Json& object, const QString& key);

struct PrintColumn
{
    int id = 0; // column id (qv::bill::ColumnId)
    QString title; // as the grid's header shows it
};

struct PrintDataInput
{
    // Header captions (raw, as the labels show them) and values (raw, trimmed here), in print order.
    std::vector<std::pair<QString, QString>> header;
    // Every grid column in its visual order, hidden ones included.
    std::vector<PrintColumn> columns;
    // Display texts of the grid rows, top to bottom: rows[r][id].
    std::vector<QStringList> rows;
};

// {"main": {...}, "sub": [...]}. Header keys go through LabelKey; columns with an empty trimmed title are
// left out; a row is printed when its code or name cell is not blank.
qv::Json BuildPrintData(const PrintDataInput& in);

} // namespace qv::bill
