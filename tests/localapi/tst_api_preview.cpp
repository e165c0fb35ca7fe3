// The local control API's preview commands with the real live preview window
// under Xvfb: a program on this machine writes request lines to the real
// listener, and the window asks the fake receiver's command port to mirror
// its screen, takes the title and icon asked for, and stops again.
#include "apirig.h"

#include "platform/paths.h"
#include "preview/desktop_preview_v2.h"
#include "preview/previewtimings.h"
#include "tests/support/fake_commandport.h"
#include "tests/support/fakereceiver.h"
#include "tests/support/hangbound.h"
#include "tests/support/previewtestutil.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

using apirig::Rig;

namespace {
using previewtest::kStart;
using previewtest::kStop;

QList<desktop_preview_v2 *> previewWindows()
{
    QList<desktop_preview_v2 *> out;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *p = qobject_cast<desktop_preview_v2 *>(w))
            out << p;
    return out;
}

} // namespace

class TestApiPreview : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    fake::FakeReceiver *m_rx = nullptr;
    fake::CommandPortSide *m_port = nullptr;
    std::unique_ptr<Rig> rig;

    QByteArray since(int offset) const { return m_port->allBytes().mid(offset); }

private slots:
    void initTestCase()
    {
        QCoreApplication::setApplicationName(QStringLiteral("nortaviaClient"));
        previewtest::setReceiverIdentity(m_dir.path());
        // No reconnects while the fake receiver sends no video.
        preview::timings().loadingTimeoutMs = 60000;
        m_rx = new fake::FakeReceiver;
        m_port = m_rx->make<fake::CommandPortSide>();
    }
    void cleanupTestCase() { delete m_rx; }

    void init()
    {
        setTvMirrorTitle(QString());
        setTvMirrorIcon(QString());
        rig = std::make_unique<Rig>(Rig::OwnPreview);
        QVERIFY(rig->server->isListening());
    }
    void cleanup()
    {
        rig.reset();
        QCOMPARE(previewWindows().size(), 0);
    }

    // Start, restart, title, stop: the window is made once, shows the
    // receiver's screen with its bars, and tells the receiver each time.
    void previewStartsAndStopsTheReceiver()
    {
        const QString iconPath = m_dir.path() + QStringLiteral("/hall.png");
        QImage icon(32, 32, QImage::Format_RGB32);
        icon.fill(QColor(Qt::red));
        QVERIFY(icon.save(iconPath));

        auto s = rig->client();
        QVERIFY(s);
        const int start = m_port->allBytes().size();
        s->write(R"({"setTVMirrorTitle":1,"title":"Hall TV","setTVMirrorIcon":1,"icon":")" + iconPath.toUtf8()
                 + R"("})" "\n"
                 R"({"startTVMirror":1,"IP":")" + m_rx->address().toUtf8() + R"("})" "\n");
        QTRY_COMPARE_WITH_TIMEOUT(since(start), kStart, 10000);
        QCOMPARE(previewWindows().size(), 1);
        desktop_preview_v2 *w = previewWindows().first();
        QVERIFY(QTest::qWaitForWindowExposed(w, hang::kBoundMs));
        QVERIFY(w->isPreviewing());
        QCOMPARE(w->windowTitle(), QStringLiteral("Hall TV"));
        QCOMPARE(w->windowIcon().pixmap(32).toImage().pixel(16, 16), QColor(Qt::red).rgb());
        // The API's preview has its bars and takes typing (no local address is given).
        QVERIFY(w->arrowButton()->isVisible());
        QVERIFY(w->isLoadingShown());
        w->grab().save(QDir::tempPath() + QStringLiteral("/api_preview_window.png"));

        // A later title reaches the window that exists.
        s->write(R"({"setTVMirrorTitle":1,"title":"Hall TV 2"})" "\n");
        QTRY_COMPARE_WITH_TIMEOUT(w->windowTitle(), QStringLiteral("Hall TV 2"), hang::kBoundMs);

        // A new start while it shows stops the old preview first; same window.
        int mark = m_port->allBytes().size();
        s->write(R"({"startTVMirror":1,"IP":")" + m_rx->address().toUtf8() + R"("})" "\n");
        QTRY_COMPARE_WITH_TIMEOUT(since(mark), kStop + kStart, 10000);
        QCOMPARE(previewWindows(), QList<desktop_preview_v2 *>({w}));
        QVERIFY(w->isPreviewing());

        // Stop: the receiver is told, the window hides; a second stop sends nothing.
        mark = m_port->allBytes().size();
        s->write(R"({"stopTVMirror":1})" "\n" R"({"stopTVMirror":1})" "\n");
        QTRY_COMPARE_WITH_TIMEOUT(since(mark), kStop, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(!w->isVisible(), hang::kBoundMs);
        QVERIFY(!w->hasChannel());
        QTest::qWait(300);
        QCOMPARE(since(mark), kStop);

        // The preview commands have no reply.
        QVERIFY(!apirig::receivesWithin(*s, 300));
    }
};

QTEST_MAIN(TestApiPreview)
#include "tst_api_preview.moc"
