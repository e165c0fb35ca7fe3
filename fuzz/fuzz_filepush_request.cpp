// The file-push server's request reader with arbitrary bytes: the heads taken
// from a stream fed in pieces agree with those taken from it whole, stay
// within the head limit, and every head parses the same twice; a byte range
// read from a header lies within the file.
#include "kits/singlefileserver.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using namespace singlefilerequest;

// The heads of input, fed piece bytes at a time; stops where the server would.
std::vector<std::string> heads(const std::string &input, size_t piece, bool *tooLong)
{
    std::vector<std::string> out;
    std::string buffer, head;
    *tooLong = false;
    for (size_t at = 0; at < input.size(); at += piece) {
        buffer.append(input, at, piece);
        for (;;) {
            const Head got = takeHead(&buffer, &head);
            if (got == Head::More)
                break;
            if (got == Head::TooLong) {
                *tooLong = true;
                return out;
            }
            if (head.size() > kMaxHeadBytes + 2 || head.size() < 2 || head.compare(head.size() - 2, 2, "\r\n") != 0)
                std::abort();
            out.push_back(head);
        }
    }
    return out;
}

void checkRange(const std::string &value, qint64 size)
{
    qint64 first = -1, last = -1;
    if (parseRange(value, size, &first, &last) == Range::Part) {
        if (first < 0 || last < first || last >= size)
            std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    const size_t piece = 1 + data[0] % 61;
    const qint64 fileSize = qint64(data[1]) * data[1] * 977 + (data[0] & 3);
    const std::string input(reinterpret_cast<const char *>(data + 2), size - 2);

    bool tooLongWhole = false, tooLongPieces = false;
    const std::vector<std::string> whole = heads(input, input.size() + 1, &tooLongWhole);
    const std::vector<std::string> pieces = heads(input, piece, &tooLongPieces);
    // Fed whole, a stream may pass a long head that pieces stop at; the heads before agree.
    for (size_t i = 0; i < std::min(whole.size(), pieces.size()); ++i)
        if (whole[i] != pieces[i])
            std::abort();
    if (!tooLongWhole && !tooLongPieces && whole.size() != pieces.size())
        std::abort();

    for (const std::string &head : pieces) {
        Request a, b;
        const bool okA = parseHead(head, &a);
        const bool okB = parseHead(head, &b);
        if (okA != okB || a.method != b.method || a.target != b.target || a.range != b.range
            || a.connection != b.connection)
            std::abort();
        if (okA && (a.method.empty() || a.target.empty() || a.version.rfind("HTTP/", 0) != 0))
            std::abort();
        if (a.method.size() + a.target.size() + a.version.size() > head.size())
            std::abort();
        checkRange(a.range, fileSize);
        checkRange(a.range, 0);
        checkRange(a.range, 1);
    }
    // The bytes as a range header value on their own.
    checkRange(input, fileSize);
    return 0;
}
