// The JSON reader for peer input: the documents Qt's own parser reads come out
// the same, repeated keys and broken text are refused, and a long run of
// repeated-key documents leaves the heap where it was.
#include "kits/jsonreader.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QtTest>

#include <malloc.h>

// Runs the reader over tables of documents and checks both what it accepts and how it refuses. For
// accepted text, Qt's own parser is the yardstick; for refused text, each row names the expected
// error code and the byte offset where it must be reported. Qt Test calls a slot once for each row
// that the slot's _data twin adds, and the column names and types there must match the QFETCH
// lines. A last test measures the heap around many refused documents. The tests keep no state
// between them, so they can run singly or in another order.
class TestJsonReader : public QObject {
    Q_OBJECT
private slots:
    void sameAsQt_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("empty object") << QByteArray("{}");
        QTest::newRow("empty array, spaces") << QByteArray(" \t\r\n[ ]\n");
        QTest::newRow("session line") << QByteArray("{    \"castMode\": 2,    \"deviceName\": \"Room 5\"}");
        QTest::newRow("nested") << QByteArray("{\"ports\":{\"51030\":41000,\"51040\":\"41001\"},\"hasChanged\":true}");
        QTest::newRow("literals") << QByteArray("[true,false,null]");
        // The long integers sit at the edges: 9007199254740993 is 2^53 + 1, which no double can
        // hold, the next two are the limits of a signed 64-bit integer, and the 30-digit one fits
        // no 64-bit type.
        QTest::newRow("numbers") << QByteArray("[0,-0,12,-7,1.5,-2.25e3,1E2,9007199254740993,"
                                               "9223372036854775807,-9223372036854775808,"
                                               "123456789012345678901234567890,0.1e-5]");
        QTest::newRow("escapes") << QByteArray("{\"a\":\"q\\\"b\\\\s\\/f\\b\\f\\n\\r\\t\\u00e9\\u4e2d\"}");
        // The two halves must be joined into one character: 0x10000 + 0x3d * 0x400 + 0x200 =
        // U+1F600, the same character that the next row spells as four raw bytes.
        QTest::newRow("surrogate pair escape") << QByteArray("[\"\\ud83d\\ude00\"]");
        QTest::newRow("raw UTF-8") << QByteArray("{\"name\":\"Sal\xc3\xa3o \xe4\xb8\xad \xf0\x9f\x98\x80\"}");
        QTest::newRow("keys differing in case") << QByteArray("{\"a\":1,\"A\":2}");
        // Keys are compared within one object only, so equal names in sibling objects are no
        // repetition.
        QTest::newRow("same key in two objects") << QByteArray("[{\"a\":1},{\"a\":2}]");
        // The deepest nesting still accepted; the "too deep" row of refused_data() adds one level
        // and must fail.
        QTest::newRow("deep but allowed") << QByteArray(nvjson::kMaxDepth, '[') + QByteArray(nvjson::kMaxDepth, ']');
    }
    void sameAsQt()
    {
        QFETCH(QByteArray, text);
        nvjson::ParseError error;
        const QJsonDocument ours = nvjson::parse(text, &error);
        QCOMPARE(error.error, nvjson::Error::None);
        QJsonParseError qtError;
        const QJsonDocument qt = QJsonDocument::fromJson(text, &qtError);
        // Guards the table itself: a row that Qt refuses would leave nothing to compare with.
        QCOMPARE(qtError.error, QJsonParseError::NoError);
        QVERIFY(!ours.isNull());
        // Filled through the public interface, as ours is (integers past 2^53 become doubles).
        const QJsonDocument qtFilled = QJsonDocument::fromVariant(qt.toVariant());
        QCOMPARE(ours, qtFilled);
        // The written text is compared too, so a value that compares equal but prints differently
        // still fails.
        QCOMPARE(ours.toJson(QJsonDocument::Compact), qtFilled.toJson(QJsonDocument::Compact));
    }

    void integersStayIntegers()
    {
        // 2^53 and its negative must survive exactly, while 2.0 and 1e2 must print as 2 and 100,
        // without fraction or exponent. The last element is checked as a double, where it rounds
        // to 2^63.
        const QJsonArray a = nvjson::parse("[9007199254740992,-9007199254740992,2,2.0,1e2,9223372036854775807]").array();
        QCOMPARE(a.at(0).toVariant().toLongLong(), Q_INT64_C(9007199254740992));
        QCOMPARE(a.at(1).toVariant().toLongLong(), -Q_INT64_C(9007199254740992));
        QCOMPARE(a.at(2).toVariant().toString(), QStringLiteral("2"));
        QCOMPARE(a.at(3).toVariant().toString(), QStringLiteral("2"));
        QCOMPARE(a.at(4).toVariant().toString(), QStringLiteral("100"));
        QCOMPARE(a.at(5).toDouble(), 9223372036854775807.0);
    }

    void refused_data()
    {
        using E = nvjson::Error;
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("error");
        QTest::addColumn<int>("offset");
        // The error goes in as int to match its column and the int that refused() fetches.
        auto row = [](const char *name, const QByteArray &text, E error, int offset) {
            QTest::newRow(name) << text << int(error) << offset;
        };
        // The offset is that of the second key's opening quote: the brace, key, colon, array and
        // comma take bytes 0 to 12, so the repeated key starts at 13.
        row("repeated key, array first", "{\"a\":[1,2,3],\"a\":1}", E::DuplicateKey, 13);
        row("repeated key, object first", "{\"a\":{\"b\":1},\"a\":{}}", E::DuplicateKey, 13);
        row("repeated key written apart", "{\"a\":1,\"\\u0061\":2}", E::DuplicateKey, 7);
        row("repeated key deep inside", "[{\"x\":{\"k\":1,\"k\":1}}]", E::DuplicateKey, 13);
        row("empty", "", E::IllegalValue, 0);
        row("spaces only", "  \n", E::IllegalValue, 3);
        row("a plain value", "42", E::IllegalValue, 0);
        row("a plain string", "\"text\"", E::IllegalValue, 0);
        // When the text simply ends, the offset equals its length, here 11 bytes.
        row("cut short", "{\"name\":\"Ro", E::UnterminatedString, 11);
        row("object not closed", "{\"a\":1", E::UnterminatedObject, 6);
        row("array not closed", "[1", E::UnterminatedArray, 2);
        row("missing value", "{\"a\":}", E::IllegalValue, 5);
        row("missing colon", "{\"a\" 1}", E::MissingNameSeparator, 5);
        row("missing comma", "[1 2]", E::MissingValueSeparator, 3);
        row("trailing comma in an array", "[1,]", E::IllegalValue, 3);
        row("trailing comma in an object", "{\"a\":1,}", E::MissingObject, 7);
        row("two documents", "{}{}", E::GarbageAtEnd, 2);
        row("text after", "{\"a\":1} x", E::GarbageAtEnd, 8);
        // The length is given because a plain literal would be cut at its first zero byte and the
        // row would test a valid document.
        row("zero byte after", QByteArray("{}\0", 3), E::GarbageAtEnd, 2);
        row("key not a string", "{a:1}", E::UnterminatedObject, 1);
        row("single quotes", "{'a':1}", E::UnterminatedObject, 1);
        // The 0 is a complete number, so the 1 after it stands where a comma or bracket is due.
        row("leading zero", "[01]", E::MissingValueSeparator, 2);
        row("bare fraction", "[.5]", E::IllegalValue, 1);
        row("dot without digits", "[1.]", E::IllegalNumber, 3);
        row("exponent without digits", "[1e]", E::IllegalNumber, 3);
        // The fault lies in the whole value, beyond the range of a double, so the offset is the
        // number's first byte and not the place where reading stopped.
        row("number too large", "[1e400]", E::IllegalNumber, 1);
        row("plus sign", "[+1]", E::IllegalValue, 1);
        row("NaN", "[NaN]", E::IllegalValue, 1);
        row("bad literal", "[tru]", E::IllegalValue, 1);
        row("control character in a string", "[\"a\tb\"]", E::IllegalValue, 3);
        row("line feed in a string", "[\"a\nb\"]", E::IllegalValue, 3);
        row("zero byte in a string", QByteArray("[\"a\0b\"]", 7), E::IllegalValue, 3);
        // For a bad escape the offset is the character after the backslash; in the next row it is
        // the first hex digit.
        row("unknown escape", "[\"\\x41\"]", E::IllegalEscapeSequence, 3);
        row("short unicode escape", "[\"\\u12\"]", E::IllegalEscapeSequence, 4);
        // 0xc0 0xaf would decode to 0x2f, a slash, in two bytes instead of one. Offsets of the
        // UTF-8 rows point at the first byte of the bad sequence.
        row("overlong UTF-8", "[\"\xc0\xaf\"]", E::IllegalUTF8String, 2);
        row("UTF-8 surrogate", "[\"\xed\xa0\x80\"]", E::IllegalUTF8String, 2);
        row("UTF-8 past U+10FFFF", "[\"\xf4\x90\x80\x80\"]", E::IllegalUTF8String, 2);
        row("lone continuation byte", "[\"\x80\"]", E::IllegalUTF8String, 2);
        // The text ends inside both a character and a string; the broken character is the error
        // that counts.
        row("cut UTF-8", "[\"\xe4\xb8", E::IllegalUTF8String, 2);
        row("too deep", QByteArray(nvjson::kMaxDepth + 1, '[') + QByteArray(nvjson::kMaxDepth + 1, ']'),
            E::DeepNesting, nvjson::kMaxDepth);
        // Each level takes five bytes, so the first one over the limit opens at 5 * kMaxDepth.
        // Nothing is ever closed, so the depth must be noticed before the end of the text is
        // reached.
        row("too deep, objects", QByteArray("{\"a\":").repeated(nvjson::kMaxDepth + 1), E::DeepNesting,
            5 * nvjson::kMaxDepth);
    }
    void refused()
    {
        QFETCH(QByteArray, text);
        QFETCH(int, error);
        QFETCH(int, offset);
        nvjson::ParseError e;
        const QJsonDocument doc = nvjson::parse(text, &e);
        QVERIFY(doc.isNull());
        QCOMPARE(int(e.error), error);
        QCOMPARE(e.offset, offset);
        QVERIFY(e.errorString().contains(QString::number(offset)));
    }

    // What a receiver flooding repeated keys does to the heap: nothing lasting.
    void repeatedKeysLeaveNothingBehind()
    {
        // The first value is a long array that has been read in full before the second key shows
        // the repetition, so a refusal has plenty to give back.
        QByteArray line = "{\"a\":[";
        for (int i = 0; i < 200; ++i)
            line += QByteArray::number(i) + ',';
        line += "0],\"a\":{\"b\":[1,2,3]},\"a\":1}";
        auto inUse = [] { return mallinfo2().uordblks; };
        // A first round lets one-time allocations happen before the baseline is taken.
        for (int i = 0; i < 100; ++i)
            QVERIFY(nvjson::parse(line).isNull());
        const size_t before = inUse();
        for (int i = 0; i < 20000; ++i)
            QVERIFY(nvjson::parse(line).isNull());
        // The allowed growth of 262144 bytes over 20000 documents is about 13 bytes each, which
        // leaves room for allocator noise but not for a lost array.
        const size_t after = inUse();
        // 20000 lines of 1 KB: a leak of even one value each would be megabytes.
        QVERIFY2(after < before + 256 * 1024, qPrintable(QStringLiteral("%1 -> %2 bytes").arg(before).arg(after)));
    }
};

QTEST_APPLESS_MAIN(TestJsonReader)
#include "tst_jsonreader.moc"
