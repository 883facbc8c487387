/* Drives KWin's virtual pointer (org_kde_kwin_fake_input; KWin must run with
   KWIN_WAYLAND_NO_PERMISSION_CHECKS=1). Arguments, in order:
     abs X Y   pointer to a point in compositor coordinates
     down, up  left button
     wait MS   a round trip, then a pause (the compositor's pointer handling runs meanwhile) */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>
#include <wayland-client.h>

#include "fake-input-client-protocol.h"

/* Turns the command line into fake pointer events, in argument order. The registry callback stores
   the bound input object in a file-level pointer during the first round trip, and main then sends
   requests through it, with a round trip after each step so that the compositor has handled it
   before the next. The exit status tells failures apart: 1 for a bad argument, 2 for no display, 3
   for no fake input. */
#define BUTTON_LEFT 0x110

static struct org_kde_kwin_fake_input* input;

static void global(void* data, struct wl_registry* registry, uint32_t name, const char* interface,
                   uint32_t version) {
    (void)data;
    /* Binding a higher version than the compositor offers is a protocol error, so the lower of the
       two is taken: an offer of 3 binds 3, an offer of 6 binds 4. */
    if (strcmp(interface, org_kde_kwin_fake_input_interface.name) == 0)
        input =
            wl_registry_bind(registry, name, &org_kde_kwin_fake_input_interface, version < 4 ? version : 4);
}
static void global_remove(void* data, struct wl_registry* registry, uint32_t name) {
    (void)data, (void)registry, (void)name;
}
static const struct wl_registry_listener listener = {global, global_remove};

int main(int argc, char** argv) {
    struct wl_display* display = wl_display_connect(NULL);
    if (!display) {
        fprintf(stderr, "fake-pointer: no Wayland display\n");
        return 2;
    }
    struct wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &listener, NULL);
    /* Globals arrive as events, so input stays null until this round trip has dispatched them. */
    wl_display_roundtrip(display);
    if (!input) {
        fprintf(stderr, "fake-pointer: the compositor offers no fake input\n");
        return 3;
    }
    org_kde_kwin_fake_input_authenticate(input, "ostrel-tests", "end-to-end test input");
    for (int i = 1; i < argc; ++i) {
        /* With fewer than two values after it, abs ends in the unknown-argument branch instead of
           reading past argv. */
        if (!strcmp(argv[i], "abs") && i + 2 < argc) {
            org_kde_kwin_fake_input_pointer_motion_absolute(input, wl_fixed_from_double(atof(argv[i + 1])),
                                                            wl_fixed_from_double(atof(argv[i + 2])));
            i += 2;
        } else if (!strcmp(argv[i], "down") || !strcmp(argv[i], "up")) {
            org_kde_kwin_fake_input_button(input, BUTTON_LEFT, !strcmp(argv[i], "down"));
        } else if (!strcmp(argv[i], "wait") && i + 1 < argc) {
            wl_display_roundtrip(display);
            usleep((useconds_t)atoi(argv[i + 1]) * 1000);
            i += 1;
        } else {
            fprintf(stderr, "fake-pointer: unknown argument %s\n", argv[i]);
            return 1;
        }
        wl_display_roundtrip(display);
    }
    wl_display_disconnect(display);
    return 0;
}
