#pragma once
// The local control API as a program on this machine sees it: the real
// listener on 127.0.0.1, the real request handling and a real controller,
// reached over real sockets. The preview window is a recorder unless the rig
// is asked for the controller's own.

#include "localapi/ApiMessageHandlers.h"
#include "localapi/DevicesManager.h"
#include "localapi/VimblyTCPServer.h"
#include "localapi/ApiController.h"
#include "localapi/ApiPreview.h"
#include "tests/support/hangbound.h"

#include <QDeadlineTimer>
#include <QHostAddress>
#include <QSignalSpy>
#include <QStringList>
#include <QTcpSocket>

#include <memory>

namespace apirig {

// A preview window that records what the API asks of it.
class RecordingPreview : public ApiPreviewWindow {
public:
    explicit RecordingPreview(QStringList *calls) : m_calls(calls)
    {
        if (!tvMirrorTitle().isEmpty())
            applyTitle(tvMirrorTitle());
        if (!tvMirrorIcon().isEmpty())
            applyIconFile(tvMirrorIcon());
    }
    void startPreview(QString receiverIp, QString localIp, bool hideBars) override
    {
        *m_calls << QStringLiteral("start %1 '%2' %3").arg(receiverIp, localIp).arg(hideBars);
        m_previewing = true;
    }
    void resetServerRotation(int rotation) override { *m_calls << QStringLiteral("rotation %1").arg(rotation); }
    void stopPreview() override
    {
        *m_calls << QStringLiteral("stop");
        m_previewing = false;
    }
    bool isPreviewing() override { return m_previewing; }
    void applyTitle(const QString &title) override { *m_calls << QStringLiteral("title ") + title; }
    void applyIconFile(const QString &path) override { *m_calls << QStringLiteral("icon ") + path; }

private:
    QStringList *m_calls;
    bool m_previewing = false;
};

// Reads one line (up to and including its line feed) with the event loop
// running: the controller lives in the test's thread.
inline QByteArray readLine(QTcpSocket &s, int timeoutMs = 10000)
{
    QSignalSpy arrived(&s, &QTcpSocket::readyRead);
    QDeadlineTimer deadline(timeoutMs);
    while (!s.canReadLine() && !deadline.hasExpired() && s.state() == QAbstractSocket::ConnectedState)
        arrived.wait(int(qBound<qint64>(1, deadline.remainingTime(), 200)));
    return s.canReadLine() ? s.readLine() : QByteArray();
}

// Whether anything arrives within ms, with the event loop running.
inline bool receivesWithin(QTcpSocket &s, int ms)
{
    if (s.bytesAvailable() > 0)
        return true;
    QSignalSpy arrived(&s, &QTcpSocket::readyRead);
    return arrived.wait(ms);
}

struct Rig {
    DevicesManager devices{false};
    QStringList previewCalls;
    QList<int> quitCodes;
    std::unique_ptr<ApiController> controller;
    std::unique_ptr<ApiMessageHandlers> handlers;
    std::unique_ptr<VimblyTCPServer> server;

    enum PreviewKind { RecordedPreview, OwnPreview };

    explicit Rig(PreviewKind preview = RecordedPreview)
    {
        ApiPreviewMaker maker;
        if (preview == RecordedPreview)
            maker = [this] { return std::make_unique<RecordingPreview>(&previewCalls); };
        controller = std::make_unique<ApiController>(&devices, maker);
        controller->setQuitFunction([this](int code) { quitCodes << code; });
        handlers = std::make_unique<ApiMessageHandlers>(controller.get());
        server = std::make_unique<VimblyTCPServer>(handlers.get());
        server->listen(0);
    }
    ~Rig()
    {
        server.reset(); // every connection's thread ends before its handler goes
        handlers.reset();
        controller.reset();
    }

    std::unique_ptr<QTcpSocket> client()
    {
        auto s = std::make_unique<QTcpSocket>();
        s->connectToHost(QHostAddress::LocalHost, server->serverPort());
        if (!s->waitForConnected(hang::kBoundMs))
            return nullptr;
        return s;
    }
    // Sends a request line and returns the first reply line.
    static QByteArray ask(QTcpSocket &s, const QByteArray &request, int timeoutMs = 10000)
    {
        s.write(request + '\n');
        return readLine(s, timeoutMs);
    }
};

} // namespace apirig
