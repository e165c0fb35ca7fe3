// nortavia_fake_receiver: the demo receiver (tests/support/demo_receiver.h)
// as a program of its own, for scripts/run. Started next to the client with
// the two-namespace network of run-with (NORTAVIA_RX_NETNS set), it answers
// discovery as "Demo Room", its PIN codes (and a password when given one),
// takes the JSON control session, the heart-beat, a whole cast and the camera
// control port, decodes the video and the sound it gets and serves its
// screen to the screenshot preview; it prints a line per hundred pictures
// and per hundred audio frames (with their level) and runs until it is
// stopped.
//   nortavia_fake_receiver [--password WORD]
#include "tests/support/demo_receiver.h"
#include "tests/support/fake_videosink.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QImage>
#include <QSize>
#include <QStringList>
#include <QTimer>

#include <csignal>
#include <cstdio>

namespace {
void quitOnSignal(int)
{
    QCoreApplication::quit();
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    fake::DemoReceiver::Options options;
    const QStringList args = app.arguments().mid(1);
    for (int i = 0; i < args.size(); ++i) {
        // What the client's password entry takes: up to eight letters and digits.
        static const QRegularExpression word(QStringLiteral("^[A-Za-z0-9]{1,8}$"));
        if (args.at(i) == QLatin1String("--password") && i + 1 < args.size() && word.match(args.at(i + 1)).hasMatch()) {
            options.password = args.at(++i);
        } else {
            std::fprintf(stderr, "usage: nortavia_fake_receiver [--password WORD] (WORD: 1 to 8 letters and digits)\n");
            return 2;
        }
    }
    if (!fake::inTwoHostNetwork()) {
        std::fprintf(stderr, "nortavia_fake_receiver: run it through tests/support/run-with --netns\n");
        return 2;
    }
    std::signal(SIGTERM, quitOnSignal);
    std::signal(SIGINT, quitOnSignal);

    fake::DemoReceiver demo(options);
    const QString address = demo.address();
    std::printf("nortavia_fake_receiver: \"Demo Room\" at %s, PIN code %s or %s, %s\n", qPrintable(address),
                qPrintable(fake::DemoReceiver::sixDigitCode(address)),
                qPrintable(fake::DemoReceiver::eightLetterCode(address)),
                options.password.isEmpty() ? "no password" : "password asked");
    std::fflush(stdout);

    int pictures = 0;
    int step = 0;
    QSize size;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        // Counted and dropped, so a long run does not keep every frame.
        int now = pictures;
        for (const fake::VideoPacket &p : demo.video()->packets())
            if (p.picture >= 0)
                ++now;
        const QList<QImage> decoded = demo.video()->pictures();
        demo.video()->clear();
        if (!decoded.isEmpty() && decoded.last().size() != size) {
            size = decoded.last().size();
            std::printf("nortavia_fake_receiver: pictures of %dx%d\n", size.width(), size.height());
            std::fflush(stdout);
        }
        if (now / 100 != pictures / 100) {
            std::printf("nortavia_fake_receiver: %d pictures decoded\n", now);
            std::fflush(stdout);
        }
        pictures = now;
        const QByteArray sound = demo.soundLine();
        if (!sound.isEmpty()) {
            std::printf("nortavia_fake_receiver: %s\n", sound.constData());
            std::fflush(stdout);
        }
        // The previewed screen moves once a second.
        if (++step % 5 == 0)
            demo.tick(step / 5);
    });
    watch.start(200);
    return app.exec();
}
