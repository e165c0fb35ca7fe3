#pragma once
// One tile of the window picker's list: a live thumbnail of the window, its
// icon and its title, with a checked frame when it is the selected window.
// Clicking the tile selects its window; clicking a checked tile keeps it
// checked and reports nothing.
//
// The live thumbnail is a label on the picker (the thumbnail host) laid over
// the tile's preview area and refreshed every second while the window is
// shown, from the picker's WindowPictures, which grabs and scales off the UI
// thread; it is taken down when the tile scrolls out of view or the window
// is minimised or hidden, and the static preview stays visible beneath.
//
// UI thread only; the picker's refresh reaches it through queued signals.

#include "mirror/picker/windowpickertypes.h"

#include <QRect>
#include <QWidget>

class QLabel;
class QTimer;
class VLabel;
class WindowPictures;
namespace Ui {
class MirrorItem;
}

class MirrorItem : public QWidget {
    Q_OBJECT
public:
    MirrorItem(WindowInfo info, QWidget *thumbnailHost, QWidget *parent = nullptr);
    ~MirrorItem() override;

    // The first 24 characters, followed by "..." when that many were taken.
    static QString shortTitle(const QString &title);
    // The thumbnail's place in the host for a tile at position, or an empty
    // rectangle when the tile is out of view (x or y of 0 or less, above or
    // below the viewport).
    static QRect thumbnailRect(const QPoint &position, const QPoint &screenshotLabel, bool toolSectionVisible,
                               int viewportHeight, double sx, double sy);

    HWND window() const { return m_info.window; }
    const WindowInfo &info() const { return m_info; }
    bool isThumbnailShown() const { return m_info.thumbnailShown; }
    // The live thumbnail while one is up (tests look at it), else null.
    QLabel *thumbnail() const { return m_thumbnail; }
    bool isChecked() const;

signals:
    void signalWindowSelected(HWND window);

public slots:
    void OnWindowSelected(bool checked);
    void SetChecked(bool checked);
    void UpdateWinInfo(WindowInfo info);

protected:
    void moveEvent(QMoveEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void onTimer();
    void updateThumbnail();
    void showThumbnail(HWND window, quint64 ticket, const QImage &picture);
    void unregisterThumbnail();
    void showPreview();

    WindowInfo m_info;
    Ui::MirrorItem *ui;
    VLabel *m_iconLabel = nullptr;
    QWidget *m_thumbnailHost = nullptr;
    QRect m_destination;
    QLabel *m_thumbnail = nullptr;
    QTimer *m_timer = nullptr;
    WindowPictures *m_pictures = nullptr;
    // The thumbnail asked for and not yet come (0: none).
    quint64 m_ticket = 0;
};
