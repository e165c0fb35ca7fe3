#pragma once
// ImageLoader: the screenshot fetcher of the screenshot preview. On its own
// worker thread it asks the receiver for a screenshot over UDP every 200 ms
// (never faster, and not while fragments are still waiting to be read),
// puts each picture back together from its fragments and hands every whole
// one to the window as imageLoadSuccess. Only datagrams from the receiver's
// own address and port count: the socket is connected to them, and each
// datagram's sender is checked again.
//
//   auto *loader = new ImageLoader(receiverIp);
//   connect(loader, &ImageLoader::imageLoadSuccess, window, ..., Qt::QueuedConnection);
//   loader->startWork();
//   ...
//   loader->stopWork();
//   delete loader;
//
// A silent receiver is asked again and again until the fetcher stops;
// nothing is reported (imageLoadFailed is never emitted).

#include "app/desktop_thread.h"
#include "preview/screencap.h"

#include <QByteArray>
#include <QString>

class QUdpSocket;

class ImageLoader : public desktop_thread {
    Q_OBJECT
public:
    static constexpr int kRequestIntervalMs = 200;
    static constexpr int kPauseMs = 5;
    static constexpr int kReceiveBufferBytes = 307200;

    // port: the receiver's screenshot port; tests give another.
    explicit ImageLoader(QString receiverIp, quint16 port = screencap::kPort);
    ~ImageLoader() override;

    void sendScreenCapRequest(QUdpSocket *socket);
    void onScreenCapDatagram(const QByteArray &datagram);

signals:
    void imageLoadSuccess(QByteArray picture);
    void imageLoadFailed();

protected:
    void run() override;

private:
    QString m_receiverIp;
    quint16 m_port;
    screencap::Assembler m_assembler;
};
