// The desktop rig's pointer on sway: one wlroots virtual pointer
// (zwlr_virtual_pointer_v1), kept for this program's life (sway 1.7 crashed
// when short-lived ones were destroyed over Xwayland windows). Arguments: the
// layout's width and height, the extent of absolute positions. Reads lines
// on its standard input and answers each with "ok" once the compositor has
// had it:
//   hello | move X Y | button CODE 1|0 | wheel 0|1 STEPS
// Ends when its input closes.
#include <wayland-client.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

// The protocol's client side, written out (no generated code is packaged).
extern "C" {
// Declared ahead because the manager's type table points to it before its definition; extern also
// gives the constant external linkage, which C++ would otherwise deny it.
extern const struct wl_interface zwlr_virtual_pointer_v1_interface;
// One entry per argument, shared by two requests: the first two serve "?on" (seat, new pointer),
// the last three "?o?on" (seat, output, new pointer).
static const struct wl_interface *manager_types[] = {&wl_seat_interface, &zwlr_virtual_pointer_v1_interface,
                                                     &wl_seat_interface, &wl_output_interface,
                                                     &zwlr_virtual_pointer_v1_interface};
// A request's place in the array is its opcode. In the signatures "o" is an object, "n" a new id,
// "?" allows null, and a leading number is the version that brought the request in.
static const struct wl_message manager_requests[] = {
    {"create_virtual_pointer", "?on", manager_types + 0},
    {"destroy", "", nullptr},
    {"create_virtual_pointer_with_output", "2?o?on", manager_types + 2},
};
const struct wl_interface zwlr_virtual_pointer_manager_v1_interface = {
    "zwlr_virtual_pointer_manager_v1", 2, 3, manager_requests, 0, nullptr};
// Five nulls cover the longest signature, "uuuuu"; none of the pointer's arguments is an object.
static const struct wl_interface *no_types[] = {nullptr, nullptr, nullptr, nullptr, nullptr};
// Here too the order is the opcode, so an entry moved or left out would send the wrong request.
// "f" is a fixed-point number, "u" and "i" are plain integers.
static const struct wl_message pointer_requests[] = {
    {"motion", "uff", no_types},       {"motion_absolute", "uuuuu", no_types}, {"button", "uuu", no_types},
    {"axis", "uuf", no_types},         {"frame", "", no_types},                {"axis_source", "u", no_types},
    {"axis_stop", "uu", no_types},     {"axis_discrete", "uufi", no_types},    {"destroy", "", no_types},
};
const struct wl_interface zwlr_virtual_pointer_v1_interface = {
    "zwlr_virtual_pointer_v1", 2, 9, pointer_requests, 0, nullptr};
}

namespace {

// Indices into pointer_requests; keep the two in step.
enum { kMotionAbsolute = 1, kButton = 2, kAxis = 3, kFrame = 4, kAxisSource = 5, kAxisDiscrete = 7, kDestroy = 8 };

wl_seat *seat = nullptr;
wl_proxy *manager = nullptr;

// Called for each global during the first roundtrip. The first seat wins, and the manager is bound
// at version 2 at most, the highest the tables above describe.
void global(void *, wl_registry *registry, uint32_t name, const char *interface, uint32_t version)
{
    if (std::strcmp(interface, "wl_seat") == 0 && !seat)
        seat = static_cast<wl_seat *>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
    if (std::strcmp(interface, "zwlr_virtual_pointer_manager_v1") == 0)
        manager = static_cast<wl_proxy *>(
            wl_registry_bind(registry, name, &zwlr_virtual_pointer_manager_v1_interface, version < 2 ? version : 2));
}
// Does nothing, but the slot must be filled: libwayland aborts on an event whose handler is null.
void global_remove(void *, wl_registry *, uint32_t) {}
const wl_registry_listener registry_listener = {global, global_remove};

// Milliseconds for the event time stamps: 12 s and 345000000 ns give 12345. The value wraps after
// about 49 days.
uint32_t now()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return uint32_t(t.tv_sec * 1000 + t.tv_nsec / 1000000);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "wlr_pointer WIDTH HEIGHT\n");
        return 2;
    }
    const uint32_t width = uint32_t(std::atoi(argv[1])), height = uint32_t(std::atoi(argv[2]));
    wl_display *display = wl_display_connect(nullptr);
    if (!display) {
        std::fprintf(stderr, "no Wayland display\n");
        return 2;
    }
    wl_registry *registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &registry_listener, nullptr);
    // Returns once the compositor has announced its globals, so seat and manager are settled
    // before the test below.
    wl_display_roundtrip(display);
    if (!manager) {
        std::fprintf(stderr, "the compositor has no virtual pointers\n");
        return 2;
    }
    // Opcode 0 is create_virtual_pointer. The last null holds the place of the new id, which the
    // library fills in; seat may itself be null, as the signature allows.
    wl_proxy *pointer = wl_proxy_marshal_constructor(manager, 0, &zwlr_virtual_pointer_v1_interface, seat, nullptr);
    wl_display_roundtrip(display);
    char line[256];
    while (std::fgets(line, sizeof line, stdin)) {
        unsigned a = 0, b = 0;
        int steps = 0;
        bool ok = true;
        // Sends nothing; its "ok" tells the caller that the pointer is ready.
        if (std::strncmp(line, "hello", 5) == 0) {
        } else if (std::sscanf(line, "move %u %u", &a, &b) == 2) {
            // The position is a fraction of the extent: 960 with a width of 1920 is halfway
            // across.
            wl_proxy_marshal(pointer, kMotionAbsolute, now(), a, b, width, height);
            // A frame closes each group of events, so that the compositor takes them as one
            // action.
            wl_proxy_marshal(pointer, kFrame);
        } else if (std::sscanf(line, "button %u %u", &a, &b) == 2) {
            wl_proxy_marshal(pointer, kButton, now(), a, b ? 1u : 0u);
            wl_proxy_marshal(pointer, kFrame);
        } else if (std::sscanf(line, "wheel %u %d", &a, &steps) == 2) {
            wl_proxy_marshal(pointer, kAxisSource, 0u); // wheel
            // Axis 0 is vertical, 1 horizontal. Each step counts as 15 units of scrolling: -2
            // steps send -30 along with the discrete count -2.
            wl_proxy_marshal(pointer, kAxisDiscrete, now(), a ? 1u : 0u, wl_fixed_from_int(steps * 15), steps);
            wl_proxy_marshal(pointer, kFrame);
        } else {
            ok = false;
        }
        // Sends what is queued and waits for the compositor to work through it, so the answer
        // below never runs ahead of the event. It is negative once the connection is lost.
        if (wl_display_roundtrip(display) < 0) {
            std::fprintf(stderr, "the compositor went away\n");
            return 1;
        }
        std::printf(ok ? "ok\n" : "what?\n");
        // A pipe is block-buffered, so without the flush the caller would wait for an answer still
        // held here.
        std::fflush(stdout);
    }
    // The request tells the compositor, the next call frees only the client's side, and the
    // roundtrip gets the request handled before the connection closes.
    wl_proxy_marshal(pointer, kDestroy);
    wl_proxy_destroy(pointer);
    wl_display_roundtrip(display);
    wl_display_disconnect(display);
    return 0;
}
