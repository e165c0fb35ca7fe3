// The window's small hooks: the start-up port check, the update check from
// the about dialog, the desktop-shortcut button's failure message and the
// cast-audio entry.
#include "app/settings.h"
#include "dialogs/DialogLoading.h"
#include "dialogs/DialogPublic.h"
#include "mainwindow/VimblyClientMain.h"
#include "mirror/audio/AudioUtils.h"
#include "platform/castaudio.h"
#include "platform/paths.h"
#include "tests/support/hangbound.h"
#include "tests/support/pulsetools.h"

#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QtTest>

#include <csignal>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {
// Another process that holds a TCP port on the loopback address.
class PortHolder {
public:
    explicit PortHolder(quint16 port)
    {
        int ready[2];
        if (::pipe(ready) != 0)
            return;
        m_pid = ::fork();
        if (m_pid == 0) {
            const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_port = htons(port);
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            // A port another test holds already is just as busy.
            if (::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0)
                ::listen(fd, 1);
            char c = 1;
            (void)!::write(ready[1], &c, 1);
            for (;;)
                ::pause();
        }
        char c = 0;
        (void)!::read(ready[0], &c, 1);
        ::close(ready[0]);
        ::close(ready[1]);
    }
    ~PortHolder()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    bool ok() const { return m_pid > 0; }

private:
    pid_t m_pid = -1;
};

QString messageText(DialogPublic *d)
{
    QString all;
    for (QLabel *l : d->findChildren<QLabel *>())
        if (l->isVisibleTo(d))
            all += l->text() + QLatin1Char('\n');
    return all;
}
} // namespace

class TstMainWindowHooks : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        QFile::remove(platform::settingsIniPath());
        saveClientName(QStringLiteral("Test PC"));
    }

    void busyServerPortIsFlagged()
    {
        PortHolder holder(51030);
        QVERIFY(holder.ok());
        VimblyClientMain w;
        QVERIFY(w.localServerPortBusy());
    }

    void updateCheckAnswersAndClosesTheLoadingDialog()
    {
        VimblyClientMain w;
        w.show();
        // With a start-up address pending the check does nothing.
        w.handleStartArgs(QStringLiteral("startArg&&192.0.2.40"));
        w.checkUpdateEvent();
        QVERIFY(!w.loadingDialog()->isVisible());

        // Without an update address (the default) the check cannot run: the
        // loading dialog closes and the message says that updates are not
        // configured, not that the network failed.
        w.clearStartCommand();
        w.checkUpdateEvent();
        QTRY_VERIFY_WITH_TIMEOUT(w.messageDialog()->isVisible(), hang::kBoundMs);
        QVERIFY(!w.loadingDialog()->isVisible());
        QVERIFY2(messageText(w.messageDialog()).contains(QStringLiteral("Updates are not configured")),
                 qPrintable(messageText(w.messageDialog())));
        QVERIFY(!messageText(w.messageDialog()).contains(QStringLiteral("network error")));
        w.messageDialog()->reject();
    }

    void shortcutWithoutReceiverFails()
    {
        VimblyClientMain w;
        w.show();
        // No session: nothing to write a launcher for.
        QMetaObject::invokeMethod(&w, "on_btn_shortcut_clicked");
        QTRY_VERIFY_WITH_TIMEOUT(w.messageDialog()->isVisible(), hang::kBoundMs);
        QVERIFY(messageText(w.messageDialog()).contains(QStringLiteral("create shortcut fail")));
        w.messageDialog()->reject();
    }

    // The entry flips the stored value each time; the sink is made only while
    // none exists, and only until the device switch has started once.
    void castAudioEntryInstallsOnce()
    {
        // The run's sound server comes with a "cast audio" sink: take it away.
        const QString module = pulsetest::moduleOfSink(QStringLiteral("cast_audio"));
        if (!module.isEmpty())
            pulsetest::pactl({QStringLiteral("unload-module"), module});
        QTRY_VERIFY_WITH_TIMEOUT(!AudioUtils::instance()->hasCastAudioDevice(), hang::kBoundMs);
        VimblyClientMain w;
        const int before = readVirtualAudioEnable();
        w.enableVirtualSound();
        QCOMPARE(readVirtualAudioEnable(), before == 0 ? 1 : 0);
        QTRY_VERIFY_WITH_TIMEOUT(AudioUtils::instance()->hasCastAudioDevice(), 10000);
        w.enableVirtualSound();
        QCOMPARE(readVirtualAudioEnable(), before);
        QVERIFY(platform::audio::removeCastAudioSink());
    }
};

QTEST_MAIN(TstMainWindowHooks)
#include "tst_mainwindow_hooks.moc"
