// An ANNOUNCE body: the SDP reader, then what the handler does with it: the
// session key unwrapped with the private key and the IV decoded.
#include "preview/airplay/crypto.h"
#include "preview/airplay/sdp.h"

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace {
raop_key_t *testKey()
{
    // Made for this run only; the fuzzer never sees a stored key.
    static raop_key_t *key = [] {
        EVP_PKEY *pkey = EVP_RSA_gen(2048);
        BIO *bio = BIO_new(BIO_s_mem());
        PEM_write_bio_PrivateKey_traditional(bio, pkey, nullptr, nullptr, 0, nullptr, nullptr);
        BIO_write(bio, "", 1);
        char *pem = nullptr;
        BIO_get_mem_data(bio, &pem);
        raop_key_t *k = raop_key_from_pem(pem);
        BIO_free(bio);
        EVP_PKEY_free(pkey);
        return k;
    }();
    return key;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    sdp_t *sdp = sdp_parse(reinterpret_cast<const char *>(data), int(size));
    if (!sdp)
        abort();
    for (const char *v : {sdp_version(sdp), sdp_origin(sdp), sdp_session_name(sdp), sdp_connection(sdp),
                          sdp_time(sdp), sdp_media(sdp), sdp_rtpmap(sdp), sdp_fmtp(sdp), sdp_min_latency(sdp)})
        if (v && std::strlen(v) > size)
            abort();
    const char *rsaaeskey = sdp_rsaaeskey(sdp);
    const char *aesiv = sdp_aesiv(sdp);
    if (rsaaeskey || !sdp_fpaeskey(sdp)) {
        unsigned char key[16];
        const int n = raop_key_unwrap(testKey(), key, sizeof key, rsaaeskey ? rsaaeskey : "");
        if (n > 16 || (n < 0 && n != -1 && n != -2 && n != -3 && n != -5))
            abort();
    }
    if (aesiv) {
        unsigned char iv[16];
        const int n = raop_key_decode_iv(testKey(), iv, sizeof iv, aesiv);
        if (n > 16 || n < -2)
            abort();
    }
    sdp_free(sdp);
    return 0;
}
