/*
 * Maps Media SDK statuses to text, opens a session together with its video device, finds a free
 * surface in a pool and copies pictures into surface memory. initSession drives the set-up: it
 * initialises the session first, because createVADevice asks that session which adapter it runs
 * on, then hands the device handle and the allocator to it. The device is shared state, held in
 * g_device until releaseDevices or a later successful createVADevice replaces it. The two loaders
 * write through the surface's data pointers and pitch, so these must be valid before the call.
 */
#include "encoder/core/common_utils.h"

#include "encoder/core/device_vaapi.h"

#include <cstdio>
#include <cstring>
#include <memory>

namespace {
const char kFile[] = "encoder/core/common_utils";

// Texts for 0 .. -20, each with the file and line except the first.
const char *const kStatusTexts[] = {
    "\n No error.\n",
    "\n Unknown error: %s %d\n",
    "\n Null pointer.  Check filename/path + permissions? %s %d\n",
    "\n Unsupported feature/library load error. %s %d\n",
    "\n Could not allocate memory. %s %d\n",
    "\n Insufficient IO buffers. %s %d\n",
    "\n Invalid handle. %s %d\n",
    "\n Memory lock failure. %s %d\n",
    "\n Function called before initialization. %s %d\n",
    "\n Specified object not found. %s %d\n",
    "\n More input data expected. %s %d\n",
    "\n More output surfaces expected. %s %d\n",
    "\n Operation aborted. %s %d\n",
    "\n HW device lost. %s %d\n",
    "\n Incompatible video parameters. %s %d\n",
    "\n Invalid video parameters. %s %d\n",
    "\n Undefined behavior. %s %d\n",
    "\n Device operation failure. %s %d\n",
    "\n More bitstream data expected. %s %d\n",
    "\n Incompatible audio parameters. %s %d\n",
    "\n Invalid audio parameters. %s %d\n",
};
// Taken from the table, so both range checks below follow when a text is added at the end.
constexpr int kKnownStatuses = int(sizeof kStatusTexts / sizeof kStatusTexts[0]);

// One device for the one encoder session of the process.
std::unique_ptr<CVADevice> g_device;
} // namespace

void printMfxStatus(mfxStatus status, const char *file, int line)
{
    // SDK errors are negative, so the negated status is the table index: -4 gives entry 4.
    // Warnings are positive, give a negative index and end in the numeric branch.
    const int index = -int(status);
    if (status == MFX_ERR_NONE)
        std::printf("%s", kStatusTexts[0]);
    else if (index > 0 && index < kKnownStatuses)
        std::printf(kStatusTexts[index], file, line);
    else
        std::printf("\nError code %d,\t%s\t%d\n\n", int(status), file, line);
    // Pushes the text out at once, even when standard output is buffered into a file or pipe.
    std::fflush(stdout);
}

QString mfxStatusText(mfxStatus status)
{
    const int index = -int(status);
    QString text;
    if (index >= 0 && index < kKnownStatuses) {
        text = QString::fromLatin1(kStatusTexts[index]);
        // Here the text is not used as a printf format, so its placeholders have to be cut out;
        // entry 0 has none and stays as it is.
        text.remove(QStringLiteral(" %s %d"));
    } else {
        text = QStringLiteral("Error code %1").arg(int(status));
    }
    return text.trimmed();
}

int findFreeSurface(mfxFrameSurface1 **pool, int count)
{
    if (pool) {
        for (int i = 0; i < count; ++i) {
            if (pool[i] && pool[i]->Data.Locked == 0)
                return i;
        }
    }
    // The SDK's error codes are negative, so this result can't be mistaken for an index; callers
    // must test for it before indexing the pool.
    return MFX_ERR_NOT_FOUND;
}

int adapterIndexOf(mfxIMPL impl)
{
    // Only the low byte names the implementation; the higher bits carry the acceleration interface
    // and would keep the cases from matching.
    switch (impl & 0xff) {
    case MFX_IMPL_HARDWARE:
        return 0;
    case MFX_IMPL_HARDWARE2:
        return 1;
    case MFX_IMPL_HARDWARE3:
        return 2;
    case MFX_IMPL_HARDWARE4:
        return 3;
    default:
        return 0;
    }
}

int selectAdapter(MFXVideoSession *session)
{
    // Stays 0 for a null session, which maps to adapter 0.
    mfxIMPL impl = 0;
    if (session)
        session->QueryIMPL(&impl);
    return adapterIndexOf(impl);
}

mfxStatus initSession(mfxIMPL impl, mfxVersion *version, MFXVideoSession *session,
                      mfxFrameAllocator *allocator, mfxHDL *deviceHandle, const DeviceCreator &create)
{
    mfxStatus st = session->Init(impl, version);
    if (st != MFX_ERR_NONE) {
        printMfxStatus(st, kFile, __LINE__);
        return st;
    }
    // Without an allocator the session needs no device, and deviceHandle is not touched, so it may
    // be null.
    if (!allocator)
        return MFX_ERR_NONE;
    // A handle already in the slot is reused. An empty create falls back to createVADevice, and a
    // creator that reports success but leaves the slot empty counts as a device failure.
    if (!*deviceHandle) {
        st = create ? create(session, deviceHandle) : createVADevice(session, deviceHandle);
        if (st == MFX_ERR_NONE && !*deviceHandle)
            st = MFX_ERR_DEVICE_FAILED;
        if (st != MFX_ERR_NONE) {
            printMfxStatus(st, kFile, __LINE__);
            return st;
        }
    }
    st = session->SetHandle(MFX_HANDLE_VA_DISPLAY, *deviceHandle);
    if (st != MFX_ERR_NONE) {
        printMfxStatus(st, kFile, __LINE__);
        return st;
    }
    st = session->SetFrameAllocator(allocator);
    if (st != MFX_ERR_NONE)
        printMfxStatus(st, kFile, __LINE__);
    return st;
}

mfxStatus createVADevice(MFXVideoSession *session, mfxHDL *handle)
{
    auto device = std::make_unique<CVADevice>();
    mfxStatus st = device->Init(nullptr, 0, mfxU32(selectAdapter(session)));
    if (st != MFX_ERR_NONE)
        return MFX_ERR_DEVICE_FAILED;
    st = device->GetHandle(MFX_HANDLE_VA_DISPLAY, handle);
    if (st != MFX_ERR_NONE)
        return MFX_ERR_DEVICE_FAILED;
    // Stored only after both steps succeeded; on an earlier return the new device is destroyed and
    // the previous one stays in place.
    g_device = std::move(device);
    return MFX_ERR_NONE;
}

void releaseDevices() { g_device.reset(); }

CVADevice *currentVADevice() { return g_device.get(); }

namespace {
void cropOf(const mfxFrameInfo &info, int *w, int *h)
{
    // One zero crop side discards both: a 1920x1088 surface with CropW 1920 and CropH 0 yields
    // 1920x1088, with CropH 1080 it yields 1920x1080.
    if (info.CropW == 0 || info.CropH == 0) {
        *w = info.Width;
        *h = info.Height;
    } else {
        *w = info.CropW;
        *h = info.CropH;
    }
}
} // namespace

void loadBgraSurface(const unsigned char *bgra, int srcStride, mfxFrameSurface1 *surface)
{
    const mfxFrameInfo &info = surface->Info;
    mfxFrameData &data = surface->Data;
    int w = 0, h = 0;
    cropOf(info, &w, &h);
    // The pitch is split into two 16-bit halves: PitchHigh 1 and PitchLow 0 mean 65536 bytes.
    const size_t pitch = size_t(data.PitchHigh) << 16 | data.PitchLow;
    // B is the first byte of a BGRA pixel, so it serves as the start of the picture.
    unsigned char *dst = data.B + size_t(info.CropY) * pitch + size_t(info.CropX) * 4;
    for (int row = 0; row < h; ++row)
        std::memcpy(dst + size_t(row) * pitch, bgra + size_t(row) * size_t(srcStride), size_t(w) * 4);
}

void loadI420Surface(const unsigned char *const planes[3], const int strides[3], mfxFrameSurface1 *surface)
{
    const mfxFrameInfo &info = surface->Info;
    mfxFrameData &data = surface->Data;
    int w = 0, h = 0;
    cropOf(info, &w, &h);
    const size_t pitch = size_t(data.PitchHigh) << 16 | data.PitchLow;
    unsigned char *y = data.Y + size_t(info.CropY) * pitch + info.CropX;
    for (int row = 0; row < h; ++row)
        std::memcpy(y + size_t(row) * pitch, planes[0] + size_t(row) * size_t(strides[0]), size_t(w));
    // The chroma plane has half the rows but the same bytes per row, since each U and V pair
    // covers two pixels: CropY is halved, CropX is not.
    unsigned char *uv = data.UV + size_t(info.CropY / 2) * pitch + info.CropX;
    for (int row = 0; row < h / 2; ++row) {
        const unsigned char *u = planes[1] + size_t(row) * size_t(strides[1]);
        const unsigned char *v = planes[2] + size_t(row) * size_t(strides[2]);
        unsigned char *d = uv + size_t(row) * pitch;
        // Interleaves the planes as U, V, U, V: i = 3 fills bytes 6 and 7 of the row.
        for (int i = 0; i < w / 2; ++i) {
            d[2 * i] = u[i];
            d[2 * i + 1] = v[i];
        }
    }
}
