#pragma once
// The window picker: the user chooses the whole screen, the extended screen
// or one application window. In the full configuration the two tool tiles
// stand above the window list; in the window-only one only the list shows.
// The list is refreshed on a thread of Qt's global pool each time the picker
// is shown; every choice reaches the main window through signals. The listed
// windows' pictures (previews and the tiles' thumbnails) come from one
// WindowPictures, which keeps each listed window redirected while the picker
// shows it.
//
//   auto picker = std::make_shared<StartMirror>();
//   picker->mainWindow = this;              // never listed
//   connect(picker.get(), &StartMirror::signalStartMirrorTool, ...);
//   connect(picker.get(), &StartMirror::signalSelectedWindowChange, ..., Qt::QueuedConnection);
//   picker->ShowIt(false);                  // window-only
//
// windows and currentTool are shared by the refresh and the UI-thread slots
// and guarded by mutex (not recursive); the refresh takes its pictures first,
// then holds it for the rest and tells the UI thread everything through
// queued signals. Refreshes run one at a time.

#include "mirror/picker/windowpickertypes.h"

#include <QMap>
#include <QMutex>
#include <QWaitCondition>
#include <QWidget>

#include <atomic>
#include <memory>

class QPushButton;
class WindowPictures;
class VWidgetButton;
namespace platform {
struct TopLevelWindow;
}
namespace Ui {
class StartMirror;
}

class StartMirror : public QWidget {
    Q_OBJECT
public:
    explicit StartMirror(QWidget *parent = nullptr);
    ~StartMirror() override;

    QPushButton *startButton = nullptr;
    QWidget *mainWindow = nullptr;
    QWidget *toolSection = nullptr;

    // Whether a window passes the listing filters (exact, in this order).
    static bool isListable(const platform::TopLevelWindow &w, HWND mainWindow, HWND desktop);

    MirrorTool tool() const;
    QMap<HWND, WindowInfo> listedWindows() const;
    // The listed windows' pictures; the tiles ask it for their thumbnails.
    WindowPictures *windowPictures() const { return m_pictures.get(); }

signals:
    void signalStartMirrorTool(MirrorTool index);
    void signalSelectedWindowChange(HWND window);
    void signalAddWinItem(WindowInfo info);
    void signalUpdateWindowList();
    void signalUpdateWinItem(WindowInfo info);
    void signalUpdateListPos();

public slots:
    void ShowIt(bool fullConfig);
    void HideIt();
    void OnMirrorTool(bool checked);
    HWND GetSelectedWindow();
    void OnWindowSelected(HWND selected);
    void startUpdateListAsync();
    void MirrorToolChanged(MirrorTool tool);
    void uncheckAllWindow();

private slots:
    void on_pushButton_close_clicked();
    void on_pushButton_start_mirror_clicked();
    // checkedTools: the tool tiles checked when the refresh was started.
    void updateWindowList(QList<MirrorTool> checkedTools);
    void CheckStartMirrorBtnStatus();
    void OnNewWindowUpdate(WindowInfo info);
    void on_pushButton_start_return_clicked();

private:
    // Under the lock already held.
    void clearSelectionLocked();
    void selectScreenTile();
    // Hidden: the windows need no pictures any more.
    void releaseWindows();

    Ui::StartMirror *ui;
    mutable QMutex mutex;
    QMap<MirrorTool, VWidgetButton *> toolButtons;
    QMap<HWND, WindowInfo> windows;
    MirrorTool currentTool = ScreenMirror;

    // The main window's id, read on the UI thread for the refresh.
    std::atomic<HWND> m_mainWindowId{0};
    std::unique_ptr<WindowPictures> m_pictures;
    std::atomic<bool> m_shown{false};
    QMutex m_refreshMutex;
    // Refreshes started and not yet over; the destructor waits for them.
    QMutex m_taskMutex;
    QWaitCondition m_tasksDone;
    int m_tasks = 0;
    bool m_closing = false;
};
