#include "app/startup.h"

#include "kits/logger.h"
#include "platform/paths.h"
#include "platform/registry.h"
#include "platform/uilang.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QPalette>
#include <QRegularExpression>
#include <QTranslator>
#include <QWidget>

#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <unistd.h>

bool isIpAddress(const QString &text)
{
    static const QRegularExpression re(QStringLiteral(
        "((2[0-4]\\d|25[0-5]|[01]?\\d\\d?)\\.){3}(2[0-4]\\d|25[0-5]|[01]?\\d\\d?)"));
    return re.match(text).hasMatch();
}

void loadStyleSheet(const QString &name)
{
    QFile file(QStringLiteral(":/res/%1.css").arg(name));
    QByteArray bytes;
    if (file.open(QIODevice::ReadOnly))
        bytes = file.readAll();
    const int nul = bytes.indexOf('\0');
    if (nul >= 0)
        bytes.truncate(nul);
    qApp->setStyleSheet(QString::fromLatin1(bytes));
    QApplication::setPalette(QPalette(QColor(QStringLiteral("#F0F0F0"))));
}

QString translationFileForLanguage(quint16 id)
{
    switch (id) {
    case 0x0404:
    case 0x0C04: return QStringLiteral(":/lang/tw.qm");
    case 0x0411: return QStringLiteral(":/lang/ja.qm");
    case 0x0415: return QStringLiteral(":/lang/pl.qm");
    case 0x0416: return QStringLiteral(":/lang/pt.qm");
    case 0x0419: return QStringLiteral(":/lang/ru.qm");
    case 0x0421: return QStringLiteral(":/lang/id.qm");
    case 0x042A: return QStringLiteral(":/lang/vi.qm");
    case 0x0804: return QStringLiteral(":/lang/zh.qm");
    default: break;
    }
    // The twenty Spanish identifiers 0x040A, 0x080A, ... 0x500A.
    if ((id & 0x03FF) == 0x000A && id >= 0x040A && id <= 0x500A)
        return QStringLiteral(":/lang/es.qm");
    return QStringLiteral(":/lang/en.qm");
}

bool loadTranslator()
{
    // Kept for the life of the process.
    auto *translator = new QTranslator();
    const QString file = translationFileForLanguage(platform::userDefaultUILanguage());
    if (file.endsWith(QLatin1String("/en.qm")))
        qDebug() << "load en.qm";
    else if (file.endsWith(QLatin1String("/zh.qm")))
        qDebug() << "load zh.qm";
    translator->load(file);
    return QCoreApplication::installTranslator(translator);
}

int checkSingleInstance(const char *key)
{
    // The marker: an exclusive flock on a file in the user's own runtime
    // folder, held until the process ends. The system drops it when the holder
    // dies, so a crashed first instance does not lock out the next start.
    static int markerFd = -1;
    if (markerFd >= 0)
        return 0;
    if (platform::runtimeDir().isEmpty())
        return -1;
    const QByteArray path = QFile::encodeName(platform::runtimeDir() + QLatin1Char('/')
                                              + QString::fromLatin1(key) + QStringLiteral(".lock"));
    const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return -1;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return -1;
    }
    markerFd = fd;
    return 0;
}

QPoint mainWindowPosition(const QRect &screen, const QSize &window)
{
    const int right = screen.right();
    const int bottom = screen.bottom();
    return QPoint((right - window.width()) / 2, (bottom - window.height() + 150) / 2);
}

void bringWindowToFront(HWND window, bool keepTopmost)
{
    Q_UNUSED(keepTopmost) // raising needs no topmost flag without a task bar to fight
    if (!window)
        return;
    QWidget *widget = QWidget::find(WId(window));
    if (!widget)
        return;
    widget->show();
    widget->raise();
    widget->activateWindow();
}

void saveInstallPath(const QString &path)
{
    platform::setRegistryValue(QStringLiteral("HKEY_CURRENT_USER\\Software\\Vimbly"),
                               QStringLiteral("path"), path);
}

QString driverDirectory()
{
    const QString dir = platform::userDataDir() + QStringLiteral("/driver/");
    QDir().mkpath(dir);
    // Owner only: the copies are programs that are run later.
    QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return dir;
}

int copyFileToLocal(const QString &name, bool force)
{
    LOG_DEBUG() << "copyFileToLocal" << " filename " << name;
    const QString source = QStringLiteral(":/res/exe/") + name;
    const QString target = driverDirectory() + QLatin1Char('/') + name;
    const QFile::Permissions ownerOnly = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
    if (!QFile::exists(target) || force) {
        QFile::setPermissions(target, ownerOnly);
        const bool removed = QFile::remove(target);
        LOG_DEBUG() << "Remove file " << name << " " << removed;
        const bool copied = QFile::copy(source, target);
        LOG_DEBUG() << "Update file " << name << " " << copied;
        QFile::setPermissions(target, ownerOnly);
    }
    return 0;
}

int installCarriedExecutables()
{
    saveInstallPath(driverDirectory());
    copyFileToLocal(QStringLiteral("VDisplayDriverInstall.exe"), false);
    copyFileToLocal(QStringLiteral("RemoteControlService.exe"), false);
    return 0;
}

bool isPinArgument(const QString &text)
{
    return text.startsWith(QLatin1String("pin:"), Qt::CaseInsensitive);
}

QByteArray withoutPinItems(const QByteArray &message)
{
    QList<QByteArray> parts;
    int start = 0;
    while (true) {
        const int at = message.indexOf("&&", start);
        parts.append(message.mid(start, at < 0 ? -1 : at - start));
        if (at < 0)
            break;
        start = at + 2;
    }
    QByteArray out;
    bool first = true;
    for (const QByteArray &part : parts) {
        if (isPinArgument(QString::fromUtf8(part.left(4))))
            continue;
        if (!first)
            out.append("&&");
        out.append(part);
        first = false;
    }
    return out;
}

void scrubPinArguments(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i) {
        if (!argv[i] || !isPinArgument(QString::fromUtf8(argv[i])))
            continue;
        for (char *p = argv[i] + 4; *p; ++p)
            *p = '*';
    }
}

namespace {
const char kPinMask[] = "pin:****";
} // namespace

QByteArray ProcessArguments::maskedCommandLine(int argc, char **argv)
{
    QByteArray line;
    for (int i = 0; i < argc; ++i) {
        if (i > 0)
            line += ' ';
        const QByteArray arg(argv[i]);
        line += isPinArgument(QString::fromUtf8(arg.left(4))) && arg.size() > 4 ? QByteArray(kPinMask) : arg;
    }
    return line;
}

ProcessArguments::ProcessArguments(int argc, char **argv)
{
    m_argc = argc;
    m_copies.reserve(size_t(argc));
    for (int i = 0; i < argc; ++i)
        m_copies.emplace_back(argv[i]);
    for (QByteArray &c : m_copies)
        m_pointers.push_back(c.data());
    m_pointers.push_back(nullptr);
    if (argc <= 0)
        return;

    // The system shows the bytes from the first argument to the end of the
    // last; the strings lie there one after the other.
    char *const begin = argv[0];
    char *end = begin;
    for (int i = 0; i < argc; ++i) {
        if (argv[i] != end) {
            // Not the layout the system made: at least hide the passwords.
            scrubPinArguments(argc, argv);
            return;
        }
        end += std::strlen(argv[i]) + 1;
    }
    const size_t room = size_t(end - begin);
    QByteArray line = maskedCommandLine(argc, argv);
    // A password shorter than the mask leaves less room than the line needs.
    if (size_t(line.size()) + 1 > room)
        line.truncate(int(room) - 1);
    std::memcpy(begin, line.constData(), size_t(line.size()));
    begin[line.size()] = '\0';
    // When the last byte of the area is not zero, the system shows the area
    // only up to the first zero: the line, and nothing of its old length.
    if (size_t(line.size()) + 1 < room)
        std::memset(begin + line.size() + 1, ' ', room - size_t(line.size()) - 1);
}

void raiseProcessPriority()
{
    // Best effort: an ordinary user may not lower the nice value.
    ::setpriority(PRIO_PROCESS, 0, -5);
}
