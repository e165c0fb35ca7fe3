// The local control API's commands, end to end: a program on this machine
// writes request lines to the real listener and reads the reply lines; the
// controller behind it stores settings, drives the preview (a recorder), asks
// the fake receiver's command port (192.0.2.2) and holds a JSON control
// session with it. The cast itself is in tst_api_cast.
#include "apirig.h"

#include "app/settings.h"
#include "localapi/ConnectDeviceHelper.h"
#include "connection/pincode.h"
#include "mirror/input/pointercontrl.h"
#include "tests/support/fake_commandport.h"
#include "tests/support/fake_jsonsession.h"
#include "tests/support/fakereceiver.h"
#include "tests/support/hangbound.h"
#include "tests/support/logcapture.h"

#include <QJsonDocument>
#include <QtTest>

#include <sys/socket.h>

using apirig::readLine;
using apirig::receivesWithin;
using apirig::Rig;
using Reply = fake::CommandPortSide::Reply;

namespace {

// Replies are compared byte for byte. They look like Qt's indented JSON with the line breaks taken
// out, which leaves four blanks before each key, and one line break at the end closes the reply.
// "Office PC" is the name that init() stores.
const QByteArray kNameReply = "{    \"name\": \"Office PC\",    \"replyGetClientName\": \"N\"}\n";

// QJsonObject writes its keys in sorted order. The reply keys used here begin with "reply", which
// sorts before "result", so this fixed order fits them.
QByteArray resultLine(const char *key, int result)
{
    return "{    \"" + QByteArray(key) + "\": \"N\",    \"result\": " + QByteArray::number(result) + "}\n";
}

// The compact form contains no line break, which matters because a line break ends a request.
// Callers add that final one themselves.
QByteArray request(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// Whether the client sent the receiver a line that matches (read with the
// event loop running, so that the controller in this thread goes on).
bool sentLine(const fake::JsonSessionSide &session, const std::function<bool(const QJsonObject &)> &match)
{
    // Goes through the whole record on each call, so it can be polled until the line turns up. A
    // line that is not a JSON object reaches match as an empty object, so match must return false
    // for that.
    for (const fake::Record &r : session.lines.all())
        if (match(QJsonDocument::fromJson(r.bytes).object()))
            return true;
    return false;
}

// Only the name and the address appear in the device list reply. The remaining fields are fillers.
MdnsDeviceInfo receiver(const char *name, const char *ip)
{
    return MdnsDeviceInfo{QString::fromUtf8(name), QString::fromLatin1(ip), QStringLiteral("0x0"), 0, 0, 0};
}

} // namespace

// The server, the controller and the test's client sockets share this thread, so a test has to
// read through helpers that keep the event loop running. A plain blocking read would stop the
// controller from answering. State is checked only after a reply has shown that the request was
// handled.
class TestApiController : public QObject {
    Q_OBJECT

    std::unique_ptr<Rig> rig;

    // What a command changed, by name (the "effect" column).
    void checkEffect(const QString &effect)
    {
        // An empty effect means that the row checks nothing beyond its reply.
        if (effect.isEmpty())
            return;
        const QStringList e = effect.split(QLatin1Char(' '));
        const QString what = e.at(0);
        // Only the first blank separates name and value, so the value may contain blanks: "name
        // Room 7 PC" checks the client name against "Room 7 PC". "preview " has an empty value and
        // so requires that the recorder got no call.
        const QString value = e.mid(1).join(QLatin1Char(' '));
        if (what == QLatin1String("name"))
            QCOMPARE(readClientName(), value);
        else if (what == QLatin1String("volume"))
            QCOMPARE(readVolumeSetting(), value.toInt());
        else if (what == QLatin1String("touch"))
            QCOMPARE(gTouchAble.load(), value == QLatin1String("true"));
        else if (what == QLatin1String("preview"))
            QCOMPARE(rig->previewCalls.join(QLatin1Char('|')), value);
        else if (what == QLatin1String("title"))
            QCOMPARE(tvMirrorTitle(), value);
        else if (what == QLatin1String("icon"))
            QCOMPARE(tvMirrorIcon(), value);
        else if (what == QLatin1String("quit"))
            QCOMPARE(rig->quitCodes, QList<int>{value.toInt()});
        else if (what == QLatin1String("castType"))
            QCOMPARE(rig->controller->requestCastType(), value.toInt());
        else if (what == QLatin1String("extend"))
            QCOMPARE(readExtendScreenEnable(), value.toInt());
        else if (what == QLatin1String("idle"))
            QVERIFY(!rig->controller->isCasting() && !rig->controller->hasHeartbeat()
                    && !rig->controller->hasControlSession());
        else
            QFAIL(qPrintable("unknown effect " + effect));
    }

private slots:
    void init()
    {
        // These settings live outside the rig and would carry over from one test to the next. The
        // rows rely on them: a refused command must leave "Office PC", 55 and extend 1 in place.
        saveClientName(QStringLiteral("Office PC"));
        saveVolumeSetting(55);
        saveExtendScreenEnable(true);
        setTvMirrorTitle(QString());
        setTvMirrorIcon(QString());
        // Made after the settings, so that the controller starts with the known values.
        rig = std::make_unique<Rig>();
        QVERIFY(rig->server->isListening());
    }
    void cleanup() { rig.reset(); }

    // Every command that answers at once or not at all: the reply bytes and
    // what the command changed. A row without a reply must produce none: the
    // next line on the socket is the answer to a resumeShareScreen sent after it.
    void commands_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("effect");
        // The explicit QByteArray is needed because QTest stores a plain character pointer as a
        // QString, which would not match the column's type.
        auto row = [](const char *tag, const char *request, const QByteArray &reply, const QString &effect) {
            QTest::newRow(tag) << QByteArray(request) << reply << effect;
        };
        row("getClientName", R"({"getClientName":1})", kNameReply, "");
        row("setClientName", R"({"setClientName":"N","name":"Room 7 PC"})", resultLine("replySetClientName", 1),
            "name Room 7 PC");
        // A refused name leaves the stored one as it was, which the effect column checks along
        // with the result 0.
        row("setClientName empty", R"({"setClientName":"N","name":""})", resultLine("replySetClientName", 0),
            "name Office PC");
        row("setClientName without name", R"({"setClientName":"N"})", resultLine("replySetClientName", 0),
            "name Office PC");
        // The escape decodes to a real line break inside the name. Such a name is refused as a
        // whole, not shortened to "Room".
        row("setClientName with a line break", R"({"setClientName":"N","name":"Room\nHELLO"})",
            resultLine("replySetClientName", 0), "name Office PC");
        // The volume runs from 0 to 100 with both ends included. These rows take each end and the
        // number just outside it, and a refused one leaves the 55 from init().
        row("setShareScreenVolume 0", R"({"setShareScreenVolume":"N","volume":0})",
            resultLine("replyShareScreenVolume", 1), "volume 0");
        row("setShareScreenVolume 100", R"({"setShareScreenVolume":"N","volume":100})",
            resultLine("replyShareScreenVolume", 1), "volume 100");
        row("setShareScreenVolume 101", R"({"setShareScreenVolume":"N","volume":101})",
            resultLine("replyShareScreenVolume", 0), "volume 55");
        row("setShareScreenVolume -1", R"({"setShareScreenVolume":"N","volume":-1})",
            resultLine("replyShareScreenVolume", 0), "volume 55");
        row("setShareScreenVolume without volume", R"({"setShareScreenVolume":"N"})",
            resultLine("replyShareScreenVolume", 0), "volume 55");
        // The whole state comes in one reply with sorted keys. The volume is the 55 that init()
        // stored, and nothing is being cast.
        row("getShareScreenState", R"({"getShareScreenState":1})",
            "{    \"installExtendScreenDrive\": false,    \"replyShareScreenState\": \"N\",    \"sharing\": false,"
            "    \"supportExtendScreen\": true,    \"touchAble\": true,    \"volume\": 55}\n",
            "");
        row("setShareScreenTouchable false", R"({"setShareScreenTouchable":1,"touchAble":false})",
            resultLine("replySetShareScreenTouchable", 1), "touch false");
        // A missing value is a failure and not a "false", so control stays on.
        row("setShareScreenTouchable without value", R"({"setShareScreenTouchable":1})",
            resultLine("replySetShareScreenTouchable", 0), "touch true");
        // The value given to the command key does not matter, so even 0 runs it. Null is the
        // exception: the next row shows that it counts as no command at all and gets no reply.
        row("stopShareScreen", R"({"stopShareScreen":0})", resultLine("replyStopShareScreen", 1), "idle");
        row("stopShareScreen null", R"({"stopShareScreen":null})", QByteArray(), "");
        // With no cast to act on the result is -1, which keeps this case apart from the 0 of a
        // refused request.
        row("pauseShareScreen without cast", R"({"pauseShareScreen":1})", resultLine("replyPauseShareScreen", -1),
            "");
        row("resumeShareScreen without cast", R"({"resumeShareScreen":1})", resultLine("replyResumeShareScreen", -1),
            "");
        // The request asks for extendScreen false, but the missing address fails it first, so the
        // stored setting stays 1.
        row("startShareScreen without IP", R"({"startShareScreen":1,"extendScreen":false})",
            resultLine("replyStartShareScreen", 0), "extend 1");
        // With neither a code nor an address the reply has no "IP" key. In the next row a text was
        // given, so the reply has the form for codes and carries 0.0.0.0.
        row("connectDevice without text", R"({"connectDevice":1})",
            "{    \"name\": \"\",    \"replyConnectDevice\": \"N\",    \"result\": 0}\n", "");
        row("connectDevice five digits", R"({"connectDevice":1,"pincode":"12345"})",
            "{    \"IP\": \"0.0.0.0\",    \"name\": \"\",    \"replyConnectDevice\": \"N\",    \"result\": 0}\n", "");
        // "room" is not an address and is refused at once, so the reply comes without a receiver
        // being asked.
        row("checkPassword not an address", R"({"checkPassword":1,"IP":"room","password":"x"})",
            resultLine("replyCheckPassword", 0), "");
        row("checkPassword without password", R"({"checkPassword":1,"IP":"192.0.2.2"})",
            resultLine("replyCheckPassword", 0), "");
        // A missing or unusable address has a result of its own here, 4, apart from the 0 that
        // controlSessionNotReached() gets when no session comes about.
        row("startControlServer without IP", R"({"startControlServer":1})", resultLine("replyStartControlServer", 4),
            "idle");
        row("startControlServer not an address", R"({"startControlServer":1,"IP":"room"})",
            resultLine("replyStartControlServer", 4), "idle");
        row("stopControlServer", R"({"stopControlServer":1})", resultLine("replyStopControlServer", 1), "idle");
        // The type is stored even though there is no session and the result is -1. An unknown
        // number such as 9 becomes 7, while 8 is kept.
        row("controlServerRequestCast without session", R"({"controlServerRequestCast":1,"type":9})",
            resultLine("replyControlServerRequestCast", -1), "castType 7");
        row("controlServerRequestCast full screen", R"({"controlServerRequestCast":1,"type":8})",
            resultLine("replyControlServerRequestCast", -1), "castType 8");
        row("controlServerCancelFullScreen without session", R"({"controlServerCancelFullScreen":1})",
            resultLine("replyControlServerCancelFullScreen", -1), "");
        row("getExtraInfo without IP", R"({"getExtraInfo":1})",
            "{    \"extraInfo\": \"\",    \"replyGetExtraInfo\": \"N\",    \"result\": 0}\n", "");
        row("disconnectDevice", R"({"disconnectDevice":1})", resultLine("replyDisconnectDevice", 1), "idle");
        // The preview commands send no reply, so only the recorder shows what they did: the
        // address, a quoted empty text and 0 for the flag. A start without a valid address leaves
        // the recorder empty.
        row("startTVMirror", R"({"startTVMirror":1,"IP":"192.0.2.2"})", QByteArray(), "preview start 192.0.2.2 '' 0");
        row("startTVMirror not an address", R"({"startTVMirror":1,"IP":"tv"})", QByteArray(), "preview ");
        // With nothing showing, the stop is not passed on to the preview.
        row("stopTVMirror without preview", R"({"stopTVMirror":1})", QByteArray(), "preview ");
        row("setTVMirrorTitle", R"({"setTVMirrorTitle":1,"title":"Room screen"})", QByteArray(), "title Room screen");
        row("setTVMirrorIcon", R"({"setTVMirrorIcon":1,"icon":"/tmp/room.png"})", QByteArray(),
            "icon /tmp/room.png");
        // The rig records the exit code and the test goes on, so the request after this one is
        // still answered.
        row("stopRunning", R"({"stopRunning":1})", QByteArray(), "quit 0");
    }
    void commands()
    {
        QFETCH(QByteArray, request);
        QFETCH(QByteArray, reply);
        QFETCH(QString, effect);
        auto s = rig->client();
        QVERIFY(s);
        // The second request is a marker with a known answer, -1 as nothing is cast. Since the
        // lines are handled in order, its answer shows that the first request is finished and that
        // nothing else was sent for it.
        s->write(request + "\n{\"resumeShareScreen\":1}\n");
        if (!reply.isEmpty())
            QCOMPARE(readLine(*s), reply);
        QCOMPARE(readLine(*s), resultLine("replyResumeShareScreen", -1));
        // Safe from a race only after the marker's answer, because commands without a reply give
        // no other sign that they have run.
        checkEffect(effect);
    }

    // A parameter that the conversions would misread ("abc" or [80] as 0, "no"
    // as true) fails its command and changes nothing; the conversions that keep
    // the meaning still work. Control starts off here, so that a wrong "true"
    // shows. "RX" stands for the fake receiver, which would accept any password:
    // a request passed on would leave the connect helper busy.
    void malformedParameters_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QStringList>("effects");
        // Unlike in commands_data(), a row names a list of effects, as a failed start must leave
        // several settings alone at once.
        auto row = [](const char *tag, const char *request, const QByteArray &reply, const QStringList &effects) {
            QTest::newRow(tag) << QByteArray(request) << reply << effects;
        };
        const QByteArray volume0 = resultLine("replyShareScreenVolume", 0);
        const QByteArray touch0 = resultLine("replySetShareScreenTouchable", 0);
        const QByteArray touch1 = resultLine("replySetShareScreenTouchable", 1);
        // Read as 0, each of these three values would lie in the valid range and silence the cast.
        // The 55 shows that they were refused.
        row("volume text", R"({"setShareScreenVolume":"N","volume":"abc"})", volume0, {"volume 55"});
        row("volume array", R"({"setShareScreenVolume":"N","volume":[80]})", volume0, {"volume 55"});
        row("volume object", R"({"setShareScreenVolume":"N","volume":{}})", volume0, {"volume 55"});
        // 1e10 is a whole number but does not fit into an int.
        row("volume beyond int", R"({"setShareScreenVolume":"N","volume":1e10})", volume0, {"volume 55"});
        // Text that holds a whole number is accepted like the number itself.
        row("volume numeric text", R"({"setShareScreenVolume":"N","volume":"50"})",
            resultLine("replyShareScreenVolume", 1), {"volume 50"});
        // Qt's own conversion takes a non-empty text such as "no" for true. The expected "touch
        // false" would expose that, since control starts off in this test.
        row("touchAble no", R"({"setShareScreenTouchable":1,"touchAble":"no"})", touch0, {"touch false"});
        row("touchAble array", R"({"setShareScreenTouchable":1,"touchAble":[true]})", touch0, {"touch false"});
        row("touchAble object", R"({"setShareScreenTouchable":1,"touchAble":{}})", touch0, {"touch false"});
        row("touchAble 1", R"({"setShareScreenTouchable":1,"touchAble":1})", touch1, {"touch true"});
        row("touchAble text true", R"({"setShareScreenTouchable":1,"touchAble":"true"})", touch1, {"touch true"});
        row("touchAble 0", R"({"setShareScreenTouchable":1,"touchAble":0})", touch1, {"touch false"});
        // One bad parameter fails the whole start. Touch control, the cast and the extend setting
        // must be as they were, so the parameters have to be checked before the first one is
        // applied.
        row("start with touchAble no", R"({"startShareScreen":1,"IP":"RX","touchAble":"no"})",
            resultLine("replyStartShareScreen", 0), {"touch false", "idle", "extend 1"});
        row("start with extendScreen yes", R"({"startShareScreen":1,"IP":"RX","extendScreen":"yes"})",
            resultLine("replyStartShareScreen", 0), {"idle", "extend 1"});
        // The list contains a valid address, but it must not be flattened into a single text.
        row("start with an address list", R"({"startShareScreen":1,"IP":["RX"]})",
            resultLine("replyStartShareScreen", 0), {"idle"});
        // The password is sent on a line of its own, as checkPassword() in the connect helper's
        // test shows. A CR LF inside it would end that line early and turn the rest into something
        // else.
        row("password with CR LF", R"({"checkPassword":1,"IP":"RX","password":"open\r\nsesame"})",
            resultLine("replyCheckPassword", 0), {});
        row("password with NUL", R"({"checkPassword":1,"IP":"RX","password":"open\u0000sesame"})",
            resultLine("replyCheckPassword", 0), {});
        row("password array", R"({"checkPassword":1,"IP":"RX","password":["open sesame"]})",
            resultLine("replyCheckPassword", 0), {});
        // A type that is no number is stored as -1, whereas an unknown number falls back to 7 in
        // commands_data().
        row("cast request type text", R"({"controlServerRequestCast":1,"type":"eight"})",
            resultLine("replyControlServerRequestCast", -1), {"castType -1"});
        // The list counts as no address given, so the reply is the same as for connectDevice
        // without text, with no "IP" key.
        row("connect to an address list", R"({"connectDevice":1,"IP":["RX"]})",
            "{    \"name\": \"\",    \"replyConnectDevice\": \"N\",    \"result\": 0}\n", {});
        // A boolean for a number, a number other than 0 or 1 for a boolean, a
        // fraction for a whole number: each would change what was asked.
        row("volume true", R"({"setShareScreenVolume":"N","volume":true})", volume0, {"volume 55"});
        // As a number, false would be 0 and thus a valid volume.
        row("volume false", R"({"setShareScreenVolume":"N","volume":false})", volume0, {"volume 55"});
        row("volume with a fraction", R"({"setShareScreenVolume":"N","volume":50.5})", volume0, {"volume 55"});
        // The rule for fractions holds for text as well: "50.5" is neither rounded nor cut to 50.
        row("volume text with a fraction", R"({"setShareScreenVolume":"N","volume":"50.5"})", volume0, {"volume 55"});
        // Only the value counts, not how it is written: 8e1 is the whole number 80.
        row("volume written with an exponent", R"({"setShareScreenVolume":"N","volume":8e1})",
            resultLine("replyShareScreenVolume", 1), {"volume 80"});
        row("touchAble 2", R"({"setShareScreenTouchable":1,"touchAble":2})", touch0, {"touch false"});
        row("touchAble -1", R"({"setShareScreenTouchable":1,"touchAble":-1})", touch0, {"touch false"});
        row("touchAble 0.5", R"({"setShareScreenTouchable":1,"touchAble":0.5})", touch0, {"touch false"});
        // Of the numbers only 0 and 1 stand for a boolean, and of the texts only the words do, in
        // upper or lower case as the next row shows. The text "1" is therefore refused though the
        // number 1 is accepted.
        row("touchAble numeric text", R"({"setShareScreenTouchable":1,"touchAble":"1"})", touch0, {"touch false"});
        row("touchAble text TRUE", R"({"setShareScreenTouchable":1,"touchAble":"TRUE"})", touch1, {"touch true"});
        row("start with touchAble 2", R"({"startShareScreen":1,"IP":"RX","touchAble":2})",
            resultLine("replyStartShareScreen", 0), {"touch false", "idle", "extend 1"});
        row("start with extendScreen 2", R"({"startShareScreen":1,"IP":"RX","extendScreen":2})",
            resultLine("replyStartShareScreen", 0), {"idle", "extend 1"});
        // As a number, true would be 1. It is treated like the other unusable types and stored as
        // -1.
        row("cast request type true", R"({"controlServerRequestCast":1,"type":true})",
            resultLine("replyControlServerRequestCast", -1), {"castType -1"});
        row("cast request type 7.5", R"({"controlServerRequestCast":1,"type":7.5})",
            resultLine("replyControlServerRequestCast", -1), {"castType -1"});
        // Cutting off the fraction would leave 123456, a well-formed six-digit code that nobody
        // asked for.
        row("pincode with a fraction", R"({"connectDevice":1,"pincode":123456.5})",
            "{    \"name\": \"\",    \"replyConnectDevice\": \"N\",    \"result\": 0}\n", {});
        // JSON numbers are held as doubles here, and above 2^53 a double cannot hold each whole
        // number. The digits could change on the way, so the value is refused.
        row("pincode beyond 2^53", R"({"connectDevice":1,"pincode":12345678901234567890})",
            "{    \"name\": \"\",    \"replyConnectDevice\": \"N\",    \"result\": 0}\n", {});
        // As a number 1.10 becomes 1.1, so the password would lose its final zero. It has to be
        // sent as text.
        row("password number with a fraction", R"({"checkPassword":1,"IP":"RX","password":1.10})",
            resultLine("replyCheckPassword", 0), {});
    }
    void malformedParameters()
    {
        QFETCH(QByteArray, request);
        QFETCH(QByteArray, reply);
        QFETCH(QStringList, effects);
        fake::FakeReceiver rx;
        auto *port = rx.make<fake::CommandPortSide>();
        // The receiver would accept whatever password arrives, so a request that slipped through
        // would get result 1 instead of the expected 0.
        port->setReply("CHECKPASSWORD", Reply::of("success"));
        gTouchAble.store(false);
        auto s = rig->client();
        QVERIFY(s);
        // The receiver's address is known only now, so it takes the place of "RX" in the request
        // text. Rows without "RX" go out unchanged.
        s->write(request.replace("RX", rx.address().toLatin1()) + "\n{\"resumeShareScreen\":1}\n");
        QCOMPARE(readLine(*s), reply);
        QCOMPARE(readLine(*s), resultLine("replyResumeShareScreen", -1));
        for (const QString &effect : effects)
            checkEffect(effect);
        // The controller owns its connect helper as a child object, which is how the test reaches
        // it. If it is idle and the port has recorded no bytes, the request was stopped before it
        // got that far.
        QVERIFY(!rig->controller->findChild<ConnectDeviceHelper *>()->isBusy());
        QVERIFY(port->allBytes().isEmpty());
    }

    // The commands of one request run in list order, each reading the same object.
    void oneRequestSeveralCommands()
    {
        auto s = rig->client();
        QVERIFY(s);
        // The order of the replies is the controller's own, neither that of the text nor that of
        // the sorted keys: start, set name, get name. "name" is set before it is read, so
        // getClientName already answers "Hall".
        s->write(R"({"getClientName":1,"setClientName":"N","name":"Hall","startShareScreen":1})" "\n");
        QCOMPARE(readLine(*s), resultLine("replyStartShareScreen", 0));
        QCOMPARE(readLine(*s), resultLine("replySetClientName", 1));
        QCOMPARE(readLine(*s), QByteArray("{    \"name\": \"Hall\",    \"replyGetClientName\": \"N\"}\n"));
    }

    void deviceListInNameOrder()
    {
        // Beta is put in before Alpha, so the order in the reply can only come from sorting by
        // name.
        rig->devices.updateDeviceList(new MdnsDeviceList{receiver("Beta", "192.0.2.8"), receiver("Alpha", "192.0.2.7")});
        auto s = rig->client();
        QVERIFY(s);
        QCOMPARE(Rig::ask(*s, R"({"getDeviceList":1})"),
                 QByteArray("{    \"data\": [        {            \"ip\": \"192.0.2.7\",            \"name\": \"Alpha\""
                            "        },        {            \"ip\": \"192.0.2.8\",            \"name\": \"Beta\"        }"
                            "    ],    \"length\": 2,    \"replyGetDeviceList\": \"N\"}\n"));
    }

    // The preview window is made once, applies the title and icon asked for
    // before, and a new start while it shows stops the old preview first.
    void previewMadeOnceAndRestarted()
    {
        auto s = rig->client();
        QVERIFY(s);
        // The lines are written in one go, with title and icon set before a preview exists. They
        // must be kept and handed over when the first start makes the window.
        s->write(R"({"setTVMirrorTitle":1,"title":"Hall TV","setTVMirrorIcon":1,"icon":"/tmp/hall.png"})" "\n"
                 R"({"startTVMirror":1,"IP":"192.0.2.2"})" "\n"
                 R"({"startTVMirror":1,"IP":"192.0.2.3"})" "\n"
                 R"({"setTVMirrorTitle":1,"title":"Hall TV 2"})" "\n"
                 R"({"stopTVMirror":1})" "\n"
                 R"({"stopTVMirror":1})" "\n");
        // The six lines above send no reply, so the first line to arrive answers this request and
        // shows that they have been handled.
        QCOMPARE(Rig::ask(*s, R"({"getClientName":1})"), kNameReply);
        // Title and icon come once, ahead of the first start. The second start brings "stop"
        // before its own "start", the later title goes straight through, and the last of the two
        // stop requests adds nothing.
        QCOMPARE(rig->previewCalls, QStringList({"title Hall TV", "icon /tmp/hall.png", "start 192.0.2.2 '' 0", "stop",
                                                 "start 192.0.2.3 '' 0", "title Hall TV 2", "stop"}));
        // Stopping ends the preview but keeps its window, so a later start can use it again.
        QVERIFY(rig->controller->hasPreview());
    }

    // Without widgets the controller's own preview is the stand-in: it only
    // logs, never previews, so a stop finds nothing to stop.
    void previewStandInShowsNothing()
    {
        std::unique_ptr<ApiPreviewWindow> standIn = makeLoggingApiPreview();
        QVERIFY(standIn);
        // The call is accepted, yet the state does not change, which is what keeps a later stop
        // from having something to end.
        standIn->startPreview(QStringLiteral("192.0.2.2"), QString(), false);
        QVERIFY(!standIn->isPreviewing());

        LogCapture log;
        // Takes the place of the rig from init(). With OwnPreview the controller uses its own
        // preview, so the recorder has to stay empty.
        rig = std::make_unique<Rig>(Rig::OwnPreview);
        auto s = rig->client();
        QVERIFY(s);
        s->write(R"({"setTVMirrorTitle":1,"title":"Hall TV"})" "\n"
                 R"({"startTVMirror":1,"IP":"192.0.2.2"})" "\n"
                 R"({"stopTVMirror":1})" "\n");
        QCOMPARE(Rig::ask(*s, R"({"getClientName":1})"), kNameReply);
        QVERIFY(rig->controller->hasPreview());
        QVERIFY(rig->previewCalls.isEmpty());
        QCOMPARE(log.count(QStringLiteral("local API preview: title Hall TV")), 1);
        QCOMPARE(log.count(QStringLiteral("local API preview: no preview window in this build; not showing 192.0.2.2")), 1);
        QCOMPARE(log.count(QStringLiteral("local API preview: nothing to stop")), 0);
    }

    // Later results against the receiver's command port: each goes to the
    // client that asked; a request made while a procedure runs gets nothing.
    void receiverQueries()
    {
        fake::FakeReceiver rx;
        auto *port = rx.make<fake::CommandPortSide>();
        // The empty piece and the 300 ms before the JSON hold the first procedure open long enough
        // for the second client's request to meet a busy helper.
        port->setReply("getServerInfo",
                       Reply::split({QByteArray(), R"({"name":"Room 5","feature":"0x40","extraInfo":"floor 2"})"}, 300));
        port->setReply("CHECKPASSWORD", Reply::of("success"));
        auto a = rig->client();
        auto b = rig->client();
        QVERIFY(a && b);
        const QByteArray ip = rx.address().toLatin1();

        a->write(request({{"connectDevice", 1}, {"IP", rx.address()}}) + '\n');
        // Without this wait, the request of b could be handled first and the roles of the two
        // clients would be swapped.
        QTRY_VERIFY_WITH_TIMEOUT(rig->controller->findChild<ConnectDeviceHelper *>()->isBusy(), hang::kBoundMs);
        b->write(request({{"connectDevice", 1}, {"IP", rx.address()}}) + '\n');
        QCOMPARE(readLine(*a), QByteArray("{    \"name\": \"Room 5\",    \"replyConnectDevice\": \"N\",    \"result\": 2}\n"));
        // The overlapping request is dropped without an error line, so b must ask again if it
        // wants a result.
        QVERIFY(!receivesWithin(*b, 500));

        // The helper is free again and b is now the asking client, so the results from here on go
        // to b.
        QCOMPARE(Rig::ask(*b, request({{"checkPassword", 1}, {"IP", rx.address()}, {"password", "open sesame"}})),
                 resultLine("replyCheckPassword", 1));
        QVERIFY(port->allBytes().contains("CHECKPASSWORD\r\nopen sesame\r\n\r\n"));
        QCOMPARE(Rig::ask(*b, request({{"getExtraInfo", 1}, {"IP", rx.address()}})),
                 QByteArray("{    \"extraInfo\": \"floor 2\",    \"replyGetExtraInfo\": \"N\",    \"result\": 1}\n"));
        // Shows that a, which asked earlier, was not sent b's results as well.
        QVERIFY(!receivesWithin(*a, 200));

        // A code connect leaves "IP" in its reply; the address form takes it out again.
        const QString code = ipToEightLetterCode(rx.address());
        // The feature value still has the password bit 0x40, but the code has already been
        // accepted as the password. The result is therefore 1, where the address form gives 2.
        QCOMPARE(Rig::ask(*a, request({{"connectDevice", 1}, {"pincode", code}})),
                 "{    \"IP\": \"" + ip + "\",    \"name\": \"Room 5\",    \"replyConnectDevice\": \"N\",    \"result\": 1}\n");
        QCOMPARE(Rig::ask(*a, request({{"connectDevice", 1}, {"IP", rx.address()}})),
                 QByteArray("{    \"name\": \"Room 5\",    \"replyConnectDevice\": \"N\",    \"result\": 2}\n"));
    }

    // A client that sends its request and shuts down its sending side (as
    // nc -N does) gets its later result, which the receiver gives late, and
    // then the connection closes.
    void halfClosedClientGetsLaterResults_data()
    {
        // The receiver does not exist yet when the table is built, so "RX" holds the place of its
        // address until the test puts it in.
        QTest::addColumn<QJsonObject>("request");
        QTest::addColumn<QByteArray>("reply");
        QTest::newRow("connectDevice") << QJsonObject{{"connectDevice", 1}, {"IP", "RX"}}
                                       << QByteArray("{    \"name\": \"Room 5\",    \"replyConnectDevice\": \"N\",    "
                                                     "\"result\": 1}\n");
        QTest::newRow("checkPassword") << QJsonObject{{"checkPassword", 1}, {"IP", "RX"}, {"password", "open sesame"}}
                                       << resultLine("replyCheckPassword", 1);
        QTest::newRow("getExtraInfo") << QJsonObject{{"getExtraInfo", 1}, {"IP", "RX"}}
                                      << QByteArray("{    \"extraInfo\": \"floor 2\",    \"replyGetExtraInfo\": \"N\",    "
                                                    "\"result\": 1}\n");
    }
    void halfClosedClientGetsLaterResults()
    {
        QFETCH(QJsonObject, request);
        QFETCH(QByteArray, reply);
        fake::FakeReceiver rx;
        auto *port = rx.make<fake::CommandPortSide>();
        // The 800 ms make sure that the sending side is closed well before the result exists. With
        // a quick answer, the test would not show that the server keeps the connection open for
        // it.
        port->setReply("getServerInfo",
                       Reply::split({QByteArray(), R"({"name":"Room 5","feature":"0x0","extraInfo":"floor 2"})"}, 800));
        port->setReply("CHECKPASSWORD", Reply::split({QByteArray(), "success"}, 800));
        request.insert(QStringLiteral("IP"), rx.address());
        auto s = rig->client();
        QVERIFY(s);
        // The fetched variable hides the function of the same name, hence the leading colons.
        s->write(::request(request) + '\n');
        // shutdown() works on the descriptor, beneath Qt's own write buffer. The request has to
        // leave that buffer first or it would be cut off.
        QVERIFY(s->waitForBytesWritten(hang::kBoundMs));
        // QTcpSocket offers no way to close only the sending side, so the system call is used.
        QCOMPARE(::shutdown(int(s->socketDescriptor()), SHUT_WR), 0);
        QByteArray got;
        QSignalSpy arrived(s.get(), &QTcpSocket::readyRead);
        QDeadlineTimer deadline(15000);
        // Reads until the server closes. The short wait on the spy also runs the event loop, which
        // the controller in this thread needs to produce the result. The deadline ends the loop if
        // the close does not come.
        while (s->state() == QAbstractSocket::ConnectedState && !deadline.hasExpired()) {
            got += s->readAll();
            arrived.wait(100);
        }
        // Bytes that arrived together with the close are still in the socket's buffer after the
        // loop has ended.
        got += s->readAll();
        // Everything received is compared, so a doubled or additional line fails as well.
        QCOMPARE(got, reply);
        QCOMPARE(s->state(), QAbstractSocket::UnconnectedState);
    }

    // A result whose client has gone reaches every client still connected.
    void resultOfAGoneClientGoesToAll()
    {
        fake::FakeReceiver rx;
        auto *port = rx.make<fake::CommandPortSide>();
        // The delay of 1000 ms leaves the first client time to disconnect before its result is
        // there.
        port->setReply("getServerInfo", Reply::split({QByteArray(), R"({"name":"Room 5","feature":"0x0"})"}, 1000));
        auto a = rig->client();
        auto b = rig->client();
        QVERIFY(a && b);
        QCOMPARE(Rig::ask(*b, R"({"getClientName":1})"), kNameReply); // b is served
        a->write(request({{"connectDevice", 1}, {"IP", rx.address()}}) + '\n');
        // The request must have been taken up before its client goes. Otherwise the disconnect
        // could overtake it and there would be no result to deliver.
        QTRY_VERIFY_WITH_TIMEOUT(rig->controller->findChild<ConnectDeviceHelper *>()->isBusy(), hang::kBoundMs);
        a->disconnectFromHost();
        // b has not asked for this connection, yet it receives the complete reply line.
        QCOMPARE(readLine(*b), QByteArray("{    \"name\": \"Room 5\",    \"replyConnectDevice\": \"N\",    \"result\": 1}\n"));
    }

    // The JSON control session with the receiver: up, state lines to every
    // client, cast and full-screen requests with their answers, the end.
    void controlSession()
    {
        fake::FakeReceiver rx;
        auto *session = rx.make<fake::JsonSessionSide>(quint16(57395));
        auto a = rig->client();
        auto b = rig->client();
        QVERIFY(a && b);
        // Makes sure that the server has accepted b before the session starts, because the state
        // lines go to the clients connected at that moment.
        QCOMPARE(Rig::ask(*b, R"({"getClientName":1})"), kNameReply);

        // The asking client gets its result first, and the state line follows for both clients.
        // The reads have to keep to this order.
        QCOMPARE(Rig::ask(*a, request({{"startControlServer", 1}, {"IP", rx.address()}})),
                 resultLine("replyStartControlServer", 1));
        // State 0 says that the session is up. The receiver has reported nothing yet, so both
        // numbers are -1 and the name is empty.
        const QByteArray up = "{    \"fullScreenMode\": -1,    \"maxCastScreen\": -1,    \"replyControlServerState\": \"N\","
                              "    \"serverName\": \"\",    \"state\": 0}\n";
        QCOMPARE(readLine(*a), up);
        QCOMPARE(readLine(*b), up);

        // First reports are stored quietly; later changes are told.
        session->sendRaw(QByteArray(R"({"deviceName":"Hall"})" "\n" R"({"multiScreen":2,"castState":0})" "\n"));
        // The values are kept although no line is sent: the next state line contains them.
        QVERIFY(!receivesWithin(*a, 500));
        session->sendRaw(QByteArray(R"({"deviceName":"Hall B"})" "\n"));
        // State 1 tells of a new name. The line also carries the values stored before: castState 0
        // appears as fullScreenMode 0 and multiScreen 2 as maxCastScreen 2.
        const QByteArray renamed = "{    \"fullScreenMode\": 0,    \"maxCastScreen\": 2,    \"replyControlServerState\": \"N\","
                                   "    \"serverName\": \"Hall B\",    \"state\": 1}\n";
        QCOMPARE(readLine(*a), renamed);
        QCOMPARE(readLine(*b), renamed);
        // A change of multiScreen from 2 to 4 is told as state 2, with the new name still in the
        // line.
        session->sendRaw(QByteArray(R"({"multiScreen":4})" "\n"));
        QVERIFY(readLine(*a).endsWith("\"maxCastScreen\": 4,    \"replyControlServerState\": \"N\",    "
                                      "\"serverName\": \"Hall B\",    \"state\": 2}\n"));
        QVERIFY(readLine(*b).contains("\"state\": 2}"));
        // A change of castState from 0 to 1 is told as state 3 and shows as fullScreenMode 1.
        session->sendRaw(QByteArray(R"({"castState":1})" "\n"));
        QVERIFY(readLine(*a).startsWith("{    \"fullScreenMode\": 1,"));
        QVERIFY(readLine(*b).contains("\"state\": 3}"));

        // An unknown type asks for a cast (7); the answer goes to the asking client.
        b->write(R"({"controlServerRequestCast":1,"type":9})" "\n");
        // The receiver's answer may be sent only after the request has reached it, so the test
        // waits for the line. It carries the 7 that replaced the unknown type 9.
        QTRY_VERIFY_WITH_TIMEOUT(sentLine(*session, [](const QJsonObject &o) { return o.value("requestCast").toInt() == 7; }),
                                 hang::kBoundMs);
        session->sendRaw(QByteArray(R"({"replyCastRequest":1})" "\n"));
        // With a session the command is answered only when the receiver replies. Without one,
        // commands_data() gets -1 at once.
        QCOMPARE(readLine(*b), resultLine("replyControlServerRequestCast", 1));
        QVERIFY(!receivesWithin(*a, 300));

        a->write(R"({"controlServerCancelFullScreen":1})" "\n");
        QTRY_VERIFY_WITH_TIMEOUT(sentLine(*session, [](const QJsonObject &o) { return o.contains("exitFullscreen"); }),
                                 hang::kBoundMs);
        // The answer has no number to pass on. Its arrival alone makes the result 1.
        session->sendRaw(QByteArray(R"({"replyExitFullscreen":"N"})" "\n"));
        QCOMPARE(readLine(*a), resultLine("replyControlServerCancelFullScreen", 1));

        QCOMPARE(Rig::ask(*a, R"({"stopControlServer":1})"), resultLine("replyStopControlServer", 1));
        // The controller lets go of the session at once, but the farewell line reaches the
        // receiver later, which is why the next check polls for it.
        QVERIFY(!rig->controller->hasControlSession());
        QTRY_VERIFY_WITH_TIMEOUT(sentLine(*session, [](const QJsonObject &o) { return o.contains("disconnect"); }),
                                 hang::kBoundMs);
    }

    // The receiver ends the session: result 3. A rotation it reports while
    // the preview shows reaches the preview.
    void receiverEndsControlSession()
    {
        fake::FakeReceiver rx;
        auto *session = rx.make<fake::JsonSessionSide>(quint16(57395));
        auto s = rig->client();
        QVERIFY(s);
        QCOMPARE(Rig::ask(*s, request({{"startControlServer", 1}, {"IP", rx.address()}})),
                 resultLine("replyStartControlServer", 1));
        // Takes the state line off the socket, so that the last read of the test finds the result
        // line and not this one.
        QVERIFY(readLine(*s).contains("\"state\": 0}"));
        s->write(request({{"startTVMirror", 1}, {"IP", rx.address()}}) + '\n');
        // startTVMirror sends no reply, so this is the sign that it has run. A rotation reported
        // earlier would find no preview to go to.
        QTRY_VERIFY_WITH_TIMEOUT(rig->controller->hasPreview(), hang::kBoundMs);
        // The rotation comes over the control session and is passed on to the preview, which ties
        // the two otherwise separate commands together.
        session->sendRaw(QByteArray(R"({"rotation":90})" "\n"));
        QTRY_VERIFY_WITH_TIMEOUT(rig->previewCalls.contains(QStringLiteral("rotation 90")), hang::kBoundMs);
        session->sendRaw(QByteArray(R"({"disconnectClient":"N"})" "\n"));
        // The start was already answered with 1. The same reply key comes a second time, now with
        // 3, so a client has to expect it long after its request.
        QCOMPARE(readLine(*s), resultLine("replyStartControlServer", 3));
    }

    // No session within its time: result 0 to the client that asked.
    void controlSessionNotReached()
    {
        auto s = rig->client();
        QVERIFY(s);
        // No session server is set up at this address. The longer limit of 20000 lets the
        // controller's own time run out before the test stops waiting.
        QCOMPARE(Rig::ask(*s, R"({"startControlServer":1,"IP":"127.0.0.9"})", 20000),
                 resultLine("replyStartControlServer", 0));
    }
};

QTEST_GUILESS_MAIN(TestApiController)
#include "tst_api_controller.moc"
