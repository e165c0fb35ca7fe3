#pragma once
// Small steps shared by the tests of forms: a named child that must exist,
// the ten language codes, and a framed screenshot kept when
// NORTAVIA_SHOT_DIR names a folder.

#include <QColor>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QString>
#include <QWidget>

namespace widgettest {

inline const char *const kCodes[] = {"en", "es", "id", "ja", "pl", "pt", "ru", "tw", "vi", "zh"};

template <class T>
T *child(QWidget *w, const char *name)
{
    T *c = w->findChild<T *>(QLatin1String(name));
    if (!c)
        qFatal("no child %s", name);
    return c;
}

// The picture on a light grey margin, as "<name>.png" in NORTAVIA_SHOT_DIR;
// false only when it was asked for and could not be saved.
inline bool saveShot(const QImage &shot, const QString &name)
{
    const QString dir = qEnvironmentVariable("NORTAVIA_SHOT_DIR");
    if (dir.isEmpty())
        return true;
    QImage canvas(shot.size() + QSize(40, 40), QImage::Format_ARGB32);
    canvas.fill(QColor(0xD6, 0xD6, 0xD6));
    QPainter p(&canvas);
    p.drawImage(20, 20, shot);
    p.end();
    QDir().mkpath(dir);
    return canvas.save(dir + QLatin1Char('/') + name + QStringLiteral(".png"));
}

// The widget, as saveShot keeps it.
inline void shoot(QWidget *w, const QString &name)
{
    if (!qEnvironmentVariableIsEmpty("NORTAVIA_SHOT_DIR"))
        saveShot(w->grab().toImage(), name);
}

} // namespace widgettest
