/*
 * Keeps the one script that the fake session, encoder and VPP take their answers from and write
 * their records to, and swaps the encoder's back ends for factories that build those fakes.
 * uninstall() puts default back ends in place but leaves the script alone, so its records can
 * still be read.
 */
#include "tests/encoder/fakemfx.h"

namespace fakemfx {

Script &script()
{
    static Script s;
    return s;
}

QByteArray visibleBytes(mfxFrameSurface1 *surface)
{
    mfxFrameAllocator *a = script().allocator;
    if (!a)
        return QByteArray();
    // Lock() fills in this copy, so the surface's own pointers stay as the encoder set them.
    mfxFrameData data = surface->Data;
    if (a->Lock(a->pthis, data.MemId, &data) != MFX_ERR_NONE)
        return QByteArray();
    const mfxFrameInfo &info = surface->Info;
    // The pitch is split into 16-bit halves: PitchHigh 1 and PitchLow 0 make 65536.
    const int pitch = data.PitchLow | (data.PitchHigh << 16);
    QByteArray out;
    if (info.FourCC == MFX_FOURCC_RGB4) {
        for (int r = 0; r < info.CropH; ++r)
            out.append(reinterpret_cast<const char *>(data.B) + r * pitch, info.CropW * 4);
    } else {
        for (int r = 0; r < info.CropH; ++r)
            out.append(reinterpret_cast<const char *>(data.Y) + r * pitch, info.CropW);
        for (int r = 0; r < info.CropH / 2; ++r)
            out.append(reinterpret_cast<const char *>(data.UV) + r * pitch, info.CropW / 2 * 2);
    }
    a->Unlock(a->pthis, data.MemId, &data);
    return out;
}

void install(const Script &s)
{
    script() = s;
    QsvBackends b;
    b.makeSession = [] { return new Session; };
    b.makeEncoder = [](mfxSession session) { return new Encode(session); };
    b.makeVpp = [](mfxSession session) { return new Vpp(session); };
    b.createDevice = [](MFXVideoSession *, mfxHDL *handle) {
        ++script().deviceCreations;
        *handle = reinterpret_cast<mfxHDL>(&script());
        return MFX_ERR_NONE;
    };
    b.releaseDevices = [] { ++script().deviceReleases; };
    b.videoMemory = false;
    setQsvBackends(b);
}

void uninstall() { setQsvBackends(QsvBackends()); }

} // namespace fakemfx
