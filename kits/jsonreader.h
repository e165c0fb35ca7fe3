#pragma once
// The one reader for JSON that comes from outside the process (receivers, the
// crash endpoint, local clients).
//
// Qt 5.15's QJsonDocument::fromJson keeps the earlier value of a repeated key
// alive when that value is an array or an object, so a peer that repeats keys
// on every line makes the process grow without bound. This reader builds the
// document itself and refuses a repeated key: it neither leaks nor has to
// choose which of two values to trust. Everything else follows RFC 8259 as Qt
// does: the top level is an object or an array, strings must be valid UTF-8.
// Integers are exact up to 2^53; Qt's containers keep larger ones as the
// nearest double when they are filled from outside the parser.

#include <QByteArray>
#include <QJsonDocument>
#include <QString>

namespace nvjson {

// Nesting deeper than this is refused; no message of ours comes near it.
constexpr int kMaxDepth = 128;

// The codes of QJsonParseError::ParseError where they mean the same, so that
// a logged code reads as it always did; DuplicateKey is this reader's own.
enum class Error {
    None = 0,
    UnterminatedObject = 1,
    MissingNameSeparator = 2,
    UnterminatedArray = 3,
    MissingValueSeparator = 4,
    IllegalValue = 5,
    IllegalNumber = 7,
    IllegalEscapeSequence = 8,
    IllegalUTF8String = 9,
    UnterminatedString = 10,
    MissingObject = 11,
    DeepNesting = 12, // nested deeper than kMaxDepth
    GarbageAtEnd = 14,
    DuplicateKey = 100, // one object names a key twice
};

struct ParseError {
    Error error = Error::None;
    int offset = 0; // byte offset where reading stopped
    QString errorString() const;
};

// The document, or a null one (isNull()) when the text is refused.
QJsonDocument parse(const QByteArray &text, ParseError *error = nullptr);

} // namespace nvjson
