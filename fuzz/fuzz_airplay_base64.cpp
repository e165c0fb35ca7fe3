// The Base64 decoder with every output capacity, its round trip, and the
// challenge answer for any challenge text and answer capacity.
#include "preview/airplay/crypto.h"

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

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
    if (size < 1)
        return 0;
    const int capacity = data[0];
    const char *text = reinterpret_cast<const char *>(data + 1);
    const int length = int(size - 1);

    std::vector<unsigned char> out(size_t(capacity) + 1);
    const int n = raop_base64_decode(text, length, out.data(), capacity);
    if (n < -2 || n > capacity)
        abort();

    // Encoding any bytes and decoding the text gives them back.
    std::vector<char> encoded(size_t(raop_base64_encoded_length(length)) + 1);
    if (raop_base64_encode(data + 1, length, encoded.data(), int(encoded.size())) != int(encoded.size()) - 1)
        abort();
    std::vector<unsigned char> back(size);
    if (raop_base64_decode(encoded.data(), int(encoded.size()) - 1, back.data(), int(back.size())) != length
        || std::memcmp(back.data(), data + 1, size_t(length)) != 0)
        abort();

    // The challenge answer, with a zero-terminated challenge.
    const std::string challenge(text, size_t(length));
    const unsigned char local[4] = {192, 0, 2, 1};
    const unsigned char hw[6] = {2, 0, 0, 0, 0, 1};
    std::vector<char> answer(size_t(capacity) * 2 + 1);
    const int r = raop_key_answer_challenge(testKey(), answer.data(), int(answer.size()), challenge.c_str(), local,
                                            4, hw, 6);
    if (r > 0 || r < -4)
        abort();
    if (r == 0 && std::strlen(answer.data()) != 342)
        abort();
    return 0;
}
