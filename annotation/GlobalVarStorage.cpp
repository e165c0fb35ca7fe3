/*
 * Loads an ini file into one shared record and writes changes back key by key. The constructor
 * prepares the folder, opens the settings, fills the record with stored or default values and then
 * watches the file. Setters that persist a value change the record, set the key and call
 * synchronise, which flushes the file and sets its permissions; those that change the name or a
 * password flag also rebuild the device line. Callers holding the shared pointer see new values at
 * once, because the record is changed in place. The window helpers look up registered handles in
 * that same record, and a small placement helper works out centred positions.
 */
#include "annotation/GlobalVarStorage.h"

#include "kits/logger.h"
#include "platform/autostart.h"
#include "platform/executionstate.h"
#include "platform/paths.h"
#include "platform/uilang.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QGuiApplication>
#include <QRandomGenerator>
#include <QScreen>
#include <QSettings>
#include <QStandardPaths>
#include <QThread>
#include <QWidget>

#include <cstdio>
#include <cstring>

namespace {
const char *const kAutoRunName = "Vimbly";

QSize defaultScreenSize()
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    return screen ? screen->geometry().size() : QSize();
}

// Truth values are written as "1" or an empty text.
QString flagText(bool on) { return on ? QStringLiteral("1") : QString(QLatin1String("")); }
} // namespace

int indexInTable(const std::array<qint32, 5> &table, qint32 value)
{
    for (int i = 0; i < 5; ++i)
        if (table[size_t(i)] == value)
            return i;
    return -1;
}

// GlobalTools ---------------------------------------------------------------

GlobalTools &GlobalTools::instance()
{
    static GlobalTools *tools = new GlobalTools; // kept until exit
    return *tools;
}

int GlobalTools::setWindowTopmost(quintptr window)
{
    if (QWidget *w = QWidget::find(WId(window)))
        w->raise();
    return 0;
}

int GlobalTools::setWindowNotTopmost(quintptr window)
{
    // Our windows are raised only when asked; nothing stays to undo.
    Q_UNUSED(window);
    return 0;
}

quint32 GlobalTools::keepDisplayAwake(bool on)
{
    using namespace platform;
    return setThreadExecutionState(on ? (kEsContinuous | kEsDisplayRequired | kEsSystemRequired) : kEsContinuous);
}

bool GlobalTools::isAutoRun()
{
    return !platform::autostartCommand(QLatin1String(kAutoRunName)).isEmpty();
}

int GlobalTools::setAutoRun(int mode)
{
    const QString program = QCoreApplication::applicationFilePath();
    if (mode == 0)
        platform::setAutostartEntry(QLatin1String(kAutoRunName), QString(), {});
    else if (mode == 2)
        platform::setAutostartEntry(QLatin1String(kAutoRunName), program, {QStringLiteral("-slient")});
    else
        platform::setAutostartEntry(QLatin1String(kAutoRunName), program, {});
    return 0;
}

// Scales the offset (30, 150) from a 1920 x 1080 reference, or 1080 x 1920 when the screen is
// taller than wide. A 2560 x 1440 screen gives 2560 * 30 / 1920 = 40 and 1440 * 150 / 1080 = 200.
// A square screen uses the landscape reference, and a missing one ends at (0, 0).
QPoint GlobalTools::registeredWindowPosition(const QSize &screen)
{
    const bool landscape = screen.width() >= screen.height();
    const float refW = landscape ? 1920.0f : 1080.0f;
    const float refH = landscape ? 1080.0f : 1920.0f;
    return QPoint(int(float(screen.width() * 30) / refW), int(float(screen.height() * 150) / refH));
}

int GlobalTools::raiseRegisteredWindows()
{
    // Fetched on first use rather than in the constructor: building a GlobalVar calls
    // GlobalTools::instance(), so asking for the store there would re-enter the store's own
    // creation.
    if (!registered)
        registered = GlobalVarStorage::instance()->getGlobalVar();
    QMap<qint32, quintptr> &windows = registered->maps->windows;
    // Each raise goes over the previous one, so the order decides the stacking and slot 1560 ends
    // on top. A slot holding 0 finds no widget and is passed over.
    setWindowTopmost(windows[1555]);
    setWindowTopmost(windows[1556]);
    if (QWidget *w = QWidget::find(WId(windows[1558]))) {
        w->move(registeredWindowPosition(defaultScreenSize()));
        w->raise();
    }
    setWindowTopmost(windows[1560]);
    return 0;
}

// GlobalVarStorage ---------------------------------------------------------

GlobalVarStorage *GlobalVarStorage::instance()
{
    static GlobalVarStorage *store = new GlobalVarStorage(settingsPath()); // kept until exit
    return store;
}

QString GlobalVarStorage::settingsPath()
{
    return platform::annotationStoreDir() + QStringLiteral("/nortavia.ini");
}

QString GlobalVarStorage::newSixDigitNumber()
{
    return QString::number(QRandomGenerator::system()->bounded(100000, 1000000));
}

GlobalVarStorage::GlobalVarStorage(const QString &iniPath)
{
    const QString dir = QFileInfo(iniPath).absolutePath();
    // The folder has to exist before its permissions are set and before QSettings writes into it;
    // the owner's execute bit is what allows entering it.
    QDir().mkpath(dir);
    QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    iniSettings = std::make_unique<QSettings>(iniPath, QSettings::IniFormat);
    webSettings = std::make_unique<QSettings>(QCoreApplication::applicationDirPath()
                                                  + QStringLiteral("/webserver/webserver.ini"),
                                              QSettings::IniFormat);
    // Loading comes before watching because QFileSystemWatcher cannot add a path that does not
    // exist, and on a first start the load creates the file by storing the name key.
    loadAllSettings();
    iniWatcher = new QFileSystemWatcher(this);
    iniWatcher->addPath(iniPath);
    // Others' edits reach the settings object only; the record keeps its values.
    connect(iniWatcher, &QFileSystemWatcher::fileChanged, this, [this] { iniSettings->sync(); });
    LOG_INFO() << "gvs is in";
}

GlobalVarStorage::~GlobalVarStorage()
{
    LOG_INFO() << "gvs is out:" << QThread::currentThread()->objectName();
    // Gives up only the store's share; a caller still holding the pointer keeps the record alive.
    globalVar.reset();
}

void GlobalVarStorage::synchronise()
{
    // sync may create or replace the file, so the permissions are applied after it, each time.
    iniSettings->sync();
    if (QFile::exists(iniSettings->fileName()))
        QFile::setPermissions(iniSettings->fileName(), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

void GlobalVarStorage::loadAllSettings()
{
    QSettings &ini = *iniSettings;
    screenTypeTable = {{1, 2, 4, 9, 16}};
    globalVar = std::make_shared<GlobalVar>();
    GlobalVar &g = *globalVar;
    g.strings = std::make_shared<GlobalStringLike>();
    g.maps = std::make_shared<GlobalMapLike>();
    g.values = std::make_shared<GlobalValueLike>();
    GlobalValueLike &v = *g.values;
    GlobalStringLike &s = *g.strings;

    s.name = ini.value(QStringLiteral("name")).toString();
    // A null string means the key is missing, as opposed to present and empty; writing it once
    // creates the file on a first start.
    if (s.name.isNull()) {
        ini.setValue(QStringLiteral("name"), QString(QLatin1String("")));
        synchronise();
    }
    g.saveDirectory.setPath(ini.value(QStringLiteral("save_directory")).toString());
    g.log_clear = ini.value(QStringLiteral("log_clear"), -1).toInt();
    g.system_name = ini.value(QStringLiteral("system_name"), QString()).toString();
    if (g.system_name.isEmpty())
        g.system_name = QStringLiteral("Vimbly");
    synchronise();

    g.password_enable = ini.value(QStringLiteral("password_enable")).toBool();
    g.PinCode = ini.value(QStringLiteral("PinCode"), QString()).toBool();
    g.group_need_mirror = ini.value(QStringLiteral("group_need_mirror"), QString()).toBool();
    v.isMirrorNameNeed = ini.value(QStringLiteral("isMirrorNameNeed"), QString()).toBool();
    g.ssid = ini.value(QStringLiteral("ssid"), QString()).toString();
    g.ip = ini.value(QStringLiteral("ip"), QString()).toString();
    // The default is not written back, so without a stored key a new number is drawn at every
    // start. password below draws its own, separate number.
    g.pwd = ini.value(QStringLiteral("pwd"), newSixDigitNumber()).toString();
    g.ScreenTypes = ini.value(QStringLiteral("ScreenTypes"), 4).toInt();
    // Needs name, password_enable and PinCode, so it runs only after all three are loaded.
    buildDeviceInfo();

    g.screen_group_mode = ini.value(QStringLiteral("screen_group_mode"), 1).toInt();
    g.password = ini.value(QStringLiteral("password"), newSixDigitNumber()).toString();
    v.pwd_enable = ini.value(QStringLiteral("pwd_enable"), false).toBool();
    // QVariant turns text into false when it is empty, "0" or "false" and into true otherwise, so
    // flagText's two values read back as written.
    g.FullScreenMode = ini.value(QStringLiteral("FullScreenMode"), QStringLiteral("1")).toBool();
    g.main_window_style = ini.value(QStringLiteral("main_window_style"), 0).toInt();

    // The primary display in device pixels.
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        // Qt reports geometry in device-independent pixels: 1280 x 720 at a ratio of 1.5 becomes
        // 1920 x 1080. Without a screen both fields stay -1.
        const QSize px = screen->geometry().size() * screen->devicePixelRatio();
        g.screenWidth = px.width();
        g.screenHeight = px.height();
    }
    for (qint32 slot = 1551; slot <= 1560; ++slot)
        g.maps->windows.insert(slot, 0);

    v.mirrorMode = ini.value(QStringLiteral("mirrorMode"), 1).toInt();
    v.castMode = ini.value(QStringLiteral("castMode"), 1).toInt();
    v.floatButton = ini.value(QStringLiteral("floatButton"), 2).toInt();
    v.autoRun = ini.value(QStringLiteral("autoRun"), 0).toInt();
    v.pattern = qint16(ini.value(QStringLiteral("pattern"), 0).toInt());
    v.autoFillScreen = ini.value(QStringLiteral("autoFillScreen"), false).toBool() ? 1 : 0;
    v.closeButtonMode = ini.value(QStringLiteral("closeButtonMode"), 0).toInt();
    s.networkDevice = ini.value(QStringLiteral("networkDevice"), QStringLiteral("auto update device")).toString();

    g.maps->languages = {0x0419, 0x040C, 0x080C, 0x0C0C, 0x100C, 0x140C, 0x0410, 0x0810};
    v.uiLanguageListed = g.maps->languages.contains(qint32(platform::userDefaultUILanguage()));

    v.pinCodeIntervalTime = ini.value(QStringLiteral("pinCodeIntervalTime"), 1).toInt();
    v.pinCodeWinShowable = ini.value(QStringLiteral("pinCodeWinShowable"), true).toBool();
    v.screenGroupOpened = ini.value(QStringLiteral("screenGroupOpened"), 0).toInt();
    v.annotatorPen = ini.value(QStringLiteral("annotatorPen"), 1).toInt();
    s.skiped_version = ini.value(QStringLiteral("skiped_version"), QString()).toString();

    const QSize screen = defaultScreenSize();
    // 0 is wider than tall, 1 taller than wide, 2 square. Without a screen the size is -1 x -1,
    // which also gives 2.
    v.screenShape = screen.width() > screen.height() ? 0 : (screen.width() < screen.height() ? 1 : 2);
    if (const QScreen *primary = QGuiApplication::primaryScreen())
        v.screenOrientation = int(primary->orientation());
    findBackgroundImage();
}

// Rebuilds the feature word and the two texts from name, password_enable and PinCode, and must run
// after one of them changes. Either flag selects 0x3043FF, which differs from 0x3043BF only in bit
// 0x40. With the name Room and a flag set, the line reads
// Pelmora516:Room:8121:25123:56789:sn=0x3043ff:8.
void GlobalVarStorage::buildDeviceInfo()
{
    GlobalVar &g = *globalVar;
    GlobalStringLike &s = *g.strings;
    // Clears the whole buffers, since snprintf writes only up to its terminating zero and the tail
    // of a longer earlier text would remain.
    std::memset(s.featureText, 0, sizeof s.featureText);
    std::memset(s.deviceInfo, 0, sizeof s.deviceInfo);
    g.featureWord = (g.password_enable || g.PinCode) ? 0x3043FF : 0x3043BF;
    std::snprintf(s.featureText, sizeof s.featureText, "0x%x", unsigned(g.featureWord));
    const QByteArray name = s.name.toUtf8();
    // A long name is cut so that the line and its terminating zero fit.
    std::snprintf(s.deviceInfo, sizeof s.deviceInfo, "Pelmora516:%s:8121:25123:56789:sn=0x%x:8", name.constData(),
                  unsigned(g.featureWord));
}

void GlobalVarStorage::findBackgroundImage()
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    QString &path = globalVar->strings->backgroundPath;
    path.clear();
    if (!QDir(folder).exists())
        return;
    // The order is the preference: with both files present the jpg wins.
    for (const char *name : {"/background.jpg", "/background.png"}) {
        const QString candidate = folder + QLatin1String(name);
        if (QFile::exists(candidate)) {
            path = candidate;
            return;
        }
    }
}

// Getters -------------------------------------------------------------------

QDir GlobalVarStorage::saveDirectory() const { return globalVar->saveDirectory; }
qint32 GlobalVarStorage::logClear() const { return globalVar->log_clear; }
// A stored 9 gives 3; a value outside the table, for instance one edited into the file, gives -1.
int GlobalVarStorage::screenTypesIndex() const { return indexInTable(screenTypeTable, globalVar->ScreenTypes); }
NetworkInfo GlobalVarStorage::networkInfo() const { return {globalVar->ssid, globalVar->pwd, globalVar->ip}; }
QString GlobalVarStorage::password() const { return globalVar->password; }
qint32 GlobalVarStorage::screenGroupMode() const { return globalVar->screen_group_mode; }
QString GlobalVarStorage::systemName() const { return globalVar->system_name; }
bool GlobalVarStorage::groupNeedMirror() const { return globalVar->group_need_mirror; }

// Reading consumes the result: after a "failed" the next call says "cancel", until setLastResult
// is called again. Codes outside -3 to 1 give an empty text.
QString GlobalVarStorage::resultText()
{
    QString text;
    switch (globalVar->lastResult) {
    case 0: text = QStringLiteral("success"); break;
    case 1: text = QStringLiteral("cancel"); break;
    case -1:
    case -2:
    case -3: text = QStringLiteral("failed"); break;
    default: break;
    }
    globalVar->lastResult = 1;
    return text;
}

// Setters -------------------------------------------------------------------

void GlobalVarStorage::setSaveDirectory(const QDir &dir)
{
    // QMutex is not recursive by default, so a setter holding it must not call another that locks.
    // synchronise and buildDeviceInfo take no lock and can be called from inside; the getters do
    // not lock either.
    QMutexLocker lock(&storeMutex);
    iniSettings->setValue(QStringLiteral("save_directory"), dir.absolutePath());
    globalVar->saveDirectory = dir;
    synchronise();
}

void GlobalVarStorage::setFullScreenMode(bool on)
{
    globalVar->FullScreenMode = on;
    iniSettings->setValue(QStringLiteral("FullScreenMode"), flagText(on));
    synchronise();
}

void GlobalVarStorage::setGroupNeedMirror(bool on)
{
    QMutexLocker lock(&storeMutex);
    iniSettings->setValue(QStringLiteral("group_need_mirror"), flagText(on));
    synchronise();
    globalVar->group_need_mirror = on;
}

void GlobalVarStorage::setMirrorNameNeed(bool on)
{
    QMutexLocker lock(&storeMutex);
    globalVar->values->isMirrorNameNeed = on;
    iniSettings->setValue(QStringLiteral("isMirrorNameNeed"), flagText(on));
    synchronise();
}

void GlobalVarStorage::setLogClear(qint32 value)
{
    QMutexLocker lock(&storeMutex);
    globalVar->log_clear = value;
    iniSettings->setValue(QStringLiteral("log_clear"), value);
    synchronise();
}

void GlobalVarStorage::setMainWindowStyle(qint32 style)
{
    globalVar->main_window_style = style < 0 ? 0 : style;
    iniSettings->setValue(QStringLiteral("main_window_style"), globalVar->main_window_style);
    synchronise();
}

void GlobalVarStorage::setScreenTypes(int index)
{
    if (index < 0 || index > 4)
        return;
    QMutexLocker lock(&storeMutex);
    globalVar->ScreenTypes = screenTypeTable[size_t(index)];
    // The file holds the table value, not the index: index 3 stores 9.
    iniSettings->setValue(QStringLiteral("ScreenTypes"), globalVar->ScreenTypes);
    synchronise();
}

void GlobalVarStorage::setNetworkInfo(const QString &ssid, const QString &pwd, const QString &ip)
{
    QMutexLocker lock(&storeMutex);
    globalVar->ssid = ssid;
    globalVar->pwd = pwd;
    globalVar->ip = ip;
    iniSettings->setValue(QStringLiteral("ssid"), ssid);
    iniSettings->setValue(QStringLiteral("ip"), ip);
    iniSettings->setValue(QStringLiteral("pwd"), pwd);
    synchronise();
}

void GlobalVarStorage::setLastResult(qint32 result)
{
    QMutexLocker lock(&storeMutex);
    globalVar->lastResult = result;
}

// The record keeps the code and a flag for whether there is one; only the flag is refilled at
// load. The device line is rebuilt last because it depends on that flag.
void GlobalVarStorage::setPinCode(const QString &code)
{
    globalVar->pinCodeText = code;
    globalVar->PinCode = !code.isEmpty();
    iniSettings->setValue(QStringLiteral("PinCode"), code);
    synchronise();
    buildDeviceInfo();
}

void GlobalVarStorage::setName(const QString &name)
{
    QMutexLocker lock(&storeMutex);
    globalVar->strings->name = name;
    iniSettings->setValue(QStringLiteral("name"), name);
    synchronise();
    buildDeviceInfo();
}

// The number is chosen once and then written from the record, so memory and file hold the same
// text.
void GlobalVarStorage::setPassword(const QString &text)
{
    globalVar->password = text.isEmpty() ? newSixDigitNumber() : text;
    iniSettings->setValue(QStringLiteral("password"), globalVar->password);
    synchronise();
}

void GlobalVarStorage::setScreenGroupMode(qint32 mode)
{
    QMutexLocker lock(&storeMutex);
    globalVar->screen_group_mode = mode;
    iniSettings->setValue(QStringLiteral("screen_group_mode"), mode);
    synchronise();
}

void GlobalVarStorage::setPasswordEnable(const QString &text)
{
    QMutexLocker lock(&storeMutex);
    globalVar->password_enable = !text.isEmpty();
    iniSettings->setValue(QStringLiteral("password_enable"), text);
    synchronise();
    buildDeviceInfo();
}

// WidgetPlacement -----------------------------------------------------------

CentredPlacement WidgetPlacement::centredPosition(int width, int height, CentredPlacement into) const
{
    // -1 selects the primary screen below; it stays for a null widget and comes back from indexOf
    // when the widget's screen is not in the list.
    int screenNumber = -1;
    if (widget) {
        into.x = widget->x();
        into.y = widget->y();
        screenNumber = QGuiApplication::screens().indexOf(widget->screen());
        into.screen = screenNumber;
    }
    const QList<QScreen *> screens = QGuiApplication::screens();
    const QScreen *s = (screenNumber >= 0 && screenNumber < screens.size()) ? screens[screenNumber]
                                                                            : QGuiApplication::primaryScreen();
    const QRect g = s ? s->geometry() : QRect();
    const QSize whole = defaultScreenSize();
    // Screen origin plus half the default screen, less half the box. For a screen starting at x =
    // 1920, a 1920 x 1080 default and a 400 x 300 box, centreX is 1920 + 960 - 200 = 2680; with
    // top 0, centreY is 540 - 150 = 390.
    into.centreX = g.left() + whole.width() / 2 - width / 2;
    into.centreY = g.top() + whole.height() / 2 - height / 2;
    return into;
}
