/* Test-only shim, LD_PRELOADed into xdg-desktop-portal-wlr alone by
 * tests/support/run-with --desktop=sway.
 *
 * Why: bookworm's xdg-desktop-portal-wlr 0.7.0 starts a screen cast only when
 * the compositor's screen copy also announces a DMA-BUF format (the
 * linux_dmabuf event of zwlr_screencopy_frame_v1), and fails every Start
 * otherwise ("unable to receive a valid format from wlr_screencopy"). A sway
 * rendering in software, on a machine without a GPU such as the suite's,
 * announces shared memory only. After each buffer event this shim also
 * delivers a linux_dmabuf event naming the same format (its DRM code) with
 * the same size; the portal then negotiates and fills shared-memory buffers,
 * as it does on a user's machine. Later releases of the portal dropped the
 * check; a user's sway has a GPU and never loads this. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

struct wl_proxy;
const char *wl_proxy_get_class(struct wl_proxy *proxy);
const void *wl_proxy_get_listener(struct wl_proxy *proxy);

typedef void (*handler)(void);
typedef void (*buffer_fn)(void *data, struct wl_proxy *frame, uint32_t format, uint32_t width, uint32_t height,
                          uint32_t stride);
typedef void (*dmabuf_fn)(void *data, struct wl_proxy *frame, uint32_t format, uint32_t width, uint32_t height);

/* zwlr_screencopy_frame_v1 events, version 3: buffer, flags, ready, failed,
 * damage, linux_dmabuf, buffer_done. */
enum { kBuffer = 0, kLinuxDmabuf = 5, kEvents = 7 };

/* wl_shm's two required formats have codes of their own; every other
 * wl_shm format is its DRM code. */
static uint32_t drm_format(uint32_t shm)
{
    if (shm == 0)
        return 0x34325241; /* 'AR24' */
    if (shm == 1)
        return 0x34325258; /* 'XR24' */
    return shm;
}

/* The wrapper table holds the portal's own table after its events. */
static void on_buffer(void *data, struct wl_proxy *frame, uint32_t format, uint32_t width, uint32_t height,
                      uint32_t stride)
{
    const handler *wrapper = wl_proxy_get_listener(frame);
    const handler *own;
    memcpy(&own, &wrapper[kEvents], sizeof(own));
    if (own[kBuffer])
        ((buffer_fn)own[kBuffer])(data, frame, format, width, height, stride);
    if (own[kLinuxDmabuf])
        ((dmabuf_fn)own[kLinuxDmabuf])(data, frame, drm_format(format), width, height);
}

int wl_proxy_add_listener(struct wl_proxy *proxy, void (**implementation)(void), void *data)
{
    static int (*real)(struct wl_proxy *, void (**)(void), void *);
    if (!real)
        real = (int (*)(struct wl_proxy *, void (**)(void), void *))dlsym(RTLD_NEXT, "wl_proxy_add_listener");
    if (strcmp(wl_proxy_get_class(proxy), "zwlr_screencopy_frame_v1") != 0)
        return real(proxy, implementation, data);
    /* One wrapper per listener table the portal uses (it has one). */
    static handler *last_orig;
    static handler *last_wrapper;
    if (last_orig != implementation) {
        handler *w = calloc(kEvents + 1, sizeof(handler));
        if (!w)
            return real(proxy, implementation, data);
        memcpy(w, implementation, kEvents * sizeof(handler));
        w[kBuffer] = (handler)on_buffer;
        memcpy(&w[kEvents], &implementation, sizeof(implementation));
        last_orig = implementation;
        last_wrapper = w;
    }
    return real(proxy, last_wrapper, data);
}
