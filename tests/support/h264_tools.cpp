/*
 * Test pictures are coded to H.264, decoded again and compared, and Annex B streams are inspected
 * without a decoder. PatternEncoder draws a picture that carries its number, converts it to YUV
 * 4:2:0 and returns the coded bytes; its parameter sets come separately from config() and have to
 * reach the decoder before the first frame. H264Decoder holds such sets back until a slice
 * arrives, then collects RGB32 pictures until takePictures empties the list. identify reads the
 * number back from a picture, and psnr measures how far two pictures differ.
 */
#include "tests/support/h264_tools.h"

#include <QPainter>

#include <cmath>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

namespace fake {

QList<int> nalUnitTypes(const QByteArray &s)
{
    QList<int> types;
    const auto *p = reinterpret_cast<const unsigned char *>(s.constData());
    const int n = s.size();
    for (int i = 0; i + 3 < n; ++i) {
        // A 4-byte start code ends in the same three bytes, so this test finds both forms. In 00
        // 00 00 01 67 it matches at index 1, and 0x67 & 0x1f gives type 7, an SPS. The jump, with
        // the loop's own step, goes on behind the header byte.
        if (p[i] == 0 && p[i + 1] == 0 && p[i + 2] == 1) {
            types.append(p[i + 3] & 0x1f);
            i += 3;
        }
    }
    return types;
}

bool containsNal(const QByteArray &annexB, int type) { return nalUnitTypes(annexB).contains(type); }

namespace {
// Exp-Golomb reader over an RBSP with emulation-prevention bytes removed.
struct BitReader {
    QByteArray data;
    int bit = 0;
    // Reads count bits, highest first. Bits past the end of the data read as 0.
    unsigned u(int count)
    {
        unsigned v = 0;
        for (int i = 0; i < count; ++i) {
            const int byte = bit >> 3;
            unsigned b = 0;
            if (byte < data.size())
                b = (static_cast<unsigned char>(data[byte]) >> (7 - (bit & 7))) & 1;
            v = (v << 1) | b;
            ++bit;
        }
        return v;
    }
    // Counts the zeros before the first 1 and then reads as many bits again: 00101 has two zeros
    // and then 01, which gives 3 + 1 = 4.
    unsigned ue()
    {
        int zeros = 0;
        while (u(1) == 0 && zeros < 32)
            ++zeros;
        return ((1u << zeros) - 1) + u(zeros);
    }
    // Maps the unsigned codes 1, 2, 3, 4 to 1, -1, 2, -2.
    int se()
    {
        const unsigned k = ue();
        return (k & 1) ? static_cast<int>((k + 1) / 2) : -static_cast<int>(k / 2);
    }
};
} // namespace

bool spsSize(const QByteArray &s, int *width, int *height)
{
    *width = *height = 0;
    const auto *p = reinterpret_cast<const unsigned char *>(s.constData());
    const int n = s.size();
    int start = -1;
    for (int i = 0; i + 3 < n; ++i) {
        if (p[i] == 0 && p[i + 1] == 0 && p[i + 2] == 1 && (p[i + 3] & 0x1f) == 7) {
            start = i + 4;
            break;
        }
    }
    if (start < 0)
        return false;
    BitReader r;
    int zeros = 0;
    for (int i = start; i < n; ++i) {
        if (zeros >= 2 && p[i] == 0 && i + 2 < n && p[i + 1] == 0 && p[i + 2] == 1)
            break; // next start code
        // After two zero bytes a 3 is stuffing that keeps start codes out of the payload. Left in,
        // it would shift the fields behind it by eight bits.
        if (zeros >= 2 && p[i] == 3) {
            zeros = 0;
            continue;
        }
        zeros = p[i] == 0 ? zeros + 1 : 0;
        r.data.append(static_cast<char>(p[i]));
    }
    // The fields have no fixed offsets, so those of no interest must still be read, in the
    // standard's order, to reach the size.
    const unsigned profile = r.u(8);
    r.u(16);
    r.ue();
    unsigned chroma = 1;
    // These profiles carry extra fields for chroma format, bit depth and scaling lists. For the
    // others the chroma format stays at 1, which is 4:2:0.
    if (profile == 100 || profile == 110 || profile == 122 || profile == 244 || profile == 44
        || profile == 83 || profile == 86 || profile == 118 || profile == 128) {
        chroma = r.ue();
        if (chroma == 3)
            r.u(1);
        r.ue();
        r.ue();
        r.u(1);
        if (r.u(1)) {
            for (int i = 0; i < (chroma != 3 ? 8 : 12); ++i) {
                if (r.u(1)) {
                    int last = 8, next = 8;
                    // The first six lists have 16 entries and the rest 64. Once next becomes 0,
                    // the remaining entries repeat the last value and have no bits in the stream,
                    // so nothing more may be read for them.
                    for (int j = 0; j < (i < 6 ? 16 : 64); ++j) {
                        if (next != 0)
                            next = (last + r.se() + 256) % 256;
                        last = next == 0 ? last : next;
                    }
                }
            }
        }
    }
    r.ue();
    const unsigned pocType = r.ue();
    if (pocType == 0) {
        r.ue();
    } else if (pocType == 1) {
        r.u(1);
        r.se();
        r.se();
        const unsigned cycle = r.ue();
        for (unsigned i = 0; i < cycle; ++i)
            r.se();
    }
    r.ue();
    r.u(1);
    const unsigned mbW = r.ue() + 1;
    const unsigned mapH = r.ue() + 1;
    // When this is 0 the stream may hold fields, and the height counts units of half a frame; the
    // factor 2 - frameMbsOnly below doubles it.
    const unsigned frameMbsOnly = r.u(1);
    if (!frameMbsOnly)
        r.u(1);
    r.u(1);
    unsigned cl = 0, cr = 0, ct = 0, cb = 0;
    if (r.u(1)) {
        cl = r.ue();
        cr = r.ue();
        ct = r.ue();
        cb = r.ue();
    }
    // Cropping counts in chroma samples, so 4:2:0 steps by 2 both ways. For 1080 lines the stream
    // holds 68 macroblock rows, 1088 lines, and a bottom crop of 4: 1088 - 2 * 4 = 1080.
    const int subW = chroma == 1 || chroma == 2 ? 2 : 1;
    const int subH = chroma == 1 ? 2 : 1;
    *width = static_cast<int>(mbW * 16 - subW * (cl + cr));
    *height = static_cast<int>((2 - frameMbsOnly) * mapH * 16 - subH * (2 - frameMbsOnly) * (ct + cb));
    return true;
}

struct H264Decoder::Impl {
    AVCodecContext *ctx = nullptr;
    AVPacket *pkt = nullptr;
    AVFrame *frame = nullptr;
    SwsContext *sws = nullptr;
    int swsW = 0, swsH = 0, swsFmt = -1;
    uint8_t *scratch = nullptr;
    size_t scratchBytes = 0;
    QList<QImage> pictures;
    QByteArray pending;
    int errors = 0;

    void receive()
    {
        while (avcodec_receive_frame(ctx, frame) == 0) {
            // The converter is tied to one size and pixel format, so a change in mid-stream needs
            // a new one.
            if (!sws || swsW != frame->width || swsH != frame->height || swsFmt != frame->format) {
                sws_freeContext(sws);
                sws = sws_getContext(frame->width, frame->height,
                                     static_cast<AVPixelFormat>(frame->format), frame->width,
                                     frame->height, AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr,
                                     nullptr, nullptr);
                swsW = frame->width;
                swsH = frame->height;
                swsFmt = frame->format;
            }
            // swscale's vector code writes whole blocks, past the end of a
            // row whose width is not a multiple of 16: it writes into a
            // buffer with room to spare, and the picture is copied out of it.
            const int stride = FFALIGN(frame->width, 64) * 4;
            const size_t bytes = size_t(stride) * size_t(frame->height + 1);
            if (scratchBytes < bytes) {
                av_free(scratch);
                scratch = static_cast<uint8_t *>(av_malloc(bytes)); // aligned for the vector stores
                // A size of 0 after a failed allocation makes the next picture try again.
                scratchBytes = scratch ? bytes : 0;
                if (!scratch) {
                    ++errors;
                    av_frame_unref(frame);
                    continue;
                }
            }
            uint8_t *dst[1] = {scratch};
            int dstStride[1] = {stride};
            sws_scale(sws, frame->data, frame->linesize, 0, frame->height, dst, dstStride);
            QImage img(frame->width, frame->height, QImage::Format_RGB32);
            for (int y = 0; y < frame->height; ++y)
                std::memcpy(img.scanLine(y), scratch + size_t(y) * size_t(stride), size_t(frame->width) * 4);
            pictures.append(img);
            av_frame_unref(frame);
        }
    }
};

H264Decoder::H264Decoder() : d(new Impl)
{
    const AVCodec *codec = avcodec_find_decoder(AV_CODEC_ID_H264);
    d->ctx = avcodec_alloc_context3(codec);
    // Decoding on several threads can hold pictures back; one thread and the low-delay flag bring
    // them out sooner.
    d->ctx->thread_count = 1;
    d->ctx->flags |= AV_CODEC_FLAG_LOW_DELAY;
    avcodec_open2(d->ctx, codec, nullptr);
    d->pkt = av_packet_alloc();
    d->frame = av_frame_alloc();
}

H264Decoder::~H264Decoder()
{
    // Impl has no destructor of its own, so what the libraries allocated is released here.
    sws_freeContext(d->sws);
    av_free(d->scratch);
    av_frame_free(&d->frame);
    av_packet_free(&d->pkt);
    avcodec_free_context(&d->ctx);
}

bool H264Decoder::decode(const QByteArray &annexB)
{
    if (annexB.isEmpty())
        return true;
    const QList<int> types = nalUnitTypes(annexB);
    bool hasSlice = false;
    // Types 1 to 5 carry picture data, 5 being an IDR slice; parameter sets are 7 and 8.
    for (int t : types)
        hasSlice = hasSlice || (t >= 1 && t <= 5);
    if (!hasSlice) {
        // Parameter sets alone make no picture: keep them for the next frame.
        d->pending += annexB;
        return true;
    }
    // The parser-less decoder reads past the end: give it zeroed padding.
    QByteArray padded = d->pending + annexB;
    d->pending.clear();
    const int size = padded.size();
    padded.append(QByteArray(AV_INPUT_BUFFER_PADDING_SIZE, '\0'));
    av_packet_unref(d->pkt);
    d->pkt->data = reinterpret_cast<uint8_t *>(padded.data());
    d->pkt->size = size;
    const int r = avcodec_send_packet(d->ctx, d->pkt);
    // The packet borrowed padded's memory, which goes away on return, so it must not keep the
    // pointer. The size passed above leaves out the padding.
    d->pkt->data = nullptr;
    d->pkt->size = 0;
    if (r < 0) {
        ++d->errors;
        return false;
    }
    d->receive();
    return true;
}

void H264Decoder::flush()
{
    // A null packet starts draining. The decoder then takes no further packets, so a later decode
    // with a slice fails and counts as an error.
    avcodec_send_packet(d->ctx, nullptr);
    d->receive();
}

QList<QImage> H264Decoder::takePictures()
{
    QList<QImage> out;
    out.swap(d->pictures);
    return out;
}

int H264Decoder::errors() const { return d->errors; }

double psnr(const QImage &a, const QImage &b)
{
    if (a.size() != b.size() || a.isNull())
        return 0.0;
    double sum = 0.0;
    for (int y = 0; y < a.height(); ++y) {
        const auto *pa = reinterpret_cast<const QRgb *>(a.constScanLine(y));
        const auto *pb = reinterpret_cast<const QRgb *>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x) {
            const int dr = qRed(pa[x]) - qRed(pb[x]);
            const int dg = qGreen(pa[x]) - qGreen(pb[x]);
            const int db = qBlue(pa[x]) - qBlue(pb[x]);
            sum += dr * dr + dg * dg + db * db;
        }
    }
    const double mse = sum / (3.0 * a.width() * a.height());
    // Equal pictures would divide by zero, so they get 99. If all channels differ by 1, the mean
    // square error is 1 and the result about 48.1 dB.
    if (mse <= 1e-10)
        return 99.0;
    return 10.0 * std::log10(255.0 * 255.0 / mse);
}

QImage imageFromBgra(const unsigned char *bgra, int width, int height)
{
    // This image only wraps the caller's buffer; the copy is what lets the buffer be freed
    // afterwards.
    QImage img(bgra, width, height, width * 4, QImage::Format_RGB32);
    return img.copy();
}

namespace {
// Eight bits tell 256 frames apart; frame 256 looks like frame 0.
constexpr int kPatternBits = 8;
} // namespace

struct PatternEncoder::Impl {
    AVCodecContext *ctx = nullptr;
    AVFrame *frame = nullptr;
    AVPacket *packet = nullptr;
    SwsContext *sws = nullptr;
    int width = 0, height = 0;
};

PatternEncoder::PatternEncoder(int width, int height) : d(new Impl)
{
    d->width = width;
    d->height = height;
    const AVCodec *codec = avcodec_find_encoder_by_name("libx264");
    if (!codec)
        return;
    d->ctx = avcodec_alloc_context3(codec);
    d->ctx->width = width;
    d->ctx->height = height;
    d->ctx->pix_fmt = AV_PIX_FMT_YUV420P;
    d->ctx->time_base = AVRational{1, 30};
    d->ctx->framerate = AVRational{30, 1};
    d->ctx->gop_size = 30;
    d->ctx->max_b_frames = 0;
    d->ctx->bit_rate = 2000000;
    // With this flag the parameter sets go to extradata, from where config() returns them. Flags
    // and options must be set before the encoder is opened.
    d->ctx->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    av_opt_set(d->ctx->priv_data, "preset", "ultrafast", 0);
    av_opt_set(d->ctx->priv_data, "tune", "zerolatency", 0);
    if (avcodec_open2(d->ctx, codec, nullptr) < 0) {
        // Freeing also sets ctx to null, which is how isValid and the other methods learn that
        // there is no encoder.
        avcodec_free_context(&d->ctx);
        return;
    }
    d->frame = av_frame_alloc();
    d->frame->format = AV_PIX_FMT_YUV420P;
    d->frame->width = width;
    d->frame->height = height;
    av_frame_get_buffer(d->frame, 0);
    d->packet = av_packet_alloc();
}

PatternEncoder::~PatternEncoder()
{
    avcodec_free_context(&d->ctx);
    av_frame_free(&d->frame);
    av_packet_free(&d->packet);
    sws_freeContext(d->sws);
}

bool PatternEncoder::isValid() const { return d->ctx != nullptr; }

QByteArray PatternEncoder::config() const
{
    return d->ctx ? QByteArray(reinterpret_cast<const char *>(d->ctx->extradata), d->ctx->extradata_size) : QByteArray();
}

QByteArray PatternEncoder::frame(int n)
{
    if (!d->ctx)
        return QByteArray();
    const QImage img = pattern(d->width, d->height, n);
    d->sws = sws_getCachedContext(d->sws, d->width, d->height, AV_PIX_FMT_BGRA, d->width, d->height, AV_PIX_FMT_YUV420P,
                                  SWS_BILINEAR, nullptr, nullptr, nullptr);
    // The encoder may still hold a reference to the last frame's buffers; this gives the frame its
    // own before they are overwritten.
    av_frame_make_writable(d->frame);
    const uint8_t *src[1] = {img.constBits()};
    const int srcStride[1] = {int(img.bytesPerLine())};
    sws_scale(d->sws, src, srcStride, 0, d->height, d->frame->data, d->frame->linesize);
    d->frame->pts = n;
    QByteArray out;
    if (avcodec_send_frame(d->ctx, d->frame) < 0)
        return out;
    while (avcodec_receive_packet(d->ctx, d->packet) == 0) {
        out.append(reinterpret_cast<const char *>(d->packet->data), d->packet->size);
        av_packet_unref(d->packet);
    }
    return out;
}

QImage PatternEncoder::pattern(int width, int height, int n)
{
    QImage img(width, height, QImage::Format_RGB32);
    img.fill(QColor(40, 90, 160));
    QPainter p(&img);
    const int band = height / 3;
    const int block = width / kPatternBits;
    for (int bit = 0; bit < kPatternBits; ++bit) {
        // The highest bit is at the left: 5 is 00000101, so blocks 5 and 7 are white. At 320 x 240
        // a block is 40 wide and the band covers rows 80 to 159.
        const bool on = (n >> (kPatternBits - 1 - bit)) & 1;
        p.fillRect(bit * block, band, block, band, on ? Qt::white : Qt::black);
    }
    return img;
}

int PatternEncoder::identify(const QImage &picture)
{
    if (picture.isNull())
        return -1;
    const QImage img = picture.convertToFormat(QImage::Format_RGB32);
    const int band = img.height() / 3;
    const int block = img.width() / kPatternBits;
    int n = 0;
    for (int bit = 0; bit < kPatternBits; ++bit) {
        // The mean of the block's middle half.
        long sum = 0, count = 0;
        // Edges blur in coding and scaling, so they are left out: a block 40 wide is read from
        // column 10 to 29 of its own, a band 80 high from row 20 to 59.
        for (int y = band + band / 4; y < band + 3 * band / 4; ++y)
            for (int x = bit * block + block / 4; x < bit * block + 3 * block / 4; ++x) {
                sum += qGray(img.pixel(x, y));
                ++count;
            }
        const long mean = count ? sum / count : 0;
        // The margins allow for coding loss. The plain background has a grey value of 83, so a
        // picture of it alone is refused at the first block.
        if (mean > 40 && mean < 215)
            return -1; // neither black nor white: not the pattern
        n = (n << 1) | (mean >= 215 ? 1 : 0);
    }
    return n;
}

} // namespace fake
