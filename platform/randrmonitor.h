#pragma once
// RandR 1.5 monitors: named areas of the X screen that window managers and
// toolkits treat as monitors. The outputs each bring one ("automatic"); a
// client may add more, with or without outputs. One without outputs is a
// virtual monitor: nothing shows it, but windows can be placed on it and its
// area of the screen (the framebuffer) can be read like any other.
//
// Every call opens its own X connection; all may be called from any thread.
// Monitors a client adds stay until they are deleted or the server resets.

#include <QList>
#include <QRect>
#include <QSize>
#include <QString>

namespace platform {

struct RandrMonitor {
    QString name;
    QRect rect;
    bool primary = false;
    bool automatic = false; // the one an output brings
    int outputs = 0;        // 0: a virtual monitor
};

// Whether the server offers monitors (RandR 1.5 or later); why not in *why.
bool randrMonitorsAvailable(QString *why = nullptr);
// The server's monitors in its order; false when they cannot be read.
bool randrMonitors(QList<RandrMonitor> *out);
// Adds the monitor without outputs, or replaces the one of that name.
bool setRandrMonitor(const QString &name, const QRect &rect, QString *error = nullptr);
// false when there was none of that name.
bool deleteRandrMonitor(const QString &name);

// The union of the areas the connected outputs show (empty when none does).
QRect randrOutputsRect();
// The screen's current size and the largest the server allows.
bool randrScreenSize(QSize *current, QSize *maximum);
// Resizes the screen (keeping its resolution in dots per inch). The server
// refuses a size outside its range or one that cuts an output's area.
bool setRandrScreenSize(const QSize &size, QString *error = nullptr);

} // namespace platform
