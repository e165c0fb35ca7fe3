// Any "Authorization" value against the Digest check; the first line of the
// input may also stand in for the password.
#include "preview/airplay/crypto.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string input(reinterpret_cast<const char *>(data), size);
    const size_t lf = input.find('\n');
    const std::string password = lf == std::string::npos ? "secret" : input.substr(0, lf);
    const std::string header = lf == std::string::npos ? input : input.substr(lf + 1);
    const char *nonce = "0123456789abcdef0123456789abcdef";
    const int valid = check_digest_auth("airplay", password.c_str(), nonce, "ANNOUNCE", "rtsp://192.0.2.1/1",
                                        header.c_str());
    if (valid != 0 && valid != 1)
        abort();
    return 0;
}
