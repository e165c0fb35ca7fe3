/*
 * Reads JSON text by recursive descent straight into Qt's containers, with one cursor that moves
 * forward over the bytes. document() takes the outer object or array; object() and array() call
 * value() for each member, and value() calls back into them one level deeper, so the call stack
 * mirrors the nesting. Each step returns false on failure and its caller returns at once, which
 * leaves the cursor near the offending byte. parse() turns that state into an error code and a
 * byte offset.
 */
#include "kits/jsonreader.h"

#include "kits/hexdigit.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>

#include <cmath>

namespace nvjson {

// Success has no position, so that case returns early; the other codes share the "what at byte n"
// form. The starting value of what serves a code that has no case here.
QString ParseError::errorString() const
{
    const char *what = "not JSON";
    switch (error) {
    case Error::None: return QStringLiteral("no error");
    case Error::UnterminatedObject: what = "object not closed"; break;
    case Error::MissingNameSeparator: what = "':' missing"; break;
    case Error::UnterminatedArray: what = "array not closed"; break;
    case Error::MissingValueSeparator: what = "',' missing"; break;
    case Error::IllegalValue: what = "not a value"; break;
    case Error::IllegalNumber: what = "not a number"; break;
    case Error::IllegalEscapeSequence: what = "bad escape"; break;
    case Error::IllegalUTF8String: what = "bad UTF-8"; break;
    case Error::UnterminatedString: what = "string not closed"; break;
    case Error::MissingObject: what = "member missing"; break;
    case Error::DeepNesting: what = "nested too deep"; break;
    case Error::GarbageAtEnd: what = "text after the document"; break;
    case Error::DuplicateKey: what = "key repeated"; break;
    }
    return QStringLiteral("%1 at byte %2").arg(QLatin1String(what)).arg(offset);
}

namespace {

// Borrows the text and copies none of it up front, so the buffer must outlive the reader. Serves
// one document: neither the cursor nor the error is ever reset.
class Reader {
public:
    Reader(const char *begin, const char *end) : m_begin(begin), m_p(begin), m_end(end) {}

    // True only if the whole text was one object or array with blanks around it. out may already
    // be filled when this returns false, because text after the document is noticed last.
    bool document(QJsonDocument *out)
    {
        skipSpace();
        // Empty or blank text ends here as IllegalValue, before the cursor is dereferenced.
        if (m_p == m_end)
            return fail(Error::IllegalValue);
        if (*m_p == '{') {
            QJsonObject o;
            if (!object(&o, 0))
                return false;
            out->setObject(o);
        } else if (*m_p == '[') {
            QJsonArray a;
            if (!array(&a, 0))
                return false;
            out->setArray(a);
        } else {
            return fail(Error::IllegalValue);
        }
        skipSpace();
        return m_p == m_end || fail(Error::GarbageAtEnd);
    }

    Error error = Error::None;
    // Measured from the cursor, so a method that wants an error placed earlier must move m_p back
    // before it fails.
    int offset() const { return int(m_p - m_begin); }

private:
    // Returns false in every case so that callers can write "return fail(...)". The first error
    // wins.
    bool fail(Error e)
    {
        if (error == Error::None)
            error = e;
        return false;
    }

    void skipSpace()
    {
        while (m_p < m_end && (*m_p == ' ' || *m_p == '\t' || *m_p == '\n' || *m_p == '\r'))
            ++m_p;
    }


    // Expects blanks to be skipped already. depth is the number of containers around this value; a
    // container checks it against the limit, a scalar ignores it.
    bool value(QJsonValue *out, int depth)
    {
        if (m_p == m_end)
            return fail(Error::IllegalValue);
        switch (*m_p) {
        case '{': {
            QJsonObject o;
            if (!object(&o, depth))
                return false;
            *out = o;
            return true;
        }
        case '[': {
            QJsonArray a;
            if (!array(&a, depth))
                return false;
            *out = a;
            return true;
        }
        case '"': {
            QString s;
            if (!string(&s))
                return false;
            *out = s;
            return true;
        }
        // The comma gives the assignment a bool result, so the line is true exactly when the word
        // matched and out was set.
        case 't': return literal("true", 4) && (*out = QJsonValue(true), true);
        case 'f': return literal("false", 5) && (*out = QJsonValue(false), true);
        case 'n': return literal("null", 4) && (*out = QJsonValue(QJsonValue::Null), true);
        default:
            if (*m_p == '-' || isDigit(*m_p))
                return number(out);
            return fail(Error::IllegalValue);
        }
    }

    // Starts on the opening brace and, on success, leaves the cursor just past the closing one.
    bool object(QJsonObject *out, int depth)
    {
        // Bounds the recursion and with it the stack. The outermost container has depth 0, so 128
        // nested levels pass and the 129th is refused.
        if (depth >= kMaxDepth)
            return fail(Error::DeepNesting);
        ++m_p; // '{'
        skipSpace();
        // An empty object must be settled before the loop, since inside it a '}' where a key
        // belongs is an error.
        if (m_p < m_end && *m_p == '}') {
            ++m_p;
            return true;
        }
        for (bool first = true;; first = false) {
            skipSpace();
            // Kept so that a repeated key is reported where it starts: {"a":1,"a":2} gives offset
            // 7, not the end of the second value.
            const char *keyAt = m_p;
            QString key;
            // A '}' straight after a comma is MissingObject, as at offset 7 of {"a":1,}; anything
            // else that is not a quote counts as an object not closed.
            if (m_p == m_end || *m_p != '"')
                return fail(!first && m_p < m_end && *m_p == '}' ? Error::MissingObject : Error::UnterminatedObject);
            if (!string(&key))
                return false;
            skipSpace();
            if (m_p == m_end || *m_p != ':')
                return fail(Error::MissingNameSeparator);
            ++m_p;
            skipSpace();
            QJsonValue v;
            if (!value(&v, depth + 1))
                return false;
            if (out->contains(key)) {
                m_p = keyAt;
                return fail(Error::DuplicateKey);
            }
            out->insert(key, v);
            skipSpace();
            if (m_p < m_end && *m_p == ',') {
                ++m_p;
                continue;
            }
            if (m_p == m_end || *m_p != '}')
                return fail(Error::UnterminatedObject);
            ++m_p;
            return true;
        }
    }

    // Same contract as object(), and it shares the depth count, so mixed nesting is bounded as
    // well.
    bool array(QJsonArray *out, int depth)
    {
        if (depth >= kMaxDepth)
            return fail(Error::DeepNesting);
        ++m_p; // '['
        skipSpace();
        if (m_p < m_end && *m_p == ']') {
            ++m_p;
            return true;
        }
        for (;;) {
            skipSpace();
            QJsonValue v;
            // A comma must be followed by a value: in [1,] value() meets the ']' and fails with
            // IllegalValue at offset 3.
            if (!value(&v, depth + 1))
                return false;
            out->append(v);
            skipSpace();
            if (m_p == m_end)
                return fail(Error::UnterminatedArray);
            if (*m_p == ',') {
                ++m_p;
                continue;
            }
            if (*m_p != ']')
                return fail(Error::MissingValueSeparator);
            ++m_p;
            return true;
        }
    }

    // Starts on the backslash and appends one UTF-16 unit.
    bool escape(QString *out)
    {
        ++m_p; // '\\'
        if (m_p == m_end)
            return fail(Error::UnterminatedString);
        const char c = *m_p++;
        switch (c) {
        case '"': out->append(QLatin1Char('"')); return true;
        case '\\': out->append(QLatin1Char('\\')); return true;
        case '/': out->append(QLatin1Char('/')); return true;
        case 'b': out->append(QLatin1Char('\b')); return true;
        case 'f': out->append(QLatin1Char('\f')); return true;
        case 'n': out->append(QLatin1Char('\n')); return true;
        case 'r': out->append(QLatin1Char('\r')); return true;
        case 't': out->append(QLatin1Char('\t')); return true;
        case 'u': {
            // Checked before the loop, which then reads m_p[0] to m_p[3] without further bounds
            // tests.
            if (m_end - m_p < 4)
                return fail(Error::IllegalEscapeSequence);
            int unit = 0;
            for (int i = 0; i < 4; ++i) {
                const int d = hexDigitValue(static_cast<unsigned char>(m_p[i]));
                if (d < 0)
                    return fail(Error::IllegalEscapeSequence);
                unit = unit * 16 + d;
            }
            m_p += 4;
            // UTF-16 units as written: a pair of escapes makes one character.
            out->append(QChar(ushort(unit)));
            return true;
        }
        // The letter was already consumed, so the cursor steps back to make the offset point at
        // it.
        default: --m_p; return fail(Error::IllegalEscapeSequence);
        }
    }

    // One UTF-8 sequence of two to four bytes; overlong forms, surrogates and
    // values past U+10FFFF are refused.
    bool utf8(QString *out)
    {
        // Through uchar, since plain char may be signed and the range tests below need values from
        // 0 to 255.
        const uchar lead = uchar(*m_p);
        int length;
        uint cp;
        uint min;
        // Two-byte forms start at C2 because C0 and C1 could only spell values below 0x80. min is
        // the smallest value that needs this length, for the overlong test below.
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2, cp = lead & 0x1F, min = 0x80;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3, cp = lead & 0x0F, min = 0x800;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4, cp = lead & 0x07, min = 0x10000;
        } else {
            return fail(Error::IllegalUTF8String);
        }
        if (m_end - m_p < length)
            return fail(Error::IllegalUTF8String);
        for (int i = 1; i < length; ++i) {
            const uchar c = uchar(m_p[i]);
            if ((c & 0xC0) != 0x80)
                return fail(Error::IllegalUTF8String);
            // Each continuation byte adds six bits: E2 82 AC starts with 2, becomes 2 * 64 + 2 =
            // 130, then 130 * 64 + 44 = 8364, which is U+20AC.
            cp = (cp << 6) | (c & 0x3F);
        }
        if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return fail(Error::IllegalUTF8String);
        // Moved only after every check, so a refused sequence is reported at its lead byte.
        m_p += length;
        // A QChar holds 16 bits, so U+1F600 goes in as the pair D83D, DE00.
        if (cp > 0xFFFF) {
            out->append(QChar(QChar::highSurrogate(cp)));
            out->append(QChar(QChar::lowSurrogate(cp)));
        } else {
            out->append(QChar(ushort(cp)));
        }
        return true;
    }

    // Used for keys and values alike; appends to out, which callers pass in empty.
    bool string(QString *out)
    {
        ++m_p; // '"'
        for (;;) {
            // Plain ASCII runs go in at once.
            const char *run = m_p;
            while (m_p < m_end && uchar(*m_p) >= 0x20 && uchar(*m_p) < 0x80 && *m_p != '"' && *m_p != '\\')
                ++m_p;
            if (m_p > run)
                out->append(QLatin1String(run, int(m_p - run)));
            if (m_p == m_end)
                return fail(Error::UnterminatedString);
            // The run stopped on a quote, a backslash, a control byte or a byte of 0x80 and up;
            // the branches below cover these four.
            const uchar c = uchar(*m_p);
            if (c == '"') {
                ++m_p;
                return true;
            }
            if (c == '\\') {
                if (!escape(out))
                    return false;
            } else if (c < 0x20) {
                // Raw control bytes, tabs and line breaks included, must be written as escapes.
                return fail(Error::IllegalValue);
            } else if (!utf8(out)) {
                return false;
            }
        }
    }

    static bool isDigit(char c) { return c >= '0' && c <= '9'; }

    // Walks the JSON grammar first and converts afterwards, so forms that only the converter might
    // accept, such as a leading '+' or "1.", never reach it.
    bool number(QJsonValue *out)
    {
        const char *start = m_p;
        if (*m_p == '-')
            ++m_p;
        if (m_p == m_end || !isDigit(*m_p))
            return fail(Error::IllegalNumber);
        // A leading zero stands alone: in [01] the number ends after 0, and array() then refuses
        // the 1 as a missing separator.
        if (*m_p == '0') {
            ++m_p;
        } else {
            while (m_p < m_end && isDigit(*m_p))
                ++m_p;
        }
        bool integer = true;
        if (m_p < m_end && *m_p == '.') {
            integer = false;
            ++m_p;
            if (m_p == m_end || !isDigit(*m_p))
                return fail(Error::IllegalNumber);
            while (m_p < m_end && isDigit(*m_p))
                ++m_p;
        }
        if (m_p < m_end && (*m_p == 'e' || *m_p == 'E')) {
            integer = false;
            ++m_p;
            if (m_p < m_end && (*m_p == '+' || *m_p == '-'))
                ++m_p;
            if (m_p == m_end || !isDigit(*m_p))
                return fail(Error::IllegalNumber);
            while (m_p < m_end && isDigit(*m_p))
                ++m_p;
        }
        // Wraps the digits without copying them, so it is valid only while the source text is.
        const QByteArray text = QByteArray::fromRawData(start, int(m_p - start));
        bool ok = false;
        // An integer beyond 64 bits, such as 9223372036854775808, fails this conversion and falls
        // through to the double below.
        if (integer) {
            const qlonglong n = text.toLongLong(&ok);
            if (ok) {
                *out = QJsonValue(qint64(n));
                return true;
            }
        }
        // Locale-independent, unlike strtod once the application has set a locale.
        const double d = text.toDouble(&ok);
        // Well-formed but too large, such as 1e999. The cursor goes back so the offset names the
        // number's first byte.
        if (!ok || !std::isfinite(d)) {
            m_p = start;
            return fail(Error::IllegalNumber);
        }
        *out = QJsonValue(d);
        return true;
    }

    // n must be the length of word; testing it first keeps the comparison inside the text. What
    // follows the word is left for the caller to judge.
    bool literal(const char *word, int n)
    {
        if (m_end - m_p < n || qstrncmp(m_p, word, uint(n)) != 0)
            return fail(Error::IllegalValue);
        m_p += n;
        return true;
    }

    const char *m_begin;
    const char *m_p;
    const char *m_end;
};

} // namespace

// error may be null. When given, it is written on success too, so an old error does not linger in
// it.
QJsonDocument parse(const QByteArray &text, ParseError *error)
{
    Reader reader(text.constData(), text.constData() + text.size());
    QJsonDocument doc;
    const bool ok = reader.document(&doc);
    if (error) {
        error->error = ok ? Error::None : reader.error;
        error->offset = ok ? 0 : reader.offset();
    }
    // Drops what was built before a failure, so no caller sees part of a document.
    return ok ? doc : QJsonDocument();
}

} // namespace nvjson
