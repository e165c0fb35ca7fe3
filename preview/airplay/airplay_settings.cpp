#include "preview/airplay/airplay_settings.h"

#include "app/settings.h"
#include "kits/logger.h"
#include "platform/paths.h"
#include "preview/airplay/crypto.h"

#include <QFile>

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <cstdlib>
#include <cstring>
#include <future>
#include <mutex>
#include <string>

namespace airplaysettings {

namespace {

const char kGroup[] = "Receiver";

QString groupKey(const char *key)
{
    return QLatin1String(kGroup) + QLatin1Char('/') + QLatin1String(key);
}

QVariant value(const char *key)
{
    return readIniValue(platform::settingsIniPath(), groupKey(key), QVariant());
}

void store(const char *key, const QString &text)
{
    writeIniValue(platform::settingsIniPath(), groupKey(key), text);
}

quint16 port(const char *key, quint16 fallback)
{
    const QVariant v = value(key);
    if (!v.isValid())
        return fallback;
    bool ok = false;
    const int n = v.toString().trimmed().toInt(&ok);
    if (!ok || n < 0 || n > 65535) {
        LOG_WARN() << "Receiver setting" << key << "is not a port number; using" << fallback;
        return fallback;
    }
    return quint16(n);
}

QByteArray parseAddress(const QString &text)
{
    const QStringList parts = text.trimmed().split(QLatin1Char(':'));
    if (parts.size() != 6)
        return QByteArray();
    QByteArray out;
    for (const QString &p : parts) {
        bool ok = false;
        const int b = p.toInt(&ok, 16);
        if (!ok || p.size() != 2 || b < 0 || b > 255)
            return QByteArray();
        out.append(char(b));
    }
    return out;
}

} // namespace

QString keyFilePath()
{
    const QString path = value("KeyFile").toString().trimmed();
    return path.isEmpty() ? platform::userDataDir() + QStringLiteral("/receiver_key.pem") : path;
}

QByteArray hardwareAddress()
{
    const QVariant v = value("HardwareAddress");
    QByteArray address = parseAddress(v.toString());
    if (address.size() == 6)
        return address;
    if (v.isValid()) {
        LOG_WARN() << "Receiver setting HardwareAddress is not six hexadecimal bytes; making a new one";
    }
    address.resize(6);
    if (RAND_bytes(reinterpret_cast<unsigned char *>(address.data()), 6) != 1)
        return QByteArray();
    // Locally administered, unicast: never a maker's address.
    address[0] = char((uchar(address[0]) & 0xfc) | 0x02);
    QStringList parts;
    for (char b : address)
        parts << QStringLiteral("%1").arg(uchar(b), 2, 16, QLatin1Char('0'));
    store("HardwareAddress", parts.join(QLatin1Char(':')));
    return address;
}

quint16 rtspPort() { return port("RtspPort", 51040); }

quint16 streamPort() { return port("StreamPort", 51030); }

namespace {
// A key being made ahead: its file, and whether the making created it.
std::mutex g_keyLock;
std::string g_preparedPath;
std::shared_future<bool> g_prepared;
} // namespace

void prepareKey()
{
    const std::string path = QFile::encodeName(keyFilePath()).toStdString();
    std::lock_guard<std::mutex> guard(g_keyLock);
    if (g_prepared.valid())
        return;
    g_preparedPath = path;
    // Plain C work only: the thread may still run while the process ends.
    g_prepared = std::async(std::launch::async, [path] {
                     int created = 0;
                     char *text = raop_key_file_read_or_create(path.c_str(), &created);
                     if (text) {
                         OPENSSL_cleanse(text, std::strlen(text));
                         std::free(text);
                     }
                     return created != 0;
                 }).share();
}

QByteArray readOrCreateKey()
{
    const QString path = keyFilePath();
    bool madeAhead = false;
    {
        std::shared_future<bool> prepared;
        {
            std::lock_guard<std::mutex> guard(g_keyLock);
            if (g_prepared.valid() && g_preparedPath == QFile::encodeName(path).toStdString())
                prepared = g_prepared;
            g_prepared = std::shared_future<bool>();
        }
        if (prepared.valid())
            madeAhead = prepared.get();
    }
    int created = 0;
    char *text = raop_key_file_read_or_create(QFile::encodeName(path).constData(), &created);
    if (!text) {
        LOG_WARN() << "Receiver key file" << path << "cannot be read or made";
        return QByteArray();
    }
    if (created || madeAhead) {
        LOG_INFO() << "Receiver key made in" << path;
    }
    QByteArray pem(text);
    OPENSSL_cleanse(text, std::strlen(text));
    std::free(text);
    return pem;
}

} // namespace airplaysettings
