/*
 * Turns the dump of a crashed process into a readable log, a posted report and a restart of the
 * program. runCrashReporter drives it: readDump parses the file, getCallStack turns raw addresses
 * into names through the recorded memory map and addr2line, and writeCrashLog saves the text
 * before it sends it. The report is asynchronous, so writeCrashLog pumps events until the exchange
 * ends or its time is up. Only then does the reporter wait for the crashed process to go and start
 * the program again, handing on a restart count through the environment.
 */
#include "app/CrashInfor.h"
#include "app/crashfilter.h"
#include "app/settings.h"

#include "kits/httpexchange.h"
#include "kits/jsonreader.h"
#include "kits/logger.h"
#include "platform/paths.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHostInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTextStream>
#include <QThread>
#include <QUrlQuery>

#include <csignal>
#include <sys/types.h>

namespace {

// Bounds the text only: readDump keeps up to 1000 frames and getCallStack resolves them all.
constexpr int kMaxLoggedFrames = 100;
constexpr int kMaxFieldChars = 1023;
// The memory map stands last in the dump, so a cut at this bound takes map lines before anything
// else.
constexpr qint64 kMaxDumpBytes = 8 * 1024 * 1024;
// A crash this soon after a start counts toward the restart limit.
constexpr qint64 kQuickCrashMs = 60 * 1000;
constexpr int kMaxQuickRestarts = 3;

// Eight is a minimum width: 0x1F gives "0000001F", while a 12-digit address keeps all its digits.
QString hex8(quint64 v)
{
    return QStringLiteral("%1").arg(v, 8, 16, QLatin1Char('0')).toUpper();
}

// An empty field becomes "N/A", so formatFrame leaves no blank between its separators.
QString cut(const QString &s)
{
    return s.isEmpty() ? QStringLiteral("N/A") : s.left(kMaxFieldChars);
}

// One file-backed range of the crashed process: start is inside, end is not, and offset is the
// place in the file that start maps.
struct Mapping {
    quint64 start = 0, end = 0, offset = 0;
    QString path;
};

// A line such as "1000-2000 r-xp 00001000 08:01 42 /lib/a.so" gives the range from column 0, the
// offset from column 2 and the path from column 5. Anonymous ranges and names like [stack] have no
// leading slash there and are dropped.
QVector<Mapping> parseMaps(const QStringList &lines)
{
    QVector<Mapping> maps;
    for (const QString &line : lines) {
        const QStringList f = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (f.size() < 6 || !f.at(5).startsWith(QLatin1Char('/')))
            continue;
        Mapping m;
        bool ok1 = false, ok2 = false, ok3 = false;
        m.start = f.at(0).section(QLatin1Char('-'), 0, 0).toULongLong(&ok1, 16);
        m.end = f.at(0).section(QLatin1Char('-'), 1, 1).toULongLong(&ok2, 16);
        m.offset = f.at(2).toULongLong(&ok3, 16);
        // The split also broke up a path that holds blanks; this puts its pieces together again.
        m.path = f.mid(5).join(QLatin1Char(' '));
        // A line with an unreadable number is left out, or its zeros would pass for a real range.
        if (ok1 && ok2 && ok3)
            maps.append(m);
    }
    return maps;
}

// Position-independent files are named by offsets from their load address.
bool isFixedAddressElf(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    // 16 identification bytes, then the two-byte file type. Type 2, low byte first, is ET_EXEC, an
    // executable linked for fixed addresses. A file that is too short or cannot be opened counts
    // as position-independent.
    const QByteArray head = f.read(18);
    return head.size() == 18 && head.startsWith("\x7f" "ELF") && head.at(16) == 2 && head.at(17) == 0;
}

} // namespace

CrashInfor::CrashInfor()
{
    // Read once per object. Trimming makes a setting of blanks count as empty, which turns
    // reporting off.
    reportUrl = readIniValue(platform::settingsIniPath(), reportUrlKey(), QString()).toString().trimmed();
}

CrashInfor::~CrashInfor()
{
    delete reply;
}

// buildCrashText takes these by index, so both branches must return three entries in the order
// code, address, flags.
QStringList CrashInfor::getCrashInfo(const CrashRecord &record)
{
    if (!record.valid)
        return {QStringLiteral("N/A"), QStringLiteral("N/A"), QStringLiteral("N/A")};
    return {hex8(record.code), hex8(record.address), hex8(record.flags)};
}

// Reads the header line, then "key value" lines, then the map after a line "maps". Unknown keys
// are skipped and missing ones keep their defaults; a file that cannot be opened or has another
// header gives a record with valid still false.
CrashRecord CrashInfor::readDump(const QString &path)
{
    CrashRecord r;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return r;
    const QList<QByteArray> lines = file.read(kMaxDumpBytes).split('\n');
    // Must match the first line writeMiniDump writes, so a change of format has to touch both.
    if (lines.isEmpty() || lines.first() != "NortaviaCrashDump 1")
        return r;
    bool inMaps = false;
    for (int i = 1; i < lines.size(); ++i) {
        const QString line = QString::fromUtf8(lines.at(i));
        // Past "maps" the lines are kept whole and no longer read as keys.
        if (inMaps) {
            if (!line.isEmpty())
                r.maps.append(line);
            continue;
        }
        // Only the first blank separates: "time yyyy-MM-dd hh-mm-ss" gives the key "time" and a
        // value that keeps its own blank.
        const QString key = line.section(QLatin1Char(' '), 0, 0);
        const QString value = line.section(QLatin1Char(' '), 1);
        if (key == QLatin1String("maps"))
            inMaps = true;
        else if (key == QLatin1String("pid"))
            r.pid = value.toLongLong();
        else if (key == QLatin1String("signal"))
            r.signal = value.toInt();
        else if (key == QLatin1String("code"))
            r.code = value.toULongLong(nullptr, 16);
        else if (key == QLatin1String("address"))
            r.address = value.toULongLong(nullptr, 16);
        else if (key == QLatin1String("flags"))
            r.flags = value.toULongLong(nullptr, 16);
        else if (key == QLatin1String("time"))
            r.time = value;
        else if (key == QLatin1String("uptime_ms"))
            r.uptimeMs = value.toLongLong();
        else if (key == QLatin1String("restarts"))
            r.restarts = value.toInt();
        else if (key == QLatin1String("frame") && r.frames.size() < 1000)
            r.frames.append(value.toULongLong(nullptr, 16));
    }
    // The header alone decides: a dump that breaks off early is still valid, with defaults for
    // whatever it lacks.
    r.valid = true;
    return r;
}

// Works in two passes: first each address is matched to the mapping that holds it, then addr2line
// runs once per module and its answers go back by frame index. The result has the size and order
// of record.frames, and a frame that nothing matches stays all "N/A".
QVector<CrashFrame> CrashInfor::getCallStack(const CrashRecord &record)
{
    const QVector<Mapping> maps = parseMaps(record.maps);
    QVector<CrashFrame> frames(record.frames.size());
    // Frames per module, so that each module is asked once.
    QMap<QString, QVector<int>> byModule;
    // What to subtract from an address before asking addr2line, worked out once per module path; 0
    // for a fixed-address executable.
    QMap<QString, quint64> bias;
    for (int i = 0; i < record.frames.size(); ++i) {
        const quint64 pc = record.frames.at(i);
        for (const Mapping &m : maps) {
            if (pc < m.start || pc >= m.end)
                continue;
            frames[i].module = cut(QFileInfo(m.path).fileName());
            if (!bias.contains(m.path)) {
                quint64 base = 0;
                if (!isFixedAddressElf(m.path)) {
                    // The load address is the start of the mapping with file offset 0. Start minus
                    // offset is only the fallback, since a later segment's address may differ from
                    // its file offset. With offset 0 mapped at 0x7f0000000000, the code at
                    // 0x7f0000001234 is looked up as 0x1234.
                    base = m.start - m.offset;
                    for (const Mapping &n : maps)
                        if (n.path == m.path && n.offset == 0) {
                            base = n.start;
                            break;
                        }
                }
                bias.insert(m.path, base);
            }
            byModule[m.path].append(i);
            break;
        }
    }
    for (auto it = byModule.cbegin(); it != byModule.cend(); ++it) {
        // -f adds the function name, -C demangles it and -e selects the module, so each address is
        // answered by two lines: name, then place.
        QStringList args{QStringLiteral("-f"), QStringLiteral("-C"), QStringLiteral("-e"), it.key()};
        for (int i : it.value()) {
            // With a base of 0x7f0000000000, frame 0 at 0x7f0000001234 is asked as 0x1234, but
            // frame 1 at 0x7f0000001300 as 0x12ff.
            quint64 pc = record.frames.at(i) - bias.value(it.key());
            // Return addresses point past the call; name the call itself.
            if (i > 0 && pc > 0)
                pc -= 1;
            args << QStringLiteral("0x%1").arg(pc, 0, 16);
        }
        QProcess addr2line;
        addr2line.start(QStringLiteral("addr2line"), args);
        // Also false when the tool cannot be started. The module's frames then keep their module
        // name and "N/A" for the rest, and the other modules are still tried.
        if (!addr2line.waitForFinished(10000)) {
            addr2line.kill();
            addr2line.waitForFinished(1000);
            continue;
        }
        const QStringList out = QString::fromUtf8(addr2line.readAllStandardOutput())
                                    .split(QLatin1Char('\n'));
        for (int k = 0; k < it.value().size() && 2 * k + 1 < out.size(); ++k) {
            CrashFrame &f = frames[it.value().at(k)];
            const QString method = out.at(2 * k).trimmed();
            if (method != QLatin1String("??"))
                f.method = cut(method);
            // "/src/a.cpp:42 (discriminator 3)" is cut to "/src/a.cpp:42", then split at the last
            // colon because the path may contain others.
            QString where = out.at(2 * k + 1).trimmed();
            where = where.section(QLatin1String(" (discriminator"), 0, 0);
            const int colon = where.lastIndexOf(QLatin1Char(':'));
            const QString file = colon >= 0 ? where.left(colon) : where;
            const QString line = colon >= 0 ? where.mid(colon + 1) : QString();
            if (file != QLatin1String("??") && !file.isEmpty())
                f.file = cut(file);
            bool ok = false;
            const int n = line.toInt(&ok);
            if (ok && n > 0)
                f.line = QString::number(n);
        }
    }
    return frames;
}

// A resolved frame reads "run():[client](File:/src/a.cpp@Line42)".
QString CrashInfor::formatFrame(const CrashFrame &f)
{
    return f.method + QStringLiteral("():[") + f.module + QStringLiteral("](File:") + f.file
           + QStringLiteral("@Line") + f.line + QStringLiteral(")");
}

QString CrashInfor::buildCrashText(const CrashRecord &record, const QVector<CrashFrame> &frames)
{
    const QStringList info = getCrashInfo(record);
    const QString eol = QStringLiteral("\r\n");
    QString text;
    text += QStringLiteral("ErrorCode:") + info.at(0) + eol;
    text += QStringLiteral("Address:") + info.at(1) + eol;
    text += QStringLiteral("Flags:") + info.at(2) + eol;
    text += QStringLiteral("Version:V2.1.0314") + eol;
    text += QStringLiteral("CallStack:") + eol;
    for (int i = 0; i < frames.size() && i < kMaxLoggedFrames; ++i)
        text += formatFrame(frames.at(i)) + eol;
    return text;
}

QByteArray CrashInfor::buildReportBody(const CrashIdentity &identity, const QString &code,
                                       const QString &message)
{
    // A null value would be written without its "="; an empty one keeps it.
    auto value = [](const QString &v) { return v.isNull() ? QStringLiteral("") : v; };
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("tv_mac_address"), value(identity.mac));
    query.addQueryItem(QStringLiteral("tv_ip_address"), value(identity.ip));
    query.addQueryItem(QStringLiteral("tv_device_name"), value(identity.host));
    query.addQueryItem(QStringLiteral("tv_check_table"), QStringLiteral("1"));
    query.addQueryItem(QStringLiteral("log_code"), code);
    query.addQueryItem(QStringLiteral("log_message"), message);
    // Blanks are already "%20" here, so a '+' still present is a literal one: "a+b c" leaves as
    // "a%2Bb%20c".
    QByteArray body = query.toString(QUrl::FullyEncoded).toUtf8();
    // A form decoder reads '+' as a blank; "operator+" must arrive as written.
    body.replace('+', "%2B");
    return body;
}

QString CrashInfor::replyResultLine(const QByteArray &body)
{
    const QJsonDocument doc = nvjson::parse(body);
    if (!doc.isObject())
        return QString();
    // Only the JSON string "OK" matches; a missing status, another type or other capitals count as
    // an error.
    return doc.object().value(QStringLiteral("status")) == QJsonValue(QStringLiteral("OK"))
               ? QStringLiteral(" result status OK")
               : QStringLiteral(" result status error");
}

QString CrashInfor::crashLogDir()
{
    // The closing slash is needed, since crashLogPath appends the file name directly.
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)
           + QStringLiteral("/Vimbly_Log/");
}

QString CrashInfor::crashLogPath(const QString &time)
{
    return crashLogDir() + QStringLiteral("crash-") + time + QStringLiteral(".log");
}

bool CrashInfor::reportRunning() const
{
    return reply && reply->isRunning();
}

// Returns before the answer is in; sendCrashMessage_Finish gets it through the event loop, so the
// caller has to keep events running.
void CrashInfor::sendCrashMessage(const QString &code, const QString &message)
{
    // A running report is never replaced, so the delete below only meets a finished exchange or
    // null.
    if (reportRunning())
        return;
    if (reportUrl.isEmpty())
        return; // no endpoint set: nothing leaves the machine
    delete reply;
    // Read as it arrives: a coded answer, or one past the bound, is a failed report.
    reply = new HttpExchange(this);
    // Connected before post, so that a finish signalled during that call would still arrive.
    connect(reply, &HttpExchange::finished, this, &CrashInfor::sendCrashMessage_Finish);
    const CrashIdentity identity{hardInfo.getMac(), hardInfo.getLocalIp(), QHostInfo::localHostName()};
    reply->post(QUrl(reportUrl), QByteArrayLiteral("application/x-www-form-urlencoded"),
                buildReportBody(identity, code, message), kMaxReplyBytes);
    LOG_DEBUG() << "carsh message:" << message;
}

void CrashInfor::sendCrashMessage_Finish()
{
    qDebug() << "sendCrashMessage_Finish";
    // The slot is public, so it may be called with no report made or one still under way.
    if (!reply || reply->isRunning())
        return;
    if (reply->failure() != HttpExchange::Failure::None) {
        qDebug().noquote() << "crash report failed:" << reply->errorText();
        return;
    }
    const QByteArray body = reply->body();
    qDebug() << QString::fromUtf8(body);
    const QString line = replyResultLine(body);
    if (!line.isEmpty())
        qDebug().noquote() << line;
}

// An invalid record is logged too, with "N/A" values and an empty call stack. The file comes
// before the report, so a dead endpoint cannot cost the log.
void CrashInfor::writeCrashLog(const CrashRecord &record)
{
    const QString text = buildCrashText(record, getCallStack(record));
    QDir().mkpath(crashLogDir());
    // The crash text names this machine's addresses and what it was doing.
    QFile::setPermissions(crashLogDir(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // A dump without a time is filed under the reporter's own clock, in the same form.
    const QString time = record.time.isEmpty()
                             ? QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh-mm-ss"))
                             : record.time;
    QFile file(crashLogPath(time));
    // Two crashes in the same second share a file name; appending keeps both texts.
    if (file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text)) {
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
        // Declared after the file, so it is destroyed first and flushes its text while the file is
        // still open.
        QTextStream out(&file);
        out.setCodec("UTF-8");
        out << text;
    }
    sendCrashMessage(QStringLiteral("101"), text);
    QElapsedTimer waited;
    waited.start();
    // The answer is read on this thread; stop early once it is in.
    while (waited.elapsed() < 2000) {
        // Each pass handles events for at most 50 ms. With no endpoint set, reply is null and the
        // loop ends after one pass.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        if (!reply || !reply->isRunning())
            break;
    }
}

namespace {
bool processGone(qint64 pid)
{
    // kill treats zero and negative numbers as process groups, so a record without a pid must not
    // get that far.
    if (pid <= 0)
        return true;
    // Signal 0 delivers nothing and only tests for the process; any failure counts as gone.
    if (::kill(pid_t(pid), 0) != 0)
        return true;
    // A zombie has released everything; its parent just has not reaped it yet.
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray s = stat.readAll();
    // The name in parentheses may itself hold blanks or ')', so the last one is sought: in "42 (a)
    // b) Z 1" the state Z stands two characters after it.
    const int close = s.lastIndexOf(')');
    return close >= 0 && s.size() > close + 2 && (s.at(close + 2) == 'Z' || s.at(close + 2) == 'X');
}
} // namespace

// Needs the dump path in argv[2], which isCrashReportRun makes sure of through argc. Returns 1 for
// an unusable dump and 0 otherwise, even when the restart limit keeps the program down.
int runCrashReporter(int argc, char **argv)
{
    // The crashed process's output may be a pipe that is gone by now.
    ::signal(SIGPIPE, SIG_IGN);
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("nortaviaClient"));
    nvlog::Logger::instance().setLevel(nvlog::TraceLevel);
    nvlog::Logger::instance().setLogFile(platform::logFilePath());

    const CrashRecord record = CrashInfor::readDump(QString::fromLocal8Bit(argv[2]));
    {
        // The block destroys the reporter object and its exchange before the wait and the restart.
        CrashInfor infor;
        infor.writeCrashLog(record);
    }
    // Without a valid record there is no pid to wait for and no count to trust, so nothing is
    // restarted.
    if (!record.valid)
        return 1;

    // The restart must not meet the crashed process's single-instance marker.
    QElapsedTimer waited;
    waited.start();
    // After 5 seconds the restart goes ahead even if the process is still there.
    while (!processGone(record.pid) && waited.elapsed() < 5000)
        QThread::msleep(20);

    // Crashes soon after a start are counted; past the limit the program stays down.
    const int restarts = record.uptimeMs >= kQuickCrashMs ? 0 : record.restarts;
    // Quick crashes that arrive with counts 0, 1 and 2 restart the program with 1, 2 and 3; the
    // next one arrives with 3 and stops here. A run of 60 seconds or more sets the count back to
    // 0.
    if (restarts >= kMaxQuickRestarts) {
        LOG_WARN() << "crashed" << restarts << "times in a row after starting; not restarted";
        return 0;
    }
    // The new process inherits this; installCrashFilter reads it and the next dump carries it back
    // as "restarts".
    qputenv(NORTAVIA_CRASH_RESTARTS_ENV, QByteArray::number(restarts + 1));
    // Started without arguments, so the program does not take the --crash-report path again.
    QProcess::startDetached(QCoreApplication::applicationFilePath(), QStringList());
    return 0;
}
