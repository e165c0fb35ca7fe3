/*
 * Opens a VA-API display on a DRM render node, creates surfaces on it and gives the CPU access to
 * their pixels. A display from openDisplay owns both the file descriptor and the VA handle until
 * closeDisplay; the surface functions take the raw handle that nativeDisplay returns. mapSurface
 * fills a Mapping either with the surface's own memory or with a copy, and unmapSurface needs that
 * same Mapping to write the copy back and free the image.
 */
#include "platform/vaapi.h"

#include <va/va.h>
#include <va/va_drm.h>

#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace platform {
namespace vaapi {

struct Display {
    int fd = -1;
    VADisplay va = nullptr;
};

namespace {
uint32_t fourccOf(SurfaceFormat f)
{
    switch (f) {
    case SurfaceFormat::NV12:
        return VA_FOURCC_NV12;
    case SurfaceFormat::RGB4:
        return VA_FOURCC_ARGB;
    case SurfaceFormat::YUY2:
        return VA_FOURCC_YUY2;
    }
    return 0;
}

// The chroma class has to agree with the fourcc from fourccOf, since createSurfaces passes both to
// the driver.
unsigned rtFormatOf(SurfaceFormat f)
{
    switch (f) {
    case SurfaceFormat::NV12:
        return VA_RT_FORMAT_YUV420;
    case SurfaceFormat::RGB4:
        return VA_RT_FORMAT_RGB32;
    case SurfaceFormat::YUY2:
        return VA_RT_FORMAT_YUV422;
    }
    return 0;
}

// Keeps the image and buffer ids besides the layout, as unmapSurface has only the Mapping to free
// them by.
void copyLayout(const VAImage &image, Mapping *m)
{
    for (int i = 0; i < 3; ++i) {
        m->pitch[i] = image.pitches[i];
        m->offset[i] = image.offsets[i];
    }
    m->image = image.image_id;
    m->buffer = image.buf;
}
} // namespace

Display *openDisplay(int adapterIndex, QString *error)
{
    // Render nodes are numbered from 128, so adapter 0 is renderD128 and adapter 1 is renderD129.
    const QString node = QStringLiteral("/dev/dri/renderD%1").arg(128 + adapterIndex);
    const int fd = ::open(node.toLocal8Bit().constData(), O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        if (error)
            *error = QStringLiteral("no render node %1").arg(node);
        return nullptr;
    }
    VADisplay va = vaGetDisplayDRM(fd);
    if (!va) {
        ::close(fd);
        if (error)
            *error = QStringLiteral("no VA-API display on %1").arg(node);
        return nullptr;
    }
    // VA-API prints its driver search on stderr; keep it to our own log.
    vaSetInfoCallback(va, nullptr, nullptr);
    int major = 0, minor = 0;
    const VAStatus st = vaInitialize(va, &major, &minor);
    if (st != VA_STATUS_SUCCESS) {
        // vaTerminate also frees what vaGetDisplayDRM allocated, so it is called although the
        // initialisation failed, and before the descriptor closes.
        vaTerminate(va);
        ::close(fd);
        if (error)
            *error = QStringLiteral("VA-API does not initialise on %1: %2")
                         .arg(node, QString::fromLatin1(vaErrorStr(st)));
        return nullptr;
    }
    auto *d = new Display;
    d->fd = fd;
    d->va = va;
    return d;
}

void closeDisplay(Display *display)
{
    if (!display)
        return;
    // The driver may still use the descriptor while it shuts down, so the close comes second.
    vaTerminate(display->va);
    ::close(display->fd);
    delete display;
}

void *nativeDisplay(Display *display) { return display ? display->va : nullptr; }

bool createSurfaces(void *display, SurfaceFormat format, int width, int height, int count,
                    uint32_t *ids)
{
    if (!display || count <= 0 || width <= 0 || height <= 0)
        return false;
    VASurfaceAttrib attrib{};
    attrib.type = VASurfaceAttribPixelFormat;
    attrib.flags = VA_SURFACE_ATTRIB_SETTABLE;
    attrib.value.type = VAGenericValueTypeInteger;
    attrib.value.value.i = int(fourccOf(format));
    // Ids are gathered here first, so that a failed creation leaves the caller's array untouched.
    std::vector<VASurfaceID> made(static_cast<size_t>(count), VA_INVALID_SURFACE);
    const VAStatus st = vaCreateSurfaces(display, rtFormatOf(format), unsigned(width),
                                         unsigned(height), made.data(), unsigned(count), &attrib, 1);
    if (st != VA_STATUS_SUCCESS)
        return false;
    for (int i = 0; i < count; ++i)
        ids[i] = made[size_t(i)];
    return true;
}

void destroySurfaces(void *display, const uint32_t *ids, int count)
{
    if (!display || !ids || count <= 0)
        return;
    std::vector<VASurfaceID> list(ids, ids + count);
    vaDestroySurfaces(display, list.data(), count);
}

bool mapSurface(void *display, uint32_t surface, SurfaceFormat format, int width, int height,
                bool read, bool write, Mapping *mapping)
{
    if (!display || !mapping)
        return false;
    *mapping = Mapping();
    // Waits for the GPU's pending work on the surface; otherwise the CPU could read or overwrite a
    // half-finished picture.
    if (vaSyncSurface(display, surface) != VA_STATUS_SUCCESS)
        return false;
    VAImage image{};
    image.image_id = VA_INVALID_ID;
    image.buf = VA_INVALID_ID;
    if (vaDeriveImage(display, surface, &image) == VA_STATUS_SUCCESS) {
        mapping->derived = true;
    } else {
        // Not every driver can map a surface directly: work on a copy.
        VAImageFormat fmt{};
        fmt.fourcc = fourccOf(format);
        fmt.byte_order = VA_LSB_FIRST;
        // NV12 averages 12 bits a pixel: 8 of luma plus 16 bits of chroma shared by four pixels,
        // 16 / 4 = 4.
        fmt.bits_per_pixel = format == SurfaceFormat::RGB4 ? 32 : (format == SurfaceFormat::YUY2 ? 16 : 12);
        if (format == SurfaceFormat::RGB4) {
            fmt.depth = 32;
            fmt.red_mask = 0x00ff0000;
            fmt.green_mask = 0x0000ff00;
            fmt.blue_mask = 0x000000ff;
            fmt.alpha_mask = 0xff000000;
        }
        if (vaCreateImage(display, &fmt, width, height, &image) != VA_STATUS_SUCCESS)
            return false;
        // Without read the copy does not hold the surface's picture, so a caller that only writes
        // must fill all of it.
        if (read && vaGetImage(display, surface, 0, 0, unsigned(width), unsigned(height), image.image_id)
                        != VA_STATUS_SUCCESS) {
            vaDestroyImage(display, image.image_id);
            return false;
        }
        // Only the copy needs this; a derived image is the surface's own memory.
        mapping->writeBack = write;
    }
    void *data = nullptr;
    if (vaMapBuffer(display, image.buf, &data) != VA_STATUS_SUCCESS) {
        vaDestroyImage(display, image.image_id);
        *mapping = Mapping();
        return false;
    }
    copyLayout(image, mapping);
    mapping->data = static_cast<unsigned char *>(data);
    return true;
}

void unmapSurface(void *display, uint32_t surface, int width, int height, Mapping *mapping)
{
    if (!display || !mapping || !mapping->data)
        return;
    // Unmapped first, so that the CPU's writes are finished before vaPutImage reads the image.
    vaUnmapBuffer(display, mapping->buffer);
    if (mapping->writeBack)
        vaPutImage(display, surface, mapping->image, 0, 0, unsigned(width), unsigned(height), 0, 0,
                   unsigned(width), unsigned(height));
    vaDestroyImage(display, mapping->image);
    *mapping = Mapping();
}

} // namespace vaapi
} // namespace platform
