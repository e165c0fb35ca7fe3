// The handshake cryptography against OpenSSL's public-key side, with keys
// made for the test only.
#include "preview/airplay/crypto.h"

#include <QCryptographicHash>
#include <QTemporaryDir>
#include <QtTest>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>

#include <cstdlib>
#include <sys/stat.h>

namespace {

QByteArray pemOf(EVP_PKEY *pkey, bool encrypted = false)
{
    BIO *bio = BIO_new(BIO_s_mem());
    if (encrypted) {
        static char pass[] = "test passphrase";
        PEM_write_bio_PrivateKey(bio, pkey, EVP_aes_128_cbc(), nullptr, 0, nullptr, pass);
    } else {
        PEM_write_bio_PrivateKey_traditional(bio, pkey, nullptr, nullptr, 0, nullptr, nullptr);
    }
    char *data = nullptr;
    const long n = BIO_get_mem_data(bio, &data);
    QByteArray out(data, int(n));
    BIO_free(bio);
    return out;
}

QByteArray publicPemOf(EVP_PKEY *pkey)
{
    BIO *bio = BIO_new(BIO_s_mem());
    PEM_write_bio_PUBKEY(bio, pkey);
    char *data = nullptr;
    const long n = BIO_get_mem_data(bio, &data);
    QByteArray out(data, int(n));
    BIO_free(bio);
    return out;
}

// What the public key recovers from a PKCS#1 type-1 block.
QByteArray verifyRecover(EVP_PKEY *pkey, const QByteArray &signature)
{
    EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new(pkey, nullptr);
    unsigned char out[512];
    size_t n = sizeof out;
    QByteArray result;
    if (EVP_PKEY_verify_recover_init(ctx) > 0 && EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING) > 0
        && EVP_PKEY_verify_recover(ctx, out, &n, reinterpret_cast<const unsigned char *>(signature.constData()),
                                   size_t(signature.size()))
               > 0)
        result = QByteArray(reinterpret_cast<char *>(out), int(n));
    EVP_PKEY_CTX_free(ctx);
    return result;
}

QByteArray oaepWrap(EVP_PKEY *pkey, const QByteArray &plain)
{
    EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new(pkey, nullptr);
    unsigned char out[512];
    size_t n = sizeof out;
    QByteArray result;
    if (EVP_PKEY_encrypt_init(ctx) > 0 && EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_OAEP_PADDING) > 0
        && EVP_PKEY_CTX_set_rsa_oaep_md(ctx, EVP_sha1()) > 0 && EVP_PKEY_CTX_set_rsa_mgf1_md(ctx, EVP_sha1()) > 0
        && EVP_PKEY_encrypt(ctx, out, &n, reinterpret_cast<const unsigned char *>(plain.constData()),
                            size_t(plain.size()))
               > 0)
        result = QByteArray(reinterpret_cast<char *>(out), int(n));
    EVP_PKEY_CTX_free(ctx);
    return result;
}

QByteArray b64(const QByteArray &bytes, bool padded = false)
{
    QByteArray t = bytes.toBase64();
    if (!padded)
        while (t.endsWith('='))
            t.chop(1);
    return t;
}

QByteArray md5Hex(const QByteArray &s) { return QCryptographicHash::hash(s, QCryptographicHash::Md5).toHex(); }

} // namespace

class TestAirplayCrypto : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void keyFromPem();
    void challengeAnswerVerifiesWithThePublicKey_data();
    void challengeAnswerVerifiesWithThePublicKey();
    void challengeErrors();
    void unwrapRoundTrip();
    void unwrapErrors();
    void decodeIv();
    void base64_data();
    void base64();
    void base64Invalid_data();
    void base64Invalid();
    void md5();
    void nonces();
    void digest_data();
    void digest();
    void keyFileMadeOnceOwnerOnly();

private:
    EVP_PKEY *m_pkey = nullptr;
    raop_key_t *m_key = nullptr;
};

void TestAirplayCrypto::initTestCase()
{
    m_pkey = EVP_RSA_gen(2048);
    QVERIFY(m_pkey);
    m_key = raop_key_from_pem(pemOf(m_pkey).constData());
    QVERIFY(m_key);
}

void TestAirplayCrypto::cleanupTestCase()
{
    raop_key_free(m_key);
    EVP_PKEY_free(m_pkey);
}

void TestAirplayCrypto::keyFromPem()
{
    QCOMPARE(raop_key_length(m_key), 256);
    QVERIFY(!raop_key_from_pem(nullptr));
    QVERIFY(!raop_key_from_pem("no key here"));
    QVERIFY(!raop_key_from_pem(publicPemOf(m_pkey).constData()));
    // An encrypted key is refused without asking anyone for a passphrase.
    QVERIFY(!raop_key_from_pem(pemOf(m_pkey, true).constData()));
    QByteArray damaged = pemOf(m_pkey);
    damaged[100] = damaged[100] == 'A' ? 'B' : 'A';
    damaged.remove(200, 40);
    QVERIFY(!raop_key_from_pem(damaged.constData()));

    EVP_PKEY *small = EVP_RSA_gen(1024);
    raop_key_t *k = raop_key_from_pem(pemOf(small).constData());
    QVERIFY(k);
    QCOMPARE(raop_key_length(k), 128);
    raop_key_free(k);
    EVP_PKEY_free(small);
}

void TestAirplayCrypto::challengeAnswerVerifiesWithThePublicKey_data()
{
    QTest::addColumn<QByteArray>("local");
    QTest::addColumn<int>("fieldBytes");
    QTest::newRow("ipv4: 26 bytes filled to 32") << QByteArray::fromHex("7f000001") << 32;
    QTest::newRow("ipv6: 38 bytes") << QByteArray::fromHex("20010db8000000000000000000000001") << 38;
}

void TestAirplayCrypto::challengeAnswerVerifiesWithThePublicKey()
{
    QFETCH(QByteArray, local);
    QFETCH(int, fieldBytes);
    QByteArray challenge(16, '\0');
    RAND_bytes(reinterpret_cast<unsigned char *>(challenge.data()), 16);
    const QByteArray hw = QByteArray::fromHex("0211223344aa");

    char answer[512];
    const auto *l = reinterpret_cast<const unsigned char *>(local.constData());
    const auto *h = reinterpret_cast<const unsigned char *>(hw.constData());
    QCOMPARE(raop_key_answer_challenge(m_key, answer, sizeof answer, b64(challenge).constData(), l, local.size(), h,
                                       6),
             0);
    const QByteArray text(answer);
    QCOMPARE(text.size(), 342);
    QVERIFY(!text.contains('='));

    QByteArray field = challenge + local + hw;
    field.append(QByteArray(qMax(0, 32 - field.size()), '\0'));
    QCOMPARE(field.size(), fieldBytes);
    QCOMPARE(verifyRecover(m_pkey, QByteArray::fromBase64(text)), field);

    // With its padding the challenge gives the very same answer.
    char again[512];
    QCOMPARE(raop_key_answer_challenge(m_key, again, sizeof again, b64(challenge, true).constData(), l,
                                       local.size(), h, 6),
             0);
    QCOMPARE(QByteArray(again), text);
}

void TestAirplayCrypto::challengeErrors()
{
    const unsigned char local[4] = {127, 0, 0, 1};
    const unsigned char hw[6] = {2, 1, 2, 3, 4, 5};
    char answer[512];
    const QByteArray challenge = b64(QByteArray(16, 'c'));
    // 342 characters and the zero byte.
    QCOMPARE(raop_key_answer_challenge(m_key, answer, 342, challenge.constData(), local, 4, hw, 6), -1);
    QCOMPARE(raop_key_answer_challenge(m_key, answer, 343, challenge.constData(), local, 4, hw, 6), 0);
    QCOMPARE(raop_key_answer_challenge(m_key, answer, sizeof answer, "not*base64", local, 4, hw, 6), -2);
    // 256 - 11 = 245 bytes at most: 235 + 4 + 6 fits, one more does not.
    QCOMPARE(raop_key_answer_challenge(m_key, answer, sizeof answer, b64(QByteArray(235, 'c')).constData(), local,
                                       4, hw, 6),
             0);
    QCOMPARE(raop_key_answer_challenge(m_key, answer, sizeof answer, b64(QByteArray(236, 'c')).constData(), local,
                                       4, hw, 6),
             -3);
}

void TestAirplayCrypto::unwrapRoundTrip()
{
    QByteArray aes(16, '\0');
    RAND_bytes(reinterpret_cast<unsigned char *>(aes.data()), 16);
    const QByteArray wrapped = oaepWrap(m_pkey, aes);
    QCOMPARE(wrapped.size(), 256);
    unsigned char out[16];
    QCOMPARE(raop_key_unwrap(m_key, out, sizeof out, b64(wrapped).constData()), 16);
    QCOMPARE(QByteArray(reinterpret_cast<char *>(out), 16), aes);

    // A wrapped key with a leading zero byte may come without it: it is
    // right-aligned in the block.
    QByteArray shortWrapped;
    for (int i = 0; i < 5000 && shortWrapped.isEmpty(); ++i) {
        const QByteArray w = oaepWrap(m_pkey, aes);
        if (w.at(0) == '\0')
            shortWrapped = w.mid(1);
    }
    QVERIFY(!shortWrapped.isEmpty());
    QCOMPARE(raop_key_unwrap(m_key, out, sizeof out, b64(shortWrapped, true).constData()), 16);
    QCOMPARE(QByteArray(reinterpret_cast<char *>(out), 16), aes);
}

void TestAirplayCrypto::unwrapErrors()
{
    unsigned char out[64];
    const QByteArray wrapped = oaepWrap(m_pkey, QByteArray(16, 'k'));
    QCOMPARE(raop_key_unwrap(nullptr, out, sizeof out, "AAAA"), -1);
    QCOMPARE(raop_key_unwrap(m_key, out, sizeof out, nullptr), -1);
    QCOMPARE(raop_key_unwrap(m_key, out, sizeof out, "not*base64"), -2);
    QCOMPARE(raop_key_unwrap(m_key, out, sizeof out, b64(QByteArray(257, 'x')).constData()), -2);
    QCOMPARE(raop_key_unwrap(m_key, out, sizeof out, b64(QByteArray(256, 'x')).constData()), -3);
    QCOMPARE(raop_key_unwrap(m_key, out, 15, b64(wrapped).constData()), -5);
}

void TestAirplayCrypto::decodeIv()
{
    unsigned char iv[16];
    QCOMPARE(raop_key_decode_iv(m_key, iv, sizeof iv, b64(QByteArray(16, 'v')).constData()), 16);
    QCOMPARE(iv[15], uchar('v'));
    QCOMPARE(raop_key_decode_iv(m_key, iv, sizeof iv, b64(QByteArray(17, 'v')).constData()), -2);
    QCOMPARE(raop_key_decode_iv(m_key, iv, sizeof iv, "%%%%"), -1);
}

void TestAirplayCrypto::base64_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("empty") << QByteArray() << QByteArray();
    QTest::newRow("one") << QByteArray("f") << QByteArray("Zg");
    QTest::newRow("two") << QByteArray("fo") << QByteArray("Zm8");
    QTest::newRow("three") << QByteArray("foo") << QByteArray("Zm9v");
    QTest::newRow("high bytes") << QByteArray::fromHex("fffefd00") << QByteArray("//79AA");
}

void TestAirplayCrypto::base64()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArray, text);
    char out[64];
    QCOMPARE(raop_base64_encode(reinterpret_cast<const unsigned char *>(bytes.constData()), bytes.size(), out,
                                sizeof out),
             text.size());
    QCOMPARE(QByteArray(out), text);
    QCOMPARE(raop_base64_encoded_length(bytes.size()), text.size());
    QCOMPARE(raop_base64_encode(reinterpret_cast<const unsigned char *>(bytes.constData()), bytes.size(), out,
                                text.size()),
             -1);

    const QByteArray padded = bytes.toBase64();
    for (const QByteArray &t : {text, padded}) {
        unsigned char back[64];
        QCOMPARE(raop_base64_decode(t.constData(), t.size(), back, sizeof back), bytes.size());
        QCOMPARE(QByteArray(reinterpret_cast<char *>(back), bytes.size()), bytes);
    }
    if (!bytes.isEmpty()) {
        unsigned char small[64];
        QCOMPARE(raop_base64_decode(text.constData(), text.size(), small, bytes.size() - 1), -2);
    }
}

void TestAirplayCrypto::base64Invalid_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("lone character") << QByteArray("Z");
    QTest::newRow("short padding") << QByteArray("Zg=");
    QTest::newRow("padding after a whole group") << QByteArray("Zm9v=");
    QTest::newRow("padding inside") << QByteArray("Zg==Zg==");
    QTest::newRow("three pads") << QByteArray("Z===");
    QTest::newRow("blank") << QByteArray("Zm 9v");
    QTest::newRow("line feed") << QByteArray("Zm9v\n");
    QTest::newRow("url alphabet") << QByteArray("_-8");
}

void TestAirplayCrypto::base64Invalid()
{
    QFETCH(QByteArray, text);
    unsigned char out[64];
    QCOMPARE(raop_base64_decode(text.constData(), text.size(), out, sizeof out), -1);
}

void TestAirplayCrypto::md5()
{
    char hex[33];
    raop_md5_hex("abc", 3, hex);
    QCOMPARE(QByteArray(hex), QByteArray("900150983cd24fb0d6963f7d28e17f72"));
    raop_md5_hex("", 0, hex);
    QCOMPARE(QByteArray(hex), QByteArray("d41d8cd98f00b204e9800998ecf8427e"));
}

void TestAirplayCrypto::nonces()
{
    char a[33], b[33], cut[10];
    make_nonce(a, sizeof a);
    make_nonce(b, sizeof b);
    const QRegularExpression hex(QStringLiteral("^[0-9a-f]{32}$"));
    QVERIFY(hex.match(QString::fromLatin1(a)).hasMatch());
    QVERIFY(hex.match(QString::fromLatin1(b)).hasMatch());
    QVERIFY(qstrcmp(a, b) != 0);
    make_nonce(cut, sizeof cut);
    QCOMPARE(qstrlen(cut), 9u);
}

void TestAirplayCrypto::digest_data()
{
    const QByteArray user = "AirPlay", realm = "airplay", password = "secret pass", nonce = "0123456789abcdef0123456789abcdef",
                     method = "ANNOUNCE", uri = "rtsp://192.0.2.1/12345";
    const QByteArray ha1 = md5Hex(user + ':' + realm + ':' + password);
    const QByteArray ha2 = md5Hex(method + ':' + uri);
    const QByteArray response = md5Hex(ha1 + ':' + nonce + ':' + ha2);
    auto header = [&](const QByteArray &r, const QByteArray &rl, const QByteArray &n, const QByteArray &u) {
        return "Digest username=\"" + user + "\", realm=\"" + rl + "\", nonce=\"" + n + "\", uri=\"" + u
               + "\", response=\"" + r + "\"";
    };

    QTest::addColumn<QByteArray>("authorization");
    QTest::addColumn<QByteArray>("password");
    QTest::addColumn<bool>("valid");
    QTest::newRow("valid") << header(response, realm, nonce, uri) << password << true;
    QTest::newRow("blanks around parts")
        << QByteArray("Digest   username=\"" + user + "\" ,realm=\"" + realm + "\",  nonce=\"" + nonce
                      + "\"\t, uri=\"" + uri + "\" , response=\"" + response + "\"  ")
        << password << true;
    QTest::newRow("wrong password") << header(response, realm, nonce, uri) << QByteArray("other") << false;
    QTest::newRow("realm in other case") << header(response, "AirPlay", nonce, uri) << password << false;
    QTest::newRow("upper-case response") << header(response.toUpper(), realm, nonce, uri) << password << false;
    QTest::newRow("other nonce") << header(response, realm, "ffffffffffffffffffffffffffffffff", uri) << password
                                 << false;
    QTest::newRow("other uri") << header(response, realm, nonce, "rtsp://192.0.2.1/1") << password << false;
    QTest::newRow("missing uri")
        << QByteArray("Digest username=\"" + user + "\", realm=\"" + realm + "\", nonce=\"" + nonce
                      + "\", response=\"" + response + "\"")
        << password << false;
    QTest::newRow("response without closing quote")
        << QByteArray("Digest username=\"" + user + "\", realm=\"" + realm + "\", nonce=\"" + nonce + "\", uri=\""
                      + uri + "\", response=\"" + response)
        << password << false;
    QTest::newRow("basic scheme") << QByteArray("Basic QWxhZGRpbjpvcGVu") << password << false;
    QTest::newRow("empty") << QByteArray("") << password << false;
}

void TestAirplayCrypto::digest()
{
    QFETCH(QByteArray, authorization);
    QFETCH(QByteArray, password);
    QFETCH(bool, valid);
    QCOMPARE(check_digest_auth("airplay", password.constData(), "0123456789abcdef0123456789abcdef", "ANNOUNCE",
                               "rtsp://192.0.2.1/12345", authorization.constData()),
             valid ? 1 : 0);
    QCOMPARE(check_digest_auth("airplay", password.constData(), "0123456789abcdef0123456789abcdef", "ANNOUNCE",
                               "rtsp://192.0.2.1/12345", nullptr),
             0);
}

void TestAirplayCrypto::keyFileMadeOnceOwnerOnly()
{
    QTemporaryDir dir;
    const QByteArray path = (dir.path() + QStringLiteral("/receiver_key.pem")).toLocal8Bit();
    int created = -1;
    char *first = raop_key_file_read_or_create(path.constData(), &created);
    QVERIFY(first);
    QCOMPARE(created, 1);
    QVERIFY(QByteArray(first).startsWith("-----BEGIN RSA PRIVATE KEY-----"));
    struct stat st {};
    QCOMPARE(stat(path.constData(), &st), 0);
    QCOMPARE(int(st.st_mode & 0777), 0600);
    raop_key_t *key = raop_key_from_pem(first);
    QVERIFY(key);
    QCOMPARE(raop_key_length(key), 256);
    raop_key_free(key);
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files).size(), 1); // no temporary left

    char *second = raop_key_file_read_or_create(path.constData(), &created);
    QVERIFY(second);
    QCOMPARE(created, 0);
    QCOMPARE(QByteArray(second), QByteArray(first));
    free(first);
    free(second);

    // A file that holds no key is read, never replaced.
    const QByteArray junk = (dir.path() + QStringLiteral("/junk.pem")).toLocal8Bit();
    QFile j(QString::fromLocal8Bit(junk));
    QVERIFY(j.open(QIODevice::WriteOnly));
    j.write("not a key");
    j.close();
    char *text = raop_key_file_read_or_create(junk.constData(), &created);
    QCOMPARE(QByteArray(text), QByteArray("not a key"));
    QCOMPARE(created, 0);
    free(text);

    QVERIFY(!raop_key_file_read_or_create((dir.path() + QStringLiteral("/no/folder/key.pem")).toLocal8Bit().constData(),
                                          &created));
}

QTEST_GUILESS_MAIN(TestAirplayCrypto)
#include "tst_airplay_crypto.moc"
