// Several threads opening, using and closing X connections at the same time,
// as the cursor, capture, input and display-awake threads of a cast do. The
// extension libraries keep each connection's record in lists shared by the
// process: without the common open and close, setting an extension up on one
// connection while another closes corrupted the heap (a crash or a malloc
// abort within a few hundred rounds).
#include "mirror/capture/desktop_pwcapture.h"
#include "platform/cursor.h"
#include "platform/display.h"
#include "platform/screencapture.h"

#include <QtTest>

#include "platform/linux/x11util.h"

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

namespace {

constexpr int kThreads = 6;
constexpr int kRounds = 250;

Window gWindow = 0; // a small window for the window grabber

// Each returns false when the call gave a wrong answer.
bool listDisplays()
{
    const QList<platform::DisplayDevice> all = platform::displayDevices();
    return !all.isEmpty() && platform::primaryScreenRect() == QRect(0, 0, 1920, 1080);
}

bool readPointer()
{
    platform::CursorReader reader;
    platform::CursorSnapshot s;
    return reader.isOpen() && reader.read(&s, true) && s.width > 0 && s.pixels.size() == s.width * s.height;
}

bool readScreen()
{
    platform::ScreenConnection conn;
    if (!conn.isOpen() || conn.outputs().isEmpty())
        return false;
    const std::unique_ptr<platform::ScreenImage> image = conn.createImage(64, 32);
    return image && conn.readInto(image.get(), 10, 10) && conn.startDamageWatch();
}

bool readWindow()
{
    desktop_pwcapture capture{HWND(gWindow)};
    return capture.Capture() != nullptr && capture.GetBufferSize() == 64 * 48 * 4;
}

} // namespace

class TestX11Threads : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void connectionsOnManyThreads_data();
    void connectionsOnManyThreads();

private:
    Display *m_dpy = nullptr;
};

void TestX11Threads::initTestCase()
{
    m_dpy = platform::x11::openDisplay();
    QVERIFY(m_dpy);
    gWindow = XCreateSimpleWindow(m_dpy, DefaultRootWindow(m_dpy), 100, 100, 64, 48, 0, 0, 0x336699);
    XMapWindow(m_dpy, gWindow);
    XSync(m_dpy, False);
}

void TestX11Threads::cleanupTestCase()
{
    platform::x11::closeDisplay(m_dpy);
}

void TestX11Threads::connectionsOnManyThreads_data()
{
    QTest::addColumn<QString>("mix");
    QTest::newRow("display list everywhere") << QStringLiteral("d");
    QTest::newRow("pointer reads everywhere") << QStringLiteral("p");
    QTest::newRow("display list, pointer, screen and window reads") << QStringLiteral("dpsw");
}

void TestX11Threads::connectionsOnManyThreads()
{
    QFETCH(QString, mix);
    const std::vector<std::function<bool()>> calls = [&] {
        std::vector<std::function<bool()>> out;
        for (const QChar c : mix) {
            if (c == QLatin1Char('d'))
                out.push_back(listDisplays);
            else if (c == QLatin1Char('p'))
                out.push_back(readPointer);
            else if (c == QLatin1Char('s'))
                out.push_back(readScreen);
            else
                out.push_back(readWindow);
        }
        return out;
    }();

    std::atomic<int> wrong{0};
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            // All start together, so that opens and closes overlap from the first round.
            ready.fetch_add(1);
            while (ready.load() < kThreads)
                std::this_thread::yield();
            const std::function<bool()> &call = calls[size_t(t) % calls.size()];
            for (int i = 0; i < kRounds; ++i) {
                if (!call())
                    wrong.fetch_add(1);
            }
        });
    }
    for (std::thread &t : threads)
        t.join();
    QCOMPARE(wrong.load(), 0);
}

QTEST_GUILESS_MAIN(TestX11Threads)
#include "tst_x11threads.moc"
