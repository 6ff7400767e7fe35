// What the parsed tokens of an .xls formula tell about its result. Some writers store the result of a text
// formula as a number (LibreOffice saves a sheet it loaded from .ods that way, every text result as 0); such
// a result cannot be read as the cell's value, so the reader needs to know which formulas give text whatever
// their arguments. The tokens are Reverse Polish: a stack of result kinds is enough.
#include <QVector>

#include "app/spreadsheet_formats.h"

namespace qv::sheetio {

namespace {

enum class Kind { Unknown, Text, Other };

// Built-in functions (by their number in the file format) whose result is always text.
bool IsTextFunction(int f)
{
    switch (f) {
    case 13: // DOLLAR
    case 14: // FIXED
    case 30: // REPT
    case 31: // MID
    case 48: // TEXT
    case 111: // CHAR
    case 112: // LOWER
    case 113: // UPPER
    case 114: // PROPER
    case 115: // LEFT
    case 116: // RIGHT
    case 118: // TRIM
    case 119: // REPLACE
    case 120: // SUBSTITUTE
    case 130: // T
    case 162: // CLEAN
    case 207: // REPLACEB
    case 208: // LEFTB
    case 209: // RIGHTB
    case 210: // MIDB
    case 214: // ASC
    case 215: // DBCS
    case 219: // ADDRESS
    case 336: // CONCATENATE
    case 368: // BAHTTEXT
        return true;
    default:
        return false;
    }
}

// Arguments of a function written with a fixed count (the token does not carry it); -1 when not known here.
int FixedArity(int f)
{
    switch (f) {
    case 10: // NA
    case 19: // PI
    case 34: // TRUE
    case 35: // FALSE
    case 74: // NOW
    case 221: // TODAY
        return 0;
    case 2: // ISNA
    case 3: // ISERROR
    case 15: // SIN
    case 16: // COS
    case 20: // SQRT
    case 24: // ABS
    case 25: // INT
    case 26: // SIGN
    case 32: // LEN
    case 33: // VALUE
    case 38: // NOT
    case 67: // DAY
    case 68: // MONTH
    case 69: // YEAR
    case 111: // CHAR
    case 112: // LOWER
    case 113: // UPPER
    case 114: // PROPER
    case 118: // TRIM
    case 121: // CODE
    case 127: // ISTEXT
    case 128: // ISNUMBER
    case 129: // ISBLANK
    case 130: // T
    case 162: // CLEAN
    case 214: // ASC
    case 215: // DBCS
    case 368: // BAHTTEXT
        return 1;
    case 27: // ROUND
    case 30: // REPT
    case 39: // MOD
    case 48: // TEXT
    case 117: // EXACT
    case 212: // ROUNDUP
    case 213: // ROUNDDOWN
        return 2;
    case 31: // MID
    case 65: // DATE
    case 66: // TIME
    case 210: // MIDB
        return 3;
    case 119: // REPLACE
    case 207: // REPLACEB
        return 4;
    default:
        return -1;
    }
}

// Bytes after the token id of a name, reference or area token.
qint64 ReferenceSize(quint8 base)
{
    switch (base) {
    case 0x25: // area, deleted area, relative area
    case 0x2B:
    case 0x2D:
        return 8;
    case 0x39: // external name, 3-D reference, deleted 3-D reference
    case 0x3A:
    case 0x3C:
        return 6;
    case 0x3B: // 3-D area, deleted 3-D area
    case 0x3D:
        return 10;
    default: // name, reference, deleted reference, relative reference
        return 4;
    }
}

// The stack of result kinds. Once a function of unknown arity was met the depth is no longer known: only
// tokens whose kind does not depend on their arguments still count.
class KindStack
{
public:
    void push(Kind k) { m_items.push_back(k); }
    // The arguments of an operator or function, first argument first.
    QVector<Kind> pop(int n)
    {
        QVector<Kind> args;
        if (n > m_items.size()) {
            m_lost = true;
            m_items.clear();
            return QVector<Kind>(n, Kind::Unknown);
        }
        args = m_items.mid(m_items.size() - n);
        m_items.resize(m_items.size() - n);
        return args;
    }
    void lose() { m_lost = true; }
    bool lost() const { return m_lost; }
    Kind top() const { return m_items.isEmpty() ? Kind::Unknown : m_items.last(); }

private:
    QVector<Kind> m_items;
    bool m_lost = false;
};

// IF and CHOOSE give one of their value arguments: text when each of them is text.
Kind ChoiceKind(const KindStack& stack, const QVector<Kind>& values)
{
    if (stack.lost() || values.isEmpty())
        return Kind::Unknown;
    for (Kind k : values)
        if (k != Kind::Text)
            return Kind::Unknown;
    return Kind::Text;
}

Kind FunctionKind(int f, const QVector<Kind>& args, const KindStack& stack)
{
    if (IsTextFunction(f))
        return Kind::Text;
    if (f == 1 && args.size() == 3) // IF(test, then, else)
        return ChoiceKind(stack, args.mid(1));
    if (f == 100 && args.size() >= 2) // CHOOSE(index, value...)
        return ChoiceKind(stack, args.mid(1));
    return Kind::Unknown;
}

} // namespace

bool BiffFormulaGivesText(const QByteArray& t)
{
    KindStack stack;
    qint64 i = 0;
    const qint64 n = t.size();
    auto has = [&](qint64 bytes) { return i + bytes <= n; };
    while (i < n) {
        const quint8 ptg = quint8(t[i++]);
        const quint8 base = ptg < 0x20 ? ptg : quint8((ptg & 0x1F) | 0x20);
        qint64 size = 0;
        switch (base) {
        case 0x03: // + - * / ^
        case 0x04:
        case 0x05:
        case 0x06:
        case 0x07:
        case 0x09: // < <= = >= > <>
        case 0x0A:
        case 0x0B:
        case 0x0C:
        case 0x0D:
        case 0x0E:
            stack.pop(2);
            stack.push(Kind::Other);
            break;
        case 0x08: // &
            stack.pop(2);
            stack.push(Kind::Text);
            break;
        case 0x0F: // intersection, union, range
        case 0x10:
        case 0x11:
            stack.pop(2);
            stack.push(Kind::Unknown);
            break;
        case 0x12: // unary plus and parentheses leave the value as it is
        case 0x15:
            break;
        case 0x13: // unary minus, percent
        case 0x14:
            stack.pop(1);
            stack.push(Kind::Other);
            break;
        case 0x16: // missing argument
            stack.push(Kind::Unknown);
            break;
        case 0x17: { // string constant
            if (!has(2))
                return false;
            const int chars = quint8(t[i]);
            size = 2 + qint64(chars) * ((quint8(t[i + 1]) & 0x01) ? 2 : 1);
            stack.push(Kind::Text);
            break;
        }
        case 0x19: { // attribute: spaces, jumps of IF and CHOOSE, or a SUM of one argument
            if (!has(3))
                return false;
            const quint8 flags = quint8(t[i]);
            size = 3;
            if (flags & 0x04)
                size += 2 * (qint64(Get16(t, i + 1)) + 1);
            if (flags & 0x10) {
                stack.pop(1);
                stack.push(Kind::Other);
            }
            break;
        }
        case 0x1C: // error, boolean, integer, number
            size = 1;
            stack.push(Kind::Unknown);
            break;
        case 0x1D:
            size = 1;
            stack.push(Kind::Other);
            break;
        case 0x1E:
            size = 2;
            stack.push(Kind::Other);
            break;
        case 0x1F:
            size = 8;
            stack.push(Kind::Other);
            break;
        case 0x20: // array constant
            size = 7;
            stack.push(Kind::Unknown);
            break;
        case 0x21: { // function with a fixed count of arguments
            if (!has(2))
                return false;
            const int f = Get16(t, i);
            size = 2;
            const int arity = FixedArity(f);
            if (arity < 0)
                stack.lose();
            const QVector<Kind> args = stack.pop(std::max(arity, 0));
            stack.push(FunctionKind(f, args, stack));
            break;
        }
        case 0x22: { // function with its count of arguments
            if (!has(3))
                return false;
            const int count = quint8(t[i]) & 0x7F;
            const int f = Get16(t, i + 1) & 0x7FFF;
            size = 3;
            const QVector<Kind> args = stack.pop(count);
            stack.push(FunctionKind(f, args, stack));
            break;
        }
        case 0x23: // names, references and areas (plain, relative, 3-D, deleted): any value
        case 0x24:
        case 0x25:
        case 0x2A:
        case 0x2B:
        case 0x2C:
        case 0x2D:
        case 0x39:
        case 0x3A:
        case 0x3B:
        case 0x3C:
        case 0x3D:
            size = ReferenceSize(base);
            stack.push(Kind::Unknown);
            break;
        case 0x26: // a sub-expression follows; its own tokens give its value
        case 0x27:
        case 0x28:
            size = 6;
            break;
        case 0x29:
            size = 2;
            break;
        default: // shared and table references, extended tokens and anything unknown: no verdict
            return false;
        }
        if (!has(size))
            return false;
        i += size;
    }
    return stack.top() == Kind::Text;
}

std::optional<std::pair<int, int>> BiffFormulaBase(const QByteArray& tokens)
{
    if (tokens.size() < 5 || quint8(tokens[0]) != 0x01)
        return std::nullopt;
    return std::make_pair(int(Get16(tokens, 1)), int(Get16(tokens, 3)));
}

} // namespace qv::sheetio
