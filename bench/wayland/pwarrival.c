// When each frame number of the benchmark's painter came out of PipeWire: a
// wrapper of pw_stream_dequeue_buffer, in bench_wayland itself and preloaded
// into the peer (gst-launch), that reads the number's blocks from the buffer
// and writes the first arrival of each number (boot-time milliseconds) into
// the table NORTAVIA_PW_ARRIVALS names: 65536 doubles, made by bench_wayland.
// Ours dequeues on the stream's loop as each frame comes; the peer's
// pipewiresrc on its streaming thread, once that is ready for the next one,
// so its arrivals are stamped no earlier than ours would be.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>

#include <pipewire/stream.h>
#include <spa/buffer/buffer.h>

enum { kBits = 16, kBlock = 64 };

static double *table;
static int tableTried;

static double nowMs(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_BOOTTIME, &ts);
    return ts.tv_sec * 1000.0 + ts.tv_nsec / 1e6;
}

static void openTable(void)
{
    tableTried = 1;
    const char *path = getenv("NORTAVIA_PW_ARRIVALS");
    if (!path || !*path)
        return;
    int fd = open(path, O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return;
    void *p = mmap(NULL, 65536 * sizeof(double), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    close(fd);
    if (p != MAP_FAILED)
        table = p;
}

void pwarrival_reopen(void);
void pwarrival_reopen(void)
{
    if (table)
        munmap(table, 65536 * sizeof(double));
    table = NULL;
    openTable();
}

// The light of the pixel: its two middle bytes are colours in every 32-bit order.
static int light(const uint8_t *px) { return px[1] + px[2] > 255; }

// Rows 32 and 96 hold the number's bits and their complement.
static int readNumber(const struct spa_data *d)
{
    const struct spa_chunk *c = d->chunk;
    if (!c || c->size == 0 || c->stride < kBits * kBlock * 4)
        return -1;
    const size_t row0 = (size_t)c->offset + 32 * (size_t)c->stride;
    const size_t row1 = (size_t)c->offset + 96 * (size_t)c->stride;
    const size_t rowLen = kBits * kBlock * 4;
    if (row1 + rowLen > d->maxsize)
        return -1;
    const uint8_t *base = d->data;
    void *mapped = NULL;
    size_t mapLen = 0;
    if (!base) {
        if (d->type != SPA_DATA_MemFd || d->fd < 0)
            return -1;
        const long page = sysconf(_SC_PAGESIZE);
        const size_t start = ((size_t)d->mapoffset + row0) / (size_t)page * (size_t)page;
        mapLen = (size_t)d->mapoffset + row1 + rowLen - start;
        mapped = mmap(NULL, mapLen, PROT_READ, MAP_SHARED, (int)d->fd, (off_t)start);
        if (mapped == MAP_FAILED)
            return -1;
        base = (const uint8_t *)mapped - (start - (size_t)d->mapoffset);
    }
    int v = 0;
    for (int b = 0; b < kBits && v >= 0; ++b) {
        const size_t x = (size_t)(b * kBlock + kBlock / 2) * 4;
        const int on = light(base + row0 + x);
        const int off = light(base + row1 + x);
        if (on == off)
            v = -1;
        else
            v |= on << b;
    }
    if (mapped)
        munmap(mapped, mapLen);
    return v;
}

struct pw_buffer *pw_stream_dequeue_buffer(struct pw_stream *stream)
{
    static struct pw_buffer *(*real)(struct pw_stream *);
    if (!real) {
        real = (struct pw_buffer * (*)(struct pw_stream *)) dlsym(RTLD_NEXT, "pw_stream_dequeue_buffer");
        // A plugin's own dlopen puts PipeWire out of the global scope.
        void *lib = real ? NULL : dlopen("libpipewire-0.3.so.0", RTLD_NOW | RTLD_NOLOAD);
        if (lib)
            real = (struct pw_buffer * (*)(struct pw_stream *)) dlsym(lib, "pw_stream_dequeue_buffer");
        if (!real)
            abort();
    }
    struct pw_buffer *b = real(stream);
    if (!tableTried)
        openTable();
    if (b && table && b->buffer && b->buffer->n_datas > 0) {
        const double t = nowMs();
        const int v = readNumber(&b->buffer->datas[0]);
        if (v >= 0 && table[v] == 0)
            table[v] = t;
    }
    return b;
}
