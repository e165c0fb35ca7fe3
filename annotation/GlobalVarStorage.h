#pragma once
// GlobalVarStorage: the annotation settings, an ini file mirrored in memory in
// one shared record, GlobalVar. Made on first use and kept until exit; all
// callers are on the UI thread.
//
//   GlobalVarStorage *store = GlobalVarStorage::instance();
//   std::shared_ptr<GlobalVar> var = store->getGlobalVar();
//   if (var->values->annotatorPen == 0) ...            // 1 ball mode, 0 no-ball mode
//   var->maps->windows[1560] = overlay->winId();
//   var->tools->setWindowTopmost(overlay->winId());
//
// The file is read once, at creation, with the defaults of kKeys below; the
// setters change the record and write their key back. A change made to the
// file from outside is synchronised into the settings object but never
// reaches the record: the record keeps the values of the load and of the
// setters until the next start. The file is per user (annotationStoreDir),
// the folder owner-only and the file readable by its owner only: it holds
// passwords. Six-digit defaults come from a cryptographic random source and
// stay in memory until a setter stores one.

#include <QDir>
#include <QMap>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QVector>
#include <QtGlobal>

#include <array>
#include <memory>

struct GlobalVar;
class QFileSystemWatcher;
class QSettings;
class QWidget;

struct GlobalValueLike {
    qint32 closeButtonMode = 0;
    bool isMirrorNameNeed = false;
    qint32 castMode = 0;
    qint32 mirrorMode = 0;
    qint32 floatButton = 0;
    qint32 autoRun = 0;
    qint16 pattern = 0;
    qint32 autoFillScreen = 0;
    bool pwd_enable = false;
    bool uiLanguageListed = false;
    qint32 pinCodeIntervalTime = 0;
    bool pinCodeWinShowable = false;
    qint32 screenGroupOpened = 0;
    qint32 annotatorPen = 0;
    qint32 screenShape = 0;
    qint32 screenOrientation = 0;
};

struct GlobalStringLike {
    QString name;
    char featureText[1024] = {};
    char deviceInfo[1024] = {};
    QString backgroundPath;
    QString networkDevice;
    QString skiped_version;
};

struct GlobalMapLike {
    QMap<qint32, quintptr> windows; // slot -> native window (0: none)
    QVector<qint32> languages;
};

// Window and system helpers; one per process, stateless.
class GlobalTools {
public:
    static GlobalTools &instance();

    // Our own window of that handle is raised over the others (it keeps its
    // place and focus); another program's window is left alone. Returns 0.
    int setWindowTopmost(quintptr window);
    // The counterpart: the window is no longer raised by us. Returns 0.
    int setWindowNotTopmost(quintptr window);
    // Keeps the display (and machine) required, or ends that; the state before.
    quint32 keepDisplayAwake(bool on);
    // Whether the session starts the program (the entry "Vimbly" with a command).
    bool isAutoRun();
    // 0: the entry starts nothing; 2: the program with "-slient"; else the program. Returns 0.
    int setAutoRun(int mode);
    // Raises the windows of slots 1555, 1556 and 1560, and raises and places
    // the window of slot 1558 (registeredWindowPosition). Returns 0.
    int raiseRegisteredWindows();

    // Where slot 1558's window goes on a screen of that size.
    static QPoint registeredWindowPosition(const QSize &screen);

private:
    GlobalTools() = default;
    std::shared_ptr<GlobalVar> registered;
};

struct GlobalVar {
    bool FullScreenMode = false;
    bool password_enable = false;
    bool PinCode = false;
    bool group_need_mirror = false;
    QString ssid;
    QString pwd;
    QString ip;
    qint32 lastResult = 1;
    qint32 ScreenTypes = 0;
    QDir saveDirectory;
    qint32 log_clear = 0;
    QString system_name;
    qint32 featureWord = 0;
    qint32 screen_group_mode = 0;
    QString password;
    QString pinCodeText;
    qint32 main_window_style = 0;
    qint32 screenWidth = -1;
    qint32 screenHeight = -1;
    std::shared_ptr<GlobalValueLike> values;
    std::shared_ptr<GlobalStringLike> strings;
    std::shared_ptr<GlobalMapLike> maps;
    GlobalTools *tools = &GlobalTools::instance();
};

// The network name, password and address together.
struct NetworkInfo {
    QString ssid;
    QString pwd;
    QString ip;
};

// The index of value in a five-entry table, or -1.
int indexInTable(const std::array<qint32, 5> &table, qint32 value);

class GlobalVarStorage : public QObject {
public:
    static GlobalVarStorage *instance();
    // A store on its own file (tests); the process's store uses settingsPath().
    explicit GlobalVarStorage(const QString &iniPath);
    ~GlobalVarStorage() override;

    // "<annotationStoreDir>/nortavia.ini".
    static QString settingsPath();

    std::shared_ptr<GlobalVar> getGlobalVar() const { return globalVar; }

    // Getters.
    QDir saveDirectory() const;
    qint32 logClear() const;
    int screenTypesIndex() const;
    NetworkInfo networkInfo() const;
    QString password() const;
    qint32 screenGroupMode() const;
    QString systemName() const;
    bool groupNeedMirror() const;
    // "success", "cancel", "failed" or empty for lastResult; lastResult is 1 afterwards.
    QString resultText();

    // Setters: the record, then the key in the file.
    void setSaveDirectory(const QDir &dir);
    void setFullScreenMode(bool on);
    void setGroupNeedMirror(bool on);
    void setMirrorNameNeed(bool on);
    void setLogClear(qint32 value);
    void setMainWindowStyle(qint32 style);
    // index 0 to 4 into {1, 2, 4, 9, 16}; any other index changes nothing.
    void setScreenTypes(int index);
    void setNetworkInfo(const QString &ssid, const QString &pwd, const QString &ip);
    void setLastResult(qint32 result);
    void setPinCode(const QString &code);
    void setName(const QString &name);
    // An empty text stores a new six-digit number.
    void setPassword(const QString &text);
    void setScreenGroupMode(qint32 mode);
    void setPasswordEnable(const QString &text);

    // A new six-digit number as text, 100000 to 999999.
    static QString newSixDigitNumber();

private:
    void loadAllSettings();
    void buildDeviceInfo();
    void findBackgroundImage();
    // Writes pending changes and reads others'; the file stays owner-only.
    void synchronise();

    QMutex storeMutex;
    std::unique_ptr<QSettings> iniSettings;
    std::unique_ptr<QSettings> webSettings;
    QFileSystemWatcher *iniWatcher = nullptr;
    std::shared_ptr<GlobalVar> globalVar;
    std::array<qint32, 5> screenTypeTable{{1, 2, 4, 9, 16}};
};

// Where a widget is and where a box of a given size would be centred.
struct CentredPlacement {
    int x = 0;
    int y = 0;
    int screen = 0;
    int centreX = 0;
    int centreY = 0;
};

class WidgetPlacement {
public:
    explicit WidgetPlacement(QWidget *widget = nullptr) : widget(widget) {}
    // With a widget: its position and screen number, and the centre of a box of
    // width x height on that screen (measured with the default screen's size).
    // Without one: the default screen, and x, y and screen keep what into holds.
    CentredPlacement centredPosition(int width, int height, CentredPlacement into = CentredPlacement()) const;

private:
    QWidget *widget;
};
