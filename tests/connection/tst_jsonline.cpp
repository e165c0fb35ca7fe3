// The one-line JSON form and the reader that cuts a byte stream into lines.
#include "connection/jsonline.h"

#include <QJsonArray>
#include <QTest>

// Checks toJsonLine, JsonLineReader and jsonValueToInt from tables of input and expected result.
// The reader rows feed a stream as separate pieces to one reader and join what each append
// returns, so both the cutting and the moment a line is released count. A line ends at its line
// feed, but a whole JSON object is handed out without waiting for one. The remaining tests cover
// the length limit, clearing, and the conversion of loosely typed values to int.
class TestJsonLine : public QObject {
    Q_OBJECT
private slots:
    void lineForm_data()
    {
        QTest::addColumn<QJsonObject>("object");
        QTest::addColumn<QByteArray>("line");
        QTest::newRow("heartbeat") << QJsonObject{{"heartbeat", 7}} << QByteArray("{    \"heartbeat\": 7}\n");
        // The object is built with b before a, yet a comes out first: the order of insertion must
        // not reach the wire. Four spaces stand before each key.
        QTest::newRow("keys ascending") << QJsonObject{{"b", 2}, {"a", 1}} << QByteArray("{    \"a\": 1,    \"b\": 2}\n");
        QTest::newRow("text with line feed stays one line")
            << QJsonObject{{"clientName", "a\nb"}} << QByteArray("{    \"clientName\": \"a\\nb\"}\n");
        QTest::newRow("bool and utf-8") << QJsonObject{{"cancelCast", true}, {"n", QString::fromUtf8("Zoë")}}
                                        << QByteArray("{    \"cancelCast\": true,    \"n\": \"Zo\xc3\xab\"}\n");
    }
    void lineForm()
    {
        QFETCH(QJsonObject, object);
        QFETCH(QByteArray, line);
        QCOMPARE(toJsonLine(object), line);
        // Only the closing line feed may be there; a line feed inside a value must stay escaped,
        // or the peer would cut the message in two.
        QCOMPARE(line.count('\n'), 1);
    }

    void reader_data()
    {
        QTest::addColumn<QByteArrayList>("pieces");
        QTest::addColumn<QByteArrayList>("lines");
        QTest::newRow("two lines in one piece")
            << QByteArrayList{"{\"castMode\":2}\n{\"replyHeartbeat\":1}\n"}
            << QByteArrayList{"{\"castMode\":2}", "{\"replyHeartbeat\":1}"};
        QTest::newRow("one line in three pieces") << QByteArrayList{"{\"cast", "Mode\"", ":2}\n"}
                                                  << QByteArrayList{"{\"castMode\":2}"};
        QTest::newRow("piece ends inside the second line")
            << QByteArrayList{"{\"a\":1}\n{\"b\"", ":2}\n"} << QByteArrayList{"{\"a\":1}", "{\"b\":2}"};
        QTest::newRow("no final line feed") << QByteArrayList{"{\"a\":1}"} << QByteArrayList{"{\"a\":1}"};
        // The object is handed out with the first piece, so the line feed that arrives later ends
        // an empty line. Callers must expect such empty entries.
        QTest::newRow("no final line feed, then a line feed")
            << QByteArrayList{"{\"a\":1}", "\n{\"b\":2}\n"} << QByteArrayList{"{\"a\":1}", "", "{\"b\":2}"};
        QTest::newRow("partial object waits") << QByteArrayList{"{\"a\":"} << QByteArrayList{};
        // The length is given because the text holds a zero byte: 7 + 1 + 7 + 1 + 7 + 1 = 24. What
        // follows the zero byte up to the line feed is lost, and the next line is read normally.
        QTest::newRow("zero byte cuts its line")
            << QByteArrayList{QByteArray("{\"a\":1}\0{\"b\":2}\n{\"c\":3}\n", 24)}
            << QByteArrayList{"{\"a\":1}", "{\"c\":3}"};
        QTest::newRow("empty lines kept") << QByteArrayList{"\n\n"} << QByteArrayList{"", ""};
        // The rest without a line feed is scanned, not parsed at every piece:
        // braces inside texts do not count, and only a whole object is taken.
        QTest::newRow("brace inside a text") << QByteArrayList{"{\"a\":\"}", "x\"}"}
                                             << QByteArrayList{"{\"a\":\"}x\"}"};
        QTest::newRow("escaped quote inside a text") << QByteArrayList{"{\"a\":\"\\\"}", "\"}"}
                                                     << QByteArrayList{"{\"a\":\"\\\"}\"}"};
        // After the first piece one brace is still open, so nothing may be released until the
        // second piece closes it.
        QTest::newRow("nested object") << QByteArrayList{"{\"a\":{\"b\":[1]}", "}"}
                                       << QByteArrayList{"{\"a\":{\"b\":[1]}}"};
        QTest::newRow("array waits for its line feed") << QByteArrayList{"[1]", "\n"} << QByteArrayList{"[1]"};
        QTest::newRow("text after the object waits") << QByteArrayList{"{\"a\":1} x", "\n"}
                                                     << QByteArrayList{"{\"a\":1} x"};
        // The braces balance after the first piece, but the text is not valid JSON. It therefore
        // stays pending, and the next object is joined to it until the line feed ends both as one
        // line.
        QTest::newRow("broken object waits") << QByteArrayList{"{\"a\":}", "{\"b\":1}", "\n"}
                                             << QByteArrayList{"{\"a\":}{\"b\":1}"};
        QTest::newRow("white space after the object") << QByteArrayList{"{\"a\":1} ", "\n"}
                                                      << QByteArrayList{"{\"a\":1} ", ""};
        // The reader is limited to 64 bytes: 40 fit, 80 do not. The line is dropped up to its line
        // feed, and reading resumes after it.
        QTest::newRow("over-long line dropped, next kept")
            << QByteArrayList{QByteArray(40, 'x'), QByteArray(40, 'x') + "\n{\"a\":1}\n"}
            << QByteArrayList{"{\"a\":1}"};
    }
    void reader()
    {
        QFETCH(QByteArrayList, pieces);
        QFETCH(QByteArrayList, lines);
        JsonLineReader r(64);
        QByteArrayList got;
        // One reader takes the pieces in turn, since the unfinished rest has to survive from one
        // append to the next.
        for (const QByteArray &p : pieces)
            got += r.append(p);
        QCOMPARE(got, lines);
        QVERIFY(r.pendingBytes() <= 64);
    }

    void overLongCounted()
    {
        JsonLineReader r(16);
        QVERIFY(r.append(QByteArray(100, 'y')).isEmpty());
        QCOMPARE(r.pendingBytes(), 0);
        QCOMPARE(r.droppedLines(), 1);
        // The start of this line was dropped already, so "tail" still belongs to it and is
        // discarded up to the line feed. Only "1" is a new line.
        QCOMPARE(r.append("tail\n1\n"), QByteArrayList{"1"});
    }

    void clearForgetsPartialLine()
    {
        JsonLineReader r;
        r.append("{\"a\":");
        // Without the clear, the old start would be joined to the next piece and give {"a":{"b":2}
        // as the line.
        r.clear();
        QCOMPARE(r.append("{\"b\":2}\n"), QByteArrayList{"{\"b\":2}"});
    }

    void toInt_data()
    {
        QTest::addColumn<QJsonValue>("value");
        QTest::addColumn<int>("expected");
        QTest::newRow("integer") << QJsonValue(2) << 2;
        QTest::newRow("fraction rounds") << QJsonValue(2.6) << 3;
        QTest::newRow("negative") << QJsonValue(-90) << -90;
        QTest::newRow("numeric text") << QJsonValue("360") << 360;
        QTest::newRow("other text") << QJsonValue("abc") << 0;
        QTest::newRow("true") << QJsonValue(true) << 1;
        QTest::newRow("false") << QJsonValue(false) << 0;
        QTest::newRow("array") << QJsonValue(QJsonArray{1}) << 0;
        QTest::newRow("object") << QJsonValue(QJsonObject{{"a", 1}}) << 0;
        // A number outside the range of int gives 0, the same result as unreadable text, an array
        // or an object.
        QTest::newRow("too large") << QJsonValue(1e300) << 0;
    }
    void toInt()
    {
        QFETCH(QJsonValue, value);
        QFETCH(int, expected);
        QCOMPARE(jsonValueToInt(value), expected);
    }
};

QTEST_GUILESS_MAIN(TestJsonLine)
#include "tst_jsonline.moc"
