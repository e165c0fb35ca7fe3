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

// The widget on a light grey margin, as "<name>.png" in NORTAVIA_SHOT_DIR.
inline void shoot(QWidget *w, const QString &name)
{
    const QString dir = qEnvironmentVariable("NORTAVIA_SHOT_DIR");
    if (dir.isEmpty())
        return;
    const QImage shot = w->grab().toImage();
    QImage canvas(shot.size() + QSize(40, 40), QImage::Format_ARGB32);
    canvas.fill(QColor(0xD6, 0xD6, 0xD6));
    QPainter p(&canvas);
    p.drawImage(20, 20, shot);
    p.end();
    QDir().mkpath(dir);
    canvas.save(dir + QLatin1Char('/') + name + QStringLiteral(".png"));
}

} // namespace widgettest
