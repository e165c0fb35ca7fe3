/*
 * Does the RSA, MD5 and Base64 work of an RTSP handshake, and reads or makes the private key file
 * it rests on. The key file functions return PEM text, which raop_key_from_pem turns into the key
 * object that the challenge answer and the key unwrap use. Both of these decode their Base64 input
 * through decodeAll, set up an OpenSSL context for that one call and report failure as a negative
 * number. Nothing is kept between calls except the key object, which the caller frees with
 * raop_key_free.
 */
#include "preview/airplay/crypto.h"

#include "preview/airplay/utils.h"

#include <openssl/bio.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

// Owns pkey from raop_key_from_pem until raop_key_free. length is the modulus length in bytes, 1
// to 512, and sizes the RSA buffers below.
struct raop_key_s {
    EVP_PKEY *pkey = nullptr;
    int length = 0;
};

namespace {

// The index is the six-bit value: 0 is 'A', 26 is 'a', 52 is '0'. base64Value is the inverse, so
// the two must change together.
const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Gives -1 for a character outside the alphabet, which includes '=', blanks and line ends. For
// example 'b' gives 27 and '9' gives 61.
int base64Value(unsigned char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

// Never asks for a passphrase: an encrypted key file simply does not load.
int noPassphrase(char *, int, int, void *) { return 0; }

// Frees the context on each way out of a function. ctx is null when OpenSSL could not make one, so
// users test it first. Copying is deleted because two owners would free the same context twice.
struct PkeyCtx {
    EVP_PKEY_CTX *ctx;
    explicit PkeyCtx(EVP_PKEY *pkey) : ctx(EVP_PKEY_CTX_new(pkey, nullptr)) {}
    ~PkeyCtx() { EVP_PKEY_CTX_free(ctx); }
    PkeyCtx(const PkeyCtx &) = delete;
    PkeyCtx &operator=(const PkeyCtx &) = delete;
};

// Decodes a Base64 text of any length into bytes; false when it is not Base64.
bool decodeAll(const char *text, std::vector<unsigned char> *out)
{
    const int length = int(std::strlen(text));
    // An upper bound, so the decoder cannot answer -2 here: 342 characters give 85 * 3 + 3 = 258
    // bytes of room for 256 decoded ones. An empty text succeeds with no bytes.
    out->assign(size_t(length) / 4 * 3 + 3, 0);
    const int n = raop_base64_decode(text, length, out->data(), int(out->size()));
    if (n < 0)
        return false;
    out->resize(size_t(n));
    return true;
}

} // namespace

// A rest of one byte takes two characters and a rest of two takes three: 16 bytes give 5 * 4 + 2 =
// 22.
int raop_base64_encoded_length(int length) { return length <= 0 ? 0 : (length / 3) * 4 + (length % 3 ? length % 3 + 1 : 0); }

int raop_base64_encode(const unsigned char *in, int length, char *out, int capacity)
{
    // A null input is accepted when length is 0; the result is then just the zero byte.
    if (length < 0 || !out || (length > 0 && !in))
        return -1;
    const int need = raop_base64_encoded_length(length);
    if (capacity < need + 1)
        return -1;
    int at = 0;
    int i = 0;
    for (; i + 3 <= length; i += 3) {
        // Three bytes become one 24-bit number, read back as four six-bit indexes. "Man" is
        // 0x4D616E, which splits into 19, 22, 5 and 46: "TWFu".
        const unsigned v = (unsigned(in[i]) << 16) | (unsigned(in[i + 1]) << 8) | in[i + 2];
        out[at++] = kAlphabet[(v >> 18) & 63];
        out[at++] = kAlphabet[(v >> 12) & 63];
        out[at++] = kAlphabet[(v >> 6) & 63];
        out[at++] = kAlphabet[v & 63];
    }
    // The last one or two bytes are filled up with zero bits to a whole character: "M" gives the
    // indexes 19 and 16, "TQ".
    const int rest = length - i;
    if (rest > 0) {
        unsigned v = unsigned(in[i]) << 16;
        if (rest == 2)
            v |= unsigned(in[i + 1]) << 8;
        out[at++] = kAlphabet[(v >> 18) & 63];
        out[at++] = kAlphabet[(v >> 12) & 63];
        if (rest == 2)
            out[at++] = kAlphabet[(v >> 6) & 63];
    }
    out[at] = '\0';
    return at;
}

int raop_base64_decode(const char *in, int length, unsigned char *out, int capacity)
{
    if (!in || length < 0 || capacity < 0 || (capacity > 0 && !out))
        return -1;
    // Padding, when there is any, only completes the last group.
    int padding = 0;
    // At most two '=' are taken off. A third one stays in the text and fails in base64Value.
    while (length > 0 && in[length - 1] == '=' && padding < 2) {
        --length;
        ++padding;
    }
    // Padding must complete a group of four: "TQ==" passes (2 + 2), "TQ=" does not (2 + 1).
    if (padding && (length + padding) % 4 != 0)
        return -1;
    // One character left over carries six bits, too few for a byte.
    if (length % 4 == 1)
        return -1;
    // Checked before the first write, so -2 leaves out untouched. A bad character is only found in
    // the loop, so -1 may leave some bytes already written.
    const int bytes = length / 4 * 3 + (length % 4 ? length % 4 - 1 : 0);
    if (bytes > capacity)
        return -2;
    int at = 0;
    unsigned acc = 0;
    int bits = 0;
    for (int i = 0; i < length; ++i) {
        const int v = base64Value(static_cast<unsigned char>(in[i]));
        if (v < 0)
            return -1;
        // acc is never cleared: older bits run off the top and only the ones just above bits are
        // read. For "TWFu" bits reaches 6, 12, 10 and 8, and a byte leaves at each of the last
        // three. Bits left over at the end are ignored.
        acc = (acc << 6) | unsigned(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out[at++] = static_cast<unsigned char>((acc >> bits) & 0xff);
        }
    }
    return at;
}

void raop_md5(const void *data, size_t length, unsigned char digest[16])
{
    unsigned int n = 16;
    if (!EVP_Digest(data, length, digest, &n, EVP_md5(), nullptr))
        std::memset(digest, 0, 16);
}

void raop_md5_hex(const void *data, size_t length, char hex[33])
{
    static const char digits[] = "0123456789abcdef";
    unsigned char digest[16];
    raop_md5(data, length, digest);
    for (int i = 0; i < 16; ++i) {
        hex[2 * i] = digits[digest[i] >> 4];
        hex[2 * i + 1] = digits[digest[i] & 15];
    }
    hex[32] = '\0';
}

// The nonce is an empty string when neither OpenSSL nor the kernel delivers random bytes.
void make_nonce(char *out, int capacity)
{
    if (!out || capacity <= 0)
        return;
    unsigned char random[16];
    bool ok = RAND_bytes(random, sizeof random) == 1;
    if (!ok)
        ok = ::getrandom(random, sizeof random, 0) == ssize_t(sizeof random);
    if (!ok) {
        out[0] = '\0';
        return;
    }
    static const char digits[] = "0123456789abcdef";
    char hex[33];
    for (int i = 0; i < 16; ++i) {
        hex[2 * i] = digits[random[i] >> 4];
        hex[2 * i + 1] = digits[random[i] & 15];
    }
    hex[32] = '\0';
    // A capacity of 33 or more takes all 32 characters; a capacity of 9 takes the first 8.
    const int n = capacity - 1 < 32 ? capacity - 1 : 32;
    std::memcpy(out, hex, size_t(n));
    out[n] = '\0';
}

raop_key_t *raop_key_from_pem(const char *pem)
{
    if (!pem)
        return nullptr;
    // The BIO reads the caller's text in place, with -1 standing for its strlen, so pem must stay
    // valid until the key is parsed.
    BIO *bio = BIO_new_mem_buf(pem, -1);
    if (!bio)
        return nullptr;
    EVP_PKEY *pkey = PEM_read_bio_PrivateKey(bio, nullptr, noPassphrase, nullptr);
    BIO_free(bio);
    if (!pkey)
        return nullptr;
    const int length = EVP_PKEY_get_size(pkey);
    // The PEM reader accepts other key types too, so the type is tested after parsing and a
    // refused key is freed here.
    if (EVP_PKEY_get_base_id(pkey) != EVP_PKEY_RSA || length <= 0 || length > 512) {
        EVP_PKEY_free(pkey);
        return nullptr;
    }
    auto *key = new raop_key_t;
    key->pkey = pkey;
    key->length = length;
    return key;
}

void raop_key_free(raop_key_t *key)
{
    if (!key)
        return;
    EVP_PKEY_free(key->pkey);
    delete key;
}

int raop_key_length(const raop_key_t *key) { return key ? key->length : 0; }

int raop_key_answer_challenge(const raop_key_t *key, char *out, int capacity, const char *challenge,
                              const unsigned char *local, int local_length, const unsigned char *hwaddr,
                              int hwaddr_length)
{
    // Tested before the RSA work: a 256-byte key needs 342 characters and the zero byte, so 343.
    if (!key || !out || capacity < raop_base64_encoded_length(key->length) + 1)
        return -1;
    if (!challenge)
        return -2;
    // The order is challenge, local address, hardware address; the sender has to build the same
    // bytes to check the answer.
    std::vector<unsigned char> message;
    if (!decodeAll(challenge, &message))
        return -2;
    if (local && local_length > 0)
        message.insert(message.end(), local, local + local_length);
    if (hwaddr && hwaddr_length > 0)
        message.insert(message.end(), hwaddr, hwaddr + hwaddr_length);
    // A 16-byte challenge with an IPv4 and a hardware address makes 16 + 4 + 6 = 26 bytes, so six
    // zeros follow. With an IPv6 address it is 38 and nothing is added.
    if (message.size() < 32)
        message.resize(32, 0);
    // Type-1 padding takes at least 11 bytes: three fixed ones and eight of filling. A 256-byte
    // key leaves room for 245.
    if (int(message.size()) > key->length - 11)
        return -3;

    // PKCS#1 type-1 padding without a digest: the raw private-key operation
    // over the padded block, done by OpenSSL with blinding.
    PkeyCtx c(key->pkey);
    std::vector<unsigned char> signature(size_t(key->length));
    // Goes in as the room in signature and comes back as the number of bytes written.
    size_t length = signature.size();
    if (!c.ctx || EVP_PKEY_sign_init(c.ctx) <= 0 || EVP_PKEY_CTX_set_rsa_padding(c.ctx, RSA_PKCS1_PADDING) <= 0
        || EVP_PKEY_sign(c.ctx, signature.data(), &length, message.data(), message.size()) <= 0)
        return -4;
    if (raop_base64_encode(signature.data(), int(length), out, capacity) < 0)
        return -1;
    return 0;
}

int raop_key_unwrap(const raop_key_t *key, unsigned char *out, int capacity, const char *b64)
{
    if (!key || !out || !b64 || capacity < 0)
        return -1;
    std::vector<unsigned char> wrapped;
    if (!decodeAll(b64, &wrapped) || int(wrapped.size()) > key->length)
        return -2;
    // Right-aligned in a block of the key's length.
    std::vector<unsigned char> block(size_t(key->length), 0);
    // The wrapped value is a big-endian number, so zeros in front do not change it: 255 bytes land
    // at offset 1 of a 256-byte block.
    std::memcpy(block.data() + block.size() - wrapped.size(), wrapped.data(), wrapped.size());

    PkeyCtx c(key->pkey);
    std::vector<unsigned char> plain(size_t(key->length));
    size_t length = plain.size();
    // The chain ends at the first call that fails. The init call comes first because the settings
    // after it belong to the operation it selects.
    if (!c.ctx || EVP_PKEY_decrypt_init(c.ctx) <= 0
        || EVP_PKEY_CTX_set_rsa_padding(c.ctx, RSA_PKCS1_OAEP_PADDING) <= 0
        || EVP_PKEY_CTX_set_rsa_oaep_md(c.ctx, EVP_sha1()) <= 0
        || EVP_PKEY_CTX_set_rsa_mgf1_md(c.ctx, EVP_sha1()) <= 0
        || EVP_PKEY_decrypt(c.ctx, plain.data(), &length, block.data(), block.size()) <= 0)
        return -3;
    // Nothing reaches out when the result does not fit. plain holds an unwrapped session key, so
    // it is wiped on this way out as well as after the copy.
    if (int(length) > capacity) {
        OPENSSL_cleanse(plain.data(), plain.size());
        return -5;
    }
    std::memcpy(out, plain.data(), length);
    OPENSSL_cleanse(plain.data(), plain.size());
    return int(length);
}

// Only Base64 is undone here, so key is ignored. An IV shorter than capacity is no error: the
// caller has to compare the returned length with the one it needs.
int raop_key_decode_iv(const raop_key_t *key, unsigned char *out, int capacity, const char *b64)
{
    (void)key;
    if (!b64 || !out)
        return -1;
    const int n = raop_base64_decode(b64, int(std::strlen(b64)), out, capacity);
    return n == -2 ? -2 : n;
}

int check_digest_auth(const char *realm, const char *password, const char *nonce, const char *method,
                      const char *uri, const char *authorization)
{
    if (!realm || !password || !nonce || !method || !uri || !authorization)
        return 0;
    if (std::strncmp(authorization, "Digest", 6) != 0)
        return 0;

    std::string username, gotRealm, gotNonce, gotUri, response;
    bool haveUser = false, haveRealm = false, haveNonce = false, haveUri = false, haveResponse = false;
    const std::string rest(authorization + 6);
    size_t start = 0;
    // The last part has no comma after it, so its end counts as one; start then becomes size + 1,
    // which ends the loop.
    while (start <= rest.size()) {
        size_t comma = rest.find(',', start);
        if (comma == std::string::npos)
            comma = rest.size();
        std::string part = rest.substr(start, comma - start);
        start = comma + 1;
        const size_t first = part.find_first_not_of(" \t");
        const size_t last = part.find_last_not_of(" \t");
        if (first == std::string::npos)
            continue;
        part = part.substr(first, last - first + 1);
        // Parts without a closing quote, such as algorithm=MD5, are passed over. Once the quote is
        // dropped, what follows the prefix is the value: realm="x" gives x.
        if (part.size() < 2 || part.back() != '"')
            continue;
        part.pop_back();
        struct Field {
            const char *prefix;
            std::string *value;
            bool *seen;
        };
        const Field fields[] = {{"username=\"", &username, &haveUser},
                                {"realm=\"", &gotRealm, &haveRealm},
                                {"nonce=\"", &gotNonce, &haveNonce},
                                {"uri=\"", &gotUri, &haveUri},
                                {"response=\"", &response, &haveResponse}};
        // Names are matched exactly and in lower case. When a field comes twice, the later one
        // counts.
        for (const Field &f : fields) {
            const size_t n = std::strlen(f.prefix);
            if (part.compare(0, n, f.prefix) == 0) {
                *f.value = part.substr(n);
                *f.seen = true;
                break;
            }
        }
    }
    // The flags tell a missing field from an empty one: username="" counts as present.
    if (!haveUser || !haveRealm || !haveNonce || !haveUri || !haveResponse)
        return 0;
    if (gotRealm != realm || gotNonce != nonce || gotUri != uri)
        return 0;

    char ha1[33], ha2[33], expected[33];
    // The user name is taken from the header and compared with nothing; it only enters the hash.
    // The expected response is MD5(MD5(a1):nonce:MD5(a2)), with the inner digests as hexadecimal
    // text.
    const std::string a1 = username + ":" + realm + ":" + password;
    const std::string a2 = std::string(method) + ":" + uri;
    raop_md5_hex(a1.data(), a1.size(), ha1);
    raop_md5_hex(a2.data(), a2.size(), ha2);
    const std::string all = std::string(ha1) + ":" + nonce + ":" + ha2;
    raop_md5_hex(all.data(), all.size(), expected);
    // CRYPTO_memcmp reads 32 bytes of both sides, so the length must be settled first. Its time
    // does not depend on where the texts differ.
    if (response.size() != 32)
        return 0;
    return CRYPTO_memcmp(response.data(), expected, 32) == 0 ? 1 : 0;
}

namespace {

// Carries the caller's function and its argument through the single pointer OpenSSL keeps for a
// callback. It lives on generatePem's stack, which outlasts the generation.
struct KeepGoing {
    int (*ask)(void *);
    void *context;
};

// Called between the candidates of the key's primes: a 0 ends the making.
int generationStep(EVP_PKEY_CTX *ctx)
{
    // Without a function to ask, the generation always goes on.
    const auto *k = static_cast<const KeepGoing *>(EVP_PKEY_CTX_get_app_data(ctx));
    return !k || !k->ask || k->ask(k->context) ? 1 : 0;
}

// A fresh 2048-bit key as PKCS#1 PEM text, or empty (also when keep_going said stop).
std::string generatePem(int (*keep_going)(void *), void *context)
{
    KeepGoing k{keep_going, context};
    EVP_PKEY *pkey = nullptr;
    EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr);
    if (ctx && EVP_PKEY_keygen_init(ctx) == 1 && EVP_PKEY_CTX_set_rsa_keygen_bits(ctx, 2048) == 1) {
        EVP_PKEY_CTX_set_app_data(ctx, &k);
        EVP_PKEY_CTX_set_cb(ctx, generationStep);
        if (EVP_PKEY_generate(ctx, &pkey) != 1)
            pkey = nullptr;
    }
    EVP_PKEY_CTX_free(ctx);
    if (!pkey)
        return std::string();
    std::string text;
    BIO *bio = BIO_new(BIO_s_mem());
    if (bio && PEM_write_bio_PrivateKey_traditional(bio, pkey, nullptr, nullptr, 0, nullptr, nullptr) == 1) {
        char *data = nullptr;
        // data points into the BIO and has no zero byte at its end, so the text is copied by
        // length before the BIO is freed.
        const long n = BIO_get_mem_data(bio, &data);
        if (n > 0)
            text.assign(data, size_t(n));
    }
    BIO_free_all(bio);
    EVP_PKEY_free(pkey);
    return text;
}

bool writeAll(int fd, const std::string &text)
{
    size_t at = 0;
    while (at < text.size()) {
        // write may take only part of the text, so the loop goes on from at; a signal before any
        // byte was written is just retried.
        const ssize_t n = ::write(fd, text.data() + at, text.size() - at);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        at += size_t(n);
    }
    return true;
}

} // namespace

char *raop_key_file_read_or_create(const char *path, int *created)
{
    return raop_key_file_read_or_create_stoppable(path, created, nullptr, nullptr);
}

char *raop_key_file_read_or_create_stoppable(const char *path, int *created, int (*keep_going)(void *), void *context)
{
    // Cleared first, so each failure below leaves it 0.
    if (created)
        *created = 0;
    if (!path || !*path)
        return nullptr;
    char *text = nullptr;
    struct stat st{};
    if (::stat(path, &st) == 0) // there: read it, never replace it
        return file_read_all(&text, path) >= 0 ? text : nullptr;
    // Only a file that does not exist leads to a new key. Another error, such as a folder that may
    // not be searched, gives null, since a key might be there.
    if (errno != ENOENT)
        return nullptr;

    std::string pem = generatePem(keep_going, context);
    if (pem.empty())
        return nullptr;
    // In the same folder as path, because link() cannot cross file systems.
    std::string temp = std::string(path) + ".XXXXXX";
    const int fd = ::mkostemp(&temp[0], O_CLOEXEC); // mode 0600
    if (fd < 0) {
        OPENSSL_cleanse(&pem[0], pem.size());
        return nullptr;
    }
    // The key is flushed to disk before it gets its final name, so that name never stands for a
    // half-written file.
    const bool written = writeAll(fd, pem) && ::fsync(fd) == 0;
    ::close(fd);
    OPENSSL_cleanse(&pem[0], pem.size());
    // link() never replaces: a key another process stored first wins.
    const bool linked = written && ::link(temp.c_str(), path) == 0;
    // Evaluated before unlink, which may change errno.
    const bool raced = written && !linked && errno == EEXIST;
    ::unlink(temp.c_str());
    if (!linked && !raced)
        return nullptr;
    // Read back from path rather than returned from memory: after a lost race this is the other
    // process's key, and created stays 0.
    if (file_read_all(&text, path) < 0)
        return nullptr;
    if (created && linked)
        *created = 1;
    return text;
}
