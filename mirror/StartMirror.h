#pragma once
// The window picker: the user chooses the whole screen, the extended screen
// or one application window. In the full configuration the two tool tiles
// stand above the window list; in the window-only one only the list shows.
// The list is refreshed on a thread of Qt's global pool each time the picker
// is shown; every choice reaches the main window through signals.
//
//   auto picker = std::make_shared<StartMirror>();
//   picker->mainWindow = this;              // never listed
//   connect(picker.get(), &StartMirror::signalStartMirrorTool, ...);
//   connect(picker.get(), &StartMirror::signalSelectedWindowChange, ..., Qt::QueuedConnection);
//   picker->ShowIt(false);                  // window-only
//
// windows and currentTool are shared by the refresh and the UI-thread slots
// and guarded by mutex (not recursive); the refresh holds it throughout and
// tells the UI thread everything through queued signals.

#include "mirror/windowpickertypes.h"

#include <QMap>
#include <QMutex>
#include <QWaitCondition>
#include <QWidget>

#include <atomic>

class QPushButton;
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
    void updateWindowList();
    void CheckStartMirrorBtnStatus();
    void OnNewWindowUpdate(WindowInfo info);
    void on_pushButton_start_return_clicked();

private:
    // Under the lock already held.
    void clearSelectionLocked();
    void selectScreenTile();

    Ui::StartMirror *ui;
    mutable QMutex mutex;
    QMap<MirrorTool, VWidgetButton *> toolButtons;
    QMap<HWND, WindowInfo> windows;
    MirrorTool currentTool = ScreenMirror;

    // The main window's id, read on the UI thread for the refresh.
    std::atomic<HWND> m_mainWindowId{0};
    // Refreshes started and not yet over; the destructor waits for them.
    QMutex m_taskMutex;
    QWaitCondition m_tasksDone;
    int m_tasks = 0;
    bool m_closing = false;
};
