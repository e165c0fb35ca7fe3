#include "kits/singlefileserver.h"

#include "kits/logger.h"

#include <httplib.h>

#include <QFile>

#include <chrono>
#include <mutex>
#include <thread>

struct SingleFileServer::Impl {
    std::unique_ptr<httplib::Server> server;
    std::thread thread;
    int port = 0;

    std::mutex lock;
    std::string path;
    QString file;
    std::string type;
    std::string peer;
};

SingleFileServer::SingleFileServer() : d(new Impl) {}

SingleFileServer::~SingleFileServer()
{
    stop();
}

bool SingleFileServer::start(const QString &host, int port)
{
    stop();
    auto server = std::make_unique<httplib::Server>();
    Impl *impl = d.get();
    server->set_pre_routing_handler([impl](const httplib::Request &req, httplib::Response &res) {
        std::string peer;
        {
            std::lock_guard<std::mutex> g(impl->lock);
            peer = impl->peer;
        }
        if (!peer.empty() && req.remote_addr == peer)
            return httplib::Server::HandlerResponse::Unhandled;
        LOG_WARN() << "SingleFileServer: refused a request from" << QString::fromStdString(req.remote_addr);
        res.status = 403;
        res.set_header("Connection", "close");
        return httplib::Server::HandlerResponse::Handled;
    });
    server->Get(".*", [impl](const httplib::Request &req, httplib::Response &res) {
        QString file;
        std::string type;
        {
            std::lock_guard<std::mutex> g(impl->lock);
            if (impl->path.empty() || req.target != impl->path) {
                LOG_INFO() << "SingleFileServer: nothing served at" << QString::fromStdString(req.target).left(256);
                res.status = 404;
                return;
            }
            file = impl->file;
            type = impl->type;
        }
        auto f = std::make_shared<QFile>(file);
        if (!f->open(QIODevice::ReadOnly)) {
            LOG_WARN() << "SingleFileServer: cannot read the pushed file";
            res.status = 404;
            return;
        }
        const qint64 size = f->size();
        res.set_content_provider(size_t(size), type.empty() ? "application/octet-stream" : type,
                                 [f](size_t offset, size_t length, httplib::DataSink &sink) {
                                     if (!f->seek(qint64(offset)))
                                         return false;
                                     QByteArray chunk = f->read(qint64(qMin<size_t>(length, 64 * 1024)));
                                     if (chunk.isEmpty())
                                         return false;
                                     return sink.write(chunk.constData(), size_t(chunk.size()));
                                 });
    });
    if (!server->bind_to_port(host.toStdString(), port))
        return false;
    d->server = std::move(server);
    d->port = port;
    httplib::Server *s = d->server.get();
    d->thread = std::thread([s] { s->listen_after_bind(); });
    // A stop before the loop runs would be lost and the join would wait for ever.
    for (int i = 0; i < 2000 && !s->is_running(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return true;
}

bool SingleFileServer::isRunning() const
{
    return d->server != nullptr;
}

int SingleFileServer::port() const
{
    return d->server ? d->port : 0;
}

void SingleFileServer::stop()
{
    if (!d->server)
        return;
    d->server->stop();
    if (d->thread.joinable())
        d->thread.join();
    d->server.reset();
    d->port = 0;
}

void SingleFileServer::serve(const QByteArray &requestPath, const QString &filePath, const QString &contentType,
                             const QString &peerAddress)
{
    std::lock_guard<std::mutex> g(d->lock);
    d->path = requestPath.toStdString();
    d->file = filePath;
    d->type = contentType.toStdString();
    d->peer = peerAddress.toStdString();
}

void SingleFileServer::clear()
{
    std::lock_guard<std::mutex> g(d->lock);
    d->path.clear();
    d->file.clear();
    d->type.clear();
    d->peer.clear();
}
