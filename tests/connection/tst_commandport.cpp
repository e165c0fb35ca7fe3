// The text command format of port 8121 and the readers of its replies.
#include "connection/ConnectServerHelper.h"
#include "connection/commandport.h"
#include "connection/pincode.h"

#include <QTest>

using namespace commandport;

// Most slots feed fixed input to the builders and parsers and compare exact bytes or values, so no
// receiver is needed; noNameLookup alone calls ask and tell. A slot whose name ends in _data fills
// the table for the slot of the same name, which then runs once for each row.
class TestCommandPort : public QObject {
    Q_OBJECT
private slots:
    void requests()
    {
        QCOMPARE(checkPasswordRequest(QStringLiteral("123456")), QByteArray("CHECKPASSWORD\r\n123456\r\n\r\n"));
        QCOMPARE(passwordConfigRequest(), QByteArray("GETPASSWORDCONFIG\r\nvimbly\r\n\r\n"));
        QCOMPARE(serverInfoRequest(), QByteArray("getServerInfo\r\n1\r\n\r\n"));
        // The blank after the command word is part of the message; listenedPortRequestUnspaced
        // builds the form without it.
        QCOMPARE(listenedPortRequest(), QByteArray("getListenedPort \r\n1\r\n\r\n"));
        // With no arguments the command line is followed directly by the empty line that closes
        // the request.
        QCOMPARE(request(QStringLiteral("CMD"), {}), QByteArray("CMD\r\n\r\n"));
    }

    // Every message the client sends on the port, exactly as it leaves.
    void everyMessage_data()
    {
        QTest::addColumn<QByteArray>("built");
        QTest::addColumn<QByteArray>("wire");
        // One character on each side of the Latin-1 limit: U+00EB fits in the single byte 0xEB,
        // while U+65E5 has no Latin-1 byte and is sent as "?".
        const QString nonLatin = QStringLiteral("Zo") + QChar(0xeb) + QChar(0x65e5);
        QTest::newRow("check password") << checkPasswordRequest(QStringLiteral("OGQFTSXQ"))
                                        << QByteArray("CHECKPASSWORD\r\nOGQFTSXQ\r\n\r\n");
        // The expected bytes are computed, not written out, because they depend on the locale of
        // the machine that runs the test.
        QTest::newRow("check password, locale") << checkPasswordRequest(nonLatin, Encoding::Locale)
                                                << "CHECKPASSWORD\r\n" + nonLatin.toLocal8Bit() + "\r\n\r\n";
        // Line breaks are dropped in the locale encoding too: CLEAR ends up joined to "ab" instead
        // of starting a line of its own.
        QTest::newRow("check password, locale, one line")
            << checkPasswordRequest(QStringLiteral("ab\r\n\r\nCLEAR"), Encoding::Locale)
            << QByteArray("CHECKPASSWORD\r\nabCLEAR\r\n\r\n");
        QTest::newRow("password config") << passwordConfigRequest() << QByteArray("GETPASSWORDCONFIG\r\nvimbly\r\n\r\n");
        QTest::newRow("server info") << serverInfoRequest() << QByteArray("getServerInfo\r\n1\r\n\r\n");
        QTest::newRow("port list, spaced") << listenedPortRequest() << QByteArray("getListenedPort \r\n1\r\n\r\n");
        QTest::newRow("port list, unspaced") << listenedPortRequestUnspaced()
                                             << QByteArray("getListenedPort\r\n1\r\n\r\n");
        // Shares its command word with the password check but stops after the argument's line end.
        // The closing empty line is absent here, so the two builders can't replace each other.
        QTest::newRow("keep-alive") << keepAliveRequest(QStringLiteral("Office PC"))
                                    << QByteArray("CHECKPASSWORD\r\nOffice PC\r\n");
        QTest::newRow("keep-alive, outside Latin-1") << keepAliveRequest(nonLatin)
                                                     << (QByteArray("CHECKPASSWORD\r\nZo") + char(0xeb) + "?\r\n");
        QTest::newRow("keep-alive, one line") << keepAliveRequest(QStringLiteral("PC\r\n\r\nx"))
                                              << QByteArray("CHECKPASSWORD\r\nPCx\r\n");
        // Plain JSON with no line end at all, unlike the commands around it.
        QTest::newRow("stop running") << stopRunningMessage() << QByteArray("{\"stopRunning\":\"N\"}");
        QTest::newRow("key") << keyEventCommand(66) << QByteArray("KEYEVENT\r\n66\r\n\r\n");
        // Same KEYEVENT word as the row above, yet this form has no closing empty line.
        QTest::newRow("menu key") << menuKeyCommand(3) << QByteArray("KEYEVENT\r\n3\r\n");
        QTest::newRow("touch press") << touchCommand(0, {640, 360}) << QByteArray("MIRRORTOUCHEVENT\r\n0\r\n{640,360}\r\n");
        // Coordinates go out as given: a negative x or a y beyond the picture is neither clamped
        // nor dropped.
        QTest::newRow("touch move off the frame") << touchCommand(2, {-5, 800})
                                                  << QByteArray("MIRRORTOUCHEVENT\r\n2\r\n{-5,800}\r\n");
        // Two commands in one message. The first is closed by an empty line, the second by a
        // single line end. The spelling of both words is what goes on the wire, so correcting it
        // would change the message.
        QTest::newRow("long press") << longPressCommand({1, 2})
                                    << QByteArray("SWICHEVENT\r\n1\r\n\r\nTOUCHLOGNPRESS\r\n{1,2}\r\n");
        // Action, x and y share one line, separated by blanks, where the touch command puts the
        // point on its own line in braces.
        QTest::newRow("paint release") << paintCommand(1, {10, 20}) << QByteArray("PAINT_MSG\r\n1 10 20\r\n\r\n");
        // The first argument is written as a signed decimal, so a negative value keeps its minus
        // sign.
        QTest::newRow("pen style") << penStyleCommand(-65536, 5) << QByteArray("PEN_STYLE\r\n-65536\r\n5\r\n\r\n");
        QTest::newRow("draw on") << drawStateCommand(true) << QByteArray("DRAW\r\n1\r\n\r\n");
        QTest::newRow("draw off") << drawStateCommand(false) << QByteArray("DRAW\r\n0\r\n\r\n");
        QTest::newRow("clear") << clearDrawCommand() << QByteArray("CLEAR\r\ntrue\r\n\r\n");
        // The number before the text counts UTF-16 units, not bytes: this word has 5 units but
        // takes 6 bytes in UTF-8. Text is sent as UTF-8 here, not as Latin-1.
        QTest::newRow("text") << inputContentCommand(QStringLiteral("h") + QChar(0xe9) + QStringLiteral("llo"))
                              << QByteArray("CONTENT\r\n1\r\n5 h\xc3\xa9llo\r\n\r\n");
        // One visible character, four UTF-8 bytes, and a count of 2 because it is a surrogate pair
        // in a QString.
        QTest::newRow("text, two UTF-16 units") << inputContentCommand(QString::fromUtf8("\xf0\x9f\x98\x80"))
                                                << QByteArray("CONTENT\r\n1\r\n2 \xf0\x9f\x98\x80\r\n\r\n");
        // The count is taken after the line breaks are removed: 8 characters lose one CR and two
        // LFs, which leaves the 5 of "aDRAW".
        QTest::newRow("text, one line") << inputContentCommand(QStringLiteral("a\r\nDRAW\n"))
                                        << QByteArray("CONTENT\r\n1\r\n5 aDRAW\r\n\r\n");
        QTest::newRow("preview start") << tvMirrorStartCommand() << QByteArray("TVMirrorStart\r\n0\r\n");
        QTest::newRow("preview stop") << tvMirrorStopCommand() << QByteArray("TVMirrorStop\r\n0\r\n");
        QTest::newRow("address for a constructor") << addressBytes(QStringLiteral("192.0.2.2")) << QByteArray("192.0.2.2");
    }
    void everyMessage()
    {
        QFETCH(QByteArray, built);
        QFETCH(QByteArray, wire);
        QCOMPARE(built, wire);
    }

    void addressRoundTrip()
    {
        const QString ip = QStringLiteral("192.0.2.2");
        // The temporary byte array lives until the end of this full expression, so the pointer
        // from constData() is still valid during the call. Keeping that pointer for a later
        // statement would leave it dangling.
        QCOMPARE(addressFromBytes(addressBytes(ip).constData()), ip);
        // A null pointer is accepted and gives an empty string.
        QCOMPARE(addressFromBytes(nullptr), QString());
    }

    // A name is never looked up: only a numeric IPv4 address is connected to.
    void noNameLookup()
    {
        // Covers a name that a resolver would know, an address with a stray letter, no text at
        // all, and a numeric address that is IPv6.
        for (const QString &address : {QStringLiteral("localhost"), QStringLiteral("192.168.1.5x"), QString(),
                                       QStringLiteral("::1")}) {
            Question q;
            q.address = address;
            q.request = serverInfoRequest();
            q.connectTimeoutMs = 1000;
            q.replyTimeoutMs = 1000;
            QVERIFY2(!ask(q).connected, qPrintable(address));
            QVERIFY(!tell(address, stopRunningMessage(), 1000, 1000));
        }
    }

    void extraInfo_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<bool>("tooLong");
        QTest::addColumn<QString>("info");
        // Parsing the JSON turns the escaped quotes into plain ones, and these are then removed:
        // room "5" becomes room 5.
        QTest::newRow("text") << QByteArray("{\"name\":\"A\",\"extraInfo\":\"room \\\"5\\\"\"}") << false << "room 5";
        // A number is accepted and turned into its text.
        QTest::newRow("number") << QByteArray("{\"extraInfo\":7}") << false << "7";
        QTest::newRow("absent") << QByteArray("{\"name\":\"A\"}") << false << "";
        QTest::newRow("not json") << QByteArray("extraInfo") << false << "";
        // The JSON is valid, but a reply marked too long is not read, whatever its bytes hold.
        QTest::newRow("refused") << QByteArray("{\"extraInfo\":\"x\"}") << true << "";
    }
    void extraInfo()
    {
        QFETCH(QByteArray, reply);
        QFETCH(bool, tooLong);
        QFETCH(QString, info);
        Reply r;
        r.bytes = reply;
        r.tooLong = tooLong;
        QCOMPARE(parseExtraInfo(r), info);
    }

    // A line break or zero byte in an argument cannot start a command of its own.
    void argumentsStayOneLine_data()
    {
        QTest::addColumn<QString>("argument");
        QTest::addColumn<QByteArray>("sent");
        // Sent unchanged, this argument would close its own request and begin a port list request.
        // Without its CRs and LFs it stays a single odd password.
        QTest::newRow("CR LF injection") << "x\r\n\r\ngetListenedPort \r\n1" << QByteArray("xgetListenedPort 1");
        QTest::newRow("lone LF") << "a\nb" << QByteArray("ab");
        // The explicit length 3 is needed: without it the string would end at the zero byte and
        // the row would test only "a".
        QTest::newRow("NUL") << QString::fromLatin1("a\0b", 3) << QByteArray("ab");
        QTest::newRow("outside Latin-1") << (QStringLiteral("Zo") + QChar(0xeb) + QChar(0x65e5))
                                         << (QByteArray("Zo") + char(0xeb) + '?');
    }
    void argumentsStayOneLine()
    {
        QFETCH(QString, argument);
        QFETCH(QByteArray, sent);
        QCOMPARE(checkPasswordRequest(argument), "CHECKPASSWORD\r\n" + sent + "\r\n\r\n");
    }

    // The check only looks for CR, LF and the zero byte, so an empty string passes.
    void lineSafety()
    {
        QVERIFY(isLineSafe(QStringLiteral("Office PC")));
        QVERIFY(isLineSafe(QString()));
        QVERIFY(!isLineSafe(QStringLiteral("a\rb")));
        QVERIFY(!isLineSafe(QStringLiteral("a\nb")));
        QVERIFY(!isLineSafe(QString::fromLatin1("a\0", 2)));
    }

    // When the bytes received so far make a whole reply.
    void completeness_data()
    {
        // The enum travels as an int, so the table needs no registered type for it; the test casts
        // it back.
        QTest::addColumn<int>("kind");
        QTest::addColumn<QByteArray>("keyword");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("complete");
        const int kw = int(ReplyKind::Keyword), js = int(ReplyKind::Json);
        QTest::newRow("keyword: nothing") << kw << QByteArray("success") << QByteArray() << false;
        QTest::newRow("keyword: half the word") << kw << QByteArray("success") << QByteArray("succ") << false;
        // The awaited word completes the reply by itself, with no line end after it.
        QTest::newRow("keyword: the word") << kw << QByteArray("success") << QByteArray("success") << true;
        QTest::newRow("keyword: other text ended") << kw << QByteArray("success") << QByteArray("fail\r\n\r\n") << true;
        QTest::newRow("keyword: other text, LF only") << kw << QByteArray("success") << QByteArray("fail\n\n") << true;
        // One line end is not enough for other text; it takes an empty line, as in the two rows
        // above.
        QTest::newRow("keyword: other text open") << kw << QByteArray("success") << QByteArray("fail\r\n") << false;
        QTest::newRow("keyword: zero byte") << kw << QByteArray("success") << QByteArray("f\0", 2) << true;
        QTest::newRow("json: nothing") << js << QByteArray() << QByteArray() << false;
        QTest::newRow("json: blanks") << js << QByteArray() << QByteArray(" \r\n") << false;
        QTest::newRow("json: half object") << js << QByteArray() << QByteArray("{\"name\":\"Ro") << false;
        // The only closing brace is inside a string that belongs to an open object, so looking for
        // a brace would end the reply too early.
        QTest::newRow("json: brace inside a string") << js << QByteArray() << QByteArray("{\"name\":\"}\"") << false;
        QTest::newRow("json: object") << js << QByteArray() << QByteArray("{\"name\":\"R\"}") << true;
        QTest::newRow("json: object and empty line") << js << QByteArray() << QByteArray("{\"a\":1}\r\n\r\n") << true;
        QTest::newRow("json: array") << js << QByteArray() << QByteArray("[1,2]") << true;
        // Once a reply has opened an object, an empty line does not end it; it has to parse. Plain
        // text, two rows below, does end there.
        QTest::newRow("json: unparsed with empty line") << js << QByteArray() << QByteArray("{\"a\":\r\n\r\n") << false;
        QTest::newRow("json: plain text ended") << js << QByteArray() << QByteArray("error\r\n\r\n") << true;
        QTest::newRow("json: plain text open") << js << QByteArray() << QByteArray("error") << false;
        // A zero byte ends the reply even in the middle of an object.
        QTest::newRow("json: zero byte") << js << QByteArray() << QByteArray("{\"a\0", 4) << true;
    }
    void completeness()
    {
        QFETCH(int, kind);
        QFETCH(QByteArray, keyword);
        QFETCH(QByteArray, bytes);
        QFETCH(bool, complete);
        QCOMPARE(isReplyComplete(bytes, ReplyKind(kind), keyword), complete);
    }

    // What a silence after the first bytes may end.
    void quietEnds_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("ends");
        const int kw = int(ReplyKind::Keyword), js = int(ReplyKind::Json);
        QTest::newRow("keyword: nothing yet") << kw << QByteArray() << false;
        // Blanks don't count as the start of an answer, so the silence after them ends nothing.
        QTest::newRow("keyword: blanks only") << kw << QByteArray("\r\n") << false;
        QTest::newRow("keyword: fail alone") << kw << QByteArray("fail") << true;
        // isReplyComplete refuses these same bytes; a silence is what settles a reply that has
        // neither the whole word nor an empty line.
        QTest::newRow("keyword: half a word") << kw << QByteArray("succ") << true;
        QTest::newRow("json: nothing yet") << js << QByteArray() << false;
        QTest::newRow("json: plain none") << js << QByteArray("none") << true;
        // An object or array still open is waited for through a pause, since the rest may come in
        // a later segment.
        QTest::newRow("json: open object") << js << QByteArray("{\"name\":\"Ro") << false;
        // The leading blank is skipped before the first character decides between JSON and plain
        // text.
        QTest::newRow("json: open array") << js << QByteArray(" [1,") << false;
    }
    void quietEnds()
    {
        QFETCH(int, kind);
        QFETCH(QByteArray, bytes);
        QFETCH(bool, ends);
        QCOMPARE(endsOnQuiet(bytes, ReplyKind(kind)), ends);
    }

    void textEndsAtZeroByte()
    {
        QCOMPARE(replyText(QByteArray("abc\0def", 7)), QStringLiteral("abc"));
        // The bytes C3 AB are read as UTF-8 and give the single character U+00EB.
        QCOMPARE(replyText(QByteArray("Zo") + char(0xc3) + char(0xab)), QStringLiteral("Zo") + QChar(0xeb));
        Reply r;
        // Two bytes were received, but the text stops at the leading zero, so the reply counts as
        // empty.
        r.bytes = QByteArray("\0x", 2);
        QVERIFY(r.isEmpty());
        r.bytes = "password";
        QVERIFY(r.contains(QStringLiteral("password")));
        // A reply marked too long is not empty, as something did arrive, but its content no longer
        // matches even though the bytes still hold the word.
        r.tooLong = true;
        QVERIFY(!r.isEmpty());
        QVERIFY(!r.contains(QStringLiteral("password")));
    }

    void serverInfo_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<bool>("usable");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("feature");
        QTest::newRow("plain") << QByteArray("{\"name\":\"Room 5\",\"feature\":\"0x3043ff\"}") << true << "Room 5" << "0x3043ff";
        // Quotes inside the values are removed from both fields, so a feature word sent with its
        // own quotes still reads as 0x40.
        QTest::newRow("quotes removed") << QByteArray("{\"name\":\"Room \\\"5\\\"\",\"feature\":\"\\\"0x40\\\"\"}") << true
                                        << "Room 5" << "0x40";
        QTest::newRow("more keys") << QByteArray("{\"ip\":\"x\",\"name\":\"A\",\"feature\":\"0x0\",\"v\":2}") << true << "A"
                                   << "0x0";
        // A JSON number is taken over as decimal text: 64, without a 0x prefix.
        QTest::newRow("number feature") << QByteArray("{\"name\":\"A\",\"feature\":64}") << true << "A" << "64";
        QTest::newRow("utf-8 name") << (QStringLiteral("{\"name\":\"Salle ") + QChar(0xe9) + QStringLiteral("t\",\"feature\":\"0x1\"}")).toUtf8()
                                    << true << (QStringLiteral("Salle ") + QChar(0xe9) + QStringLiteral("t")) << "0x1";
        // The key has to be present, but its value may be null, which gives an empty name. A
        // missing key, as in the next two rows, makes the whole reply unusable.
        QTest::newRow("null name") << QByteArray("{\"name\":null,\"feature\":\"0x1\"}") << true << "" << "0x1";
        QTest::newRow("no feature") << QByteArray("{\"name\":\"A\"}") << false << "" << "";
        QTest::newRow("no name") << QByteArray("{\"feature\":\"0x1\"}") << false << "" << "";
        // The object has to be the top level; one wrapped in an array is not searched for.
        QTest::newRow("array") << QByteArray("[{\"name\":\"A\",\"feature\":\"0x1\"}]") << false << "" << "";
        QTest::newRow("not json") << QByteArray("name=A feature=0x1") << false << "" << "";
        QTest::newRow("truncated") << QByteArray("{\"name\":\"A\",\"feat") << false << "" << "";
        QTest::newRow("empty") << QByteArray() << false << "" << "";
    }
    void serverInfo()
    {
        QFETCH(QByteArray, reply);
        QFETCH(bool, usable);
        QFETCH(QString, name);
        QFETCH(QString, feature);
        ServerInfo info;
        QCOMPARE(parseServerInfo(QString::fromUtf8(reply), &info), usable);
        // Rows that are not usable carry empty placeholders for name and feature, so the fields
        // are compared only after a successful parse.
        if (usable) {
            QCOMPARE(info.name, name);
            QCOMPARE(info.feature, feature);
        }
        // Runs for the good rows as well: the overload that takes a Reply refuses them purely
        // because of the flag.
        Reply tooLong;
        tooLong.bytes = reply;
        tooLong.tooLong = true;
        QVERIFY(!parseServerInfo(tooLong, &info));
    }

    // For the local addresses 192.168.1.20 and 10.0.5.7, in this order.
    void pinCandidates()
    {
        // Each address gives two candidates in turn: its first two parts with this tail, then its
        // first three parts with ".1". Only a repeated ".1" entry is left out; the tail entry may
        // appear twice.
        const QString tail = sixDigitCodeToIpTail(QStringLiteral("123456"));
        const QStringList got =
            ConnectServerHelper::pinCodeCandidates(QStringLiteral("123456"), {"192.168.1.20", "10.0.5.7"});
        QCOMPARE(got, QStringList({"192.168." + tail, "192.168.1.1", "10.0." + tail, "10.0.5.1"}));
        // Two addresses of one network give their ".1" once.
        QCOMPARE(ConnectServerHelper::pinCodeCandidates(QStringLiteral("123456"), {"10.0.5.7", "10.0.5.8"}),
                 QStringList({"10.0." + tail, "10.0.5.1", "10.0." + tail}));
        QCOMPARE(ConnectServerHelper::pinCodeCandidates(QStringLiteral("123456"), {}), QStringList());
        // Decoded once: the candidates from the tail are the code's own; an
        // address of fewer than four parts keeps its (empty) place.
        QCOMPARE(ConnectServerHelper::tailCandidates(tail, {"192.168.1.20", "10.0.5.7"}), got);
        // The three-part address yields one empty entry and no ".1" entry, and the candidates of
        // the next address follow it.
        QCOMPARE(ConnectServerHelper::tailCandidates(tail, {"10.0.5", "10.0.5.7"}),
                 QStringList({QString(), "10.0." + tail, "10.0.5.1"}));
    }

    // Each test reads bits of the hexadecimal feature word. A server query is needed for bit 24 or
    // bit 28, while dynamic ports need bit 28 alone, so 0x1000000 passes the first test and fails
    // the second.
    void featureTests()
    {
        QVERIFY(ConnectServerHelper::isNeedServerQuery(QStringLiteral("0x1000000")));
        QVERIFY(ConnectServerHelper::isNeedServerQuery(QStringLiteral("0x10000000")));
        // Many lower bits are set here, 0x40 and 0x100000 among them, but neither bit 24 nor bit
        // 28.
        QVERIFY(!ConnectServerHelper::isNeedServerQuery(QStringLiteral("0x3043ff")));
        QVERIFY(ConnectServerHelper::isSupportDynamicPort(QStringLiteral("0x10000000")));
        QVERIFY(!ConnectServerHelper::isSupportDynamicPort(QStringLiteral("0x1000000")));
        QVERIFY(ConnectServerHelper::isHavePassword(QStringLiteral("0x40")));
        QVERIFY(ConnectServerHelper::isTalvexPro(QStringLiteral("0x100000")));
        QVERIFY(ConnectServerHelper::isPreviewV2(QStringLiteral("0x200000")));
        // Text that is not a number has no bits set, so the test answers false.
        QVERIFY(!ConnectServerHelper::isHavePassword(QStringLiteral("junk")));
    }
};

// Runs with a QCoreApplication, so no display is needed. The moc file is included below because
// the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestCommandPort)
#include "tst_commandport.moc"
