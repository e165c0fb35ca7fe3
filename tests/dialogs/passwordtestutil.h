#pragma once
// Drives DialogPassword while its exec() runs: a script is queued to run
// inside the dialog's event loop, and a watchdog closes the dialog should
// the script lose its way, so a failing test cannot hang.

#include "dialogs/DialogPassword.h"
#include "tests/support/fake_commandport.h"
#include "tests/support/hangbound.h"

#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>
#include <QTimer>

#include <functional>

namespace passwordtest {

inline QStackedWidget *stack(DialogPassword &d)
{
    return d.findChild<QStackedWidget *>(QStringLiteral("stackedWidget"));
}
inline QLineEdit *entry(DialogPassword &d)
{
    return d.findChild<QLineEdit *>(QStringLiteral("lineEdit"));
}
inline QPushButton *button(DialogPassword &d, const char *name)
{
    return d.findChild<QPushButton *>(QLatin1String(name));
}
inline int page(DialogPassword &d)
{
    return stack(d)->currentIndex();
}
// Waits, with the events flowing, until the page shows (or the time is up).
inline bool waitPage(DialogPassword &d, int index, int ms = hang::kBoundMs)
{
    return QTest::qWaitFor([&] { return page(d) == index; }, ms);
}

struct Run {
    bool result = false;
    bool shown = false;      // the dialog came up before the script ran
    bool scriptDone = false;
};

// showDialog with script run once the dialog is up; the script ends by
// closing the dialog or by letting a check close it.
inline Run showWith(DialogPassword &d, const QString &address, const QString &name, const QString &preset,
                    bool autoSubmit, const std::function<void()> &script, int watchdogMs = 20000)
{
    Run run;
    QTimer::singleShot(0, &d, [&] {
        run.shown = QTest::qWaitFor([&] { return d.isVisible(); }, hang::kBoundMs);
        script();
        run.scriptDone = true;
    });
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, &d, &QDialog::reject);
    watchdog.start(watchdogMs);
    run.result = d.showDialog(address, name, preset, autoSubmit);
    if (!run.scriptDone)
        run.scriptDone = QTest::qWaitFor([&] { return run.scriptDone; }, watchdogMs);
    return run;
}

inline int connects(const fake::CommandPortSide *port)
{
    int n = 0;
    for (const fake::Record &r : port->events.all())
        n += r.what == QLatin1String("connect");
    return n;
}
inline int disconnects(const fake::CommandPortSide *port)
{
    int n = 0;
    for (const fake::Record &r : port->events.all())
        n += r.what == QLatin1String("disconnect");
    return n;
}

} // namespace passwordtest
