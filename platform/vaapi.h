#pragma once
// The video device of the hardware encoder: a VA-API display on a DRM render
// node, and its surfaces mapped for the CPU. Stands where Direct3D devices
// and textures stand on other systems.

#include <QString>

#include <cstdint>

namespace platform {
namespace vaapi {

struct Display;

// Opens /dev/dri/renderD<128 + adapterIndex> and initialises VA-API on it.
// Null when there is no such node or it does not initialise; *error says which.
Display *openDisplay(int adapterIndex, QString *error);
void closeDisplay(Display *display);
// The VADisplay, as the Media SDK takes it for its display handle.
void *nativeDisplay(Display *display);

enum class SurfaceFormat { NV12, RGB4, YUY2 };

// The calls below take the VADisplay (nativeDisplay), as the encoder's
// allocator knows it from the session's handle.

// count surfaces of width x height; false (and nothing kept) on failure.
bool createSurfaces(void *display, SurfaceFormat format, int width, int height, int count,
                    uint32_t *ids);
void destroySurfaces(void *display, const uint32_t *ids, int count);

// A surface's pixels in CPU memory: planes at data + offset, rows pitch apart.
struct Mapping {
    unsigned char *data = nullptr;
    uint32_t pitch[3] = {};
    uint32_t offset[3] = {};
    uint32_t image = 0xffffffffu;
    uint32_t buffer = 0xffffffffu;
    bool derived = false;  // the image is the surface's own memory
    bool writeBack = false;
};

// Maps a surface; read fetches the pixels when the mapping is a copy, and
// write puts the copy back at unmap. False on failure (nothing held).
bool mapSurface(void *display, uint32_t surface, SurfaceFormat format, int width, int height,
                bool read, bool write, Mapping *mapping);
void unmapSurface(void *display, uint32_t surface, int width, int height, Mapping *mapping);

} // namespace vaapi
} // namespace platform
