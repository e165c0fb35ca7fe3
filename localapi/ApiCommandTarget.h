#pragma once
// What the local control API's transport asks of the object that carries the
// commands out (the API's controller): one call per command, made in the
// target's own thread, and one signal for every reply line.

#include <QByteArray>
#include <QJsonObject>
#include <QObject>
#include <QString>

class ApiCommandTarget : public QObject {
    Q_OBJECT
public:
    // The client id that addresses every API connection at once.
    static constexpr quint64 kAllClients = 0;

    explicit ApiCommandTarget(QObject *parent = nullptr) : QObject(parent) {}

    // Runs one command (a name of apiCommandNames) of a request, for the
    // client that sent it; its replies go to that client.
    virtual void runApiCommand(const QString &command, const QJsonObject &request, quint64 client) = 0;
    // The client's connection has closed: a result it waits for goes to every client.
    virtual void forgetApiClient(quint64 client) { Q_UNUSED(client) }

signals:
    // One reply line (ended by a line feed) for one client, or for kAllClients.
    void sendMsg(QByteArray line, quint64 client);
    // One command of the client has been run (emitted by the transport after
    // runApiCommand, so after the replies it sent at once).
    void commandDone(quint64 client);
    // The number of later results the client waits for has changed: emitted
    // by the target, in its thread, before the commandDone of the command
    // that started the wait and after the sendMsg of the result that ends it.
    void resultsAwaited(quint64 client, int count);
};
