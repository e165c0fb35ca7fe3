// Starts the embedded receiver service and prints every callback, one line
// each, until its standard input closes:
//
//   stream <port>                               once the stream server runs
//   ports <rtsp> <stream>                       once the RTSP server runs (rtsp 0:
//                                               it could not be made or started)
//   video_payload <peer> <length> <type>
//   audio_payload <peer> <length> <format> <first two bytes as a number>
//   stream_teardown <peer>
//   callback <text>                             the service's own debug lines
//
// Usage: raop_demo [--allow <IPv4 address>]... [--hold-key]
//   --allow     a peer to serve
//   --hold-key  no key is read or made until the line "release" comes in
// Settings come from group [Receiver] of settings.ini as in the client.
// Run it inside a private network namespace, as every run of this project.
#include "preview/airplay/airplay_raopservice.h"
#include "preview/airplay/airplay_settings.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QStringList>

#include <unistd.h>

#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

namespace {

std::mutex g_print;

void printLine(const QByteArray &line)
{
    // One write with its line end: the library's own printf lines go to the
    // same stdout from other threads and may come between two calls.
    const QByteArray whole = line + '\n';
    std::lock_guard<std::mutex> guard(g_print);
    std::fwrite(whole.constData(), 1, size_t(whole.size()), stdout);
    std::fflush(stdout);
}

void onTeardown(void *, const char *peer) { printLine("stream_teardown " + QByteArray(peer)); }

void onVideo(void *, const char *peer, const unsigned char *, int length, int type)
{
    printLine("video_payload " + QByteArray(peer) + ' ' + QByteArray::number(length) + ' ' + QByteArray::number(type));
}

void onAudio(void *, const char *peer, const void *data, int length, int format)
{
    const auto *p = static_cast<const unsigned char *>(data);
    const int first = length >= 2 ? (p[0] << 8 | p[1]) : -1;
    printLine("audio_payload " + QByteArray(peer) + ' ' + QByteArray::number(length) + ' ' + QByteArray::number(format)
              + ' ' + QByteArray::number(first));
}

void onMessage(QtMsgType type, const QMessageLogContext &, const QString &text)
{
    if (type == QtDebugMsg)
        printLine("callback " + text.toUtf8());
    else
        std::fprintf(stderr, "%s\n", text.toUtf8().constData());
}

} // namespace

int main(int argc, char **argv)
{
    qInstallMessageHandler(onMessage);
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("nortaviaClient"));

    std::vector<QByteArray> allowed;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--allow") && i + 1 < args.size())
            allowed.push_back(args[++i].toLatin1());
        else if (args[i] == QLatin1String("--hold-key"))
            airplaysettings::setKeyHeldForTests(true);
    }
    std::vector<const char *> list;
    for (const QByteArray &a : allowed)
        list.push_back(a.constData());

    const raopservice_handlers_t handlers{onTeardown, onVideo, onAudio};
    raopservice_t *service = raopservice_init(nullptr, &handlers);
    raopservice_set_allowed_peers(service, list.data(), int(list.size()));
    raopservice_start(service);
    const QByteArray stream = QByteArray::number(raopservice_stream_port(service));
    printLine("stream " + stream);
    std::thread rtsp([service, stream] {
        raopservice_wait_rtsp(service, 24 * 3600 * 1000);
        printLine("ports " + QByteArray::number(raopservice_rtsp_port(service)) + ' ' + stream);
    });

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QByteArray commands;
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char buffer[256];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0) {
            app.quit();
            return;
        }
        commands.append(buffer, int(n));
        if (commands.contains("release\n"))
            airplaysettings::setKeyHeldForTests(false);
    });
    const int result = app.exec();
    raopservice_stop(service);
    rtsp.join();
    raopservice_destroy(service);
    return result;
}
