// What the window road asks of the X server and of the saved progress, where
// no common tool on the test machine answers it:
//
//   road_probe kill WINDOW        ends the X client that made WINDOW, as xkill does
//   road_probe pixel WINDOW X Y   prints the window's pixel at X Y as "R G B"
//   road_probe saved FILE KEY     prints the value under KEY in the property list FILE
//
// Exits 1 with a message when it cannot.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/foundation/Object.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/Value.h"

// Last: Xlib's macros (None, Bool) would clash with names in the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

int fail(const std::string& message) {
    std::fprintf(stderr, "road_probe: %s\n", message.c_str());
    return 1;
}

Window windowNumber(const char* text) { return static_cast<Window>(std::strtoul(text, nullptr, 0)); }

int onXError(Display*, XErrorEvent* e) {
    std::fprintf(stderr, "road_probe: X error %d\n", e->error_code);
    std::exit(1);
}

int withDisplay(int (*probe)(Display*, char**), char** args) {
    Display* display = XOpenDisplay(nullptr);
    if (!display) return fail("cannot open the display");
    XSetErrorHandler(onXError);
    const int status = probe(display, args);
    XCloseDisplay(display);
    return status;
}

int killClient(Display* display, char** args) {
    XKillClient(display, windowNumber(args[0]));
    XSync(display, False);
    return 0;
}

int printPixel(Display* display, char** args) {
    XImage* image =
        XGetImage(display, windowNumber(args[0]), std::atoi(args[1]), std::atoi(args[2]), 1, 1, AllPlanes, ZPixmap);
    if (!image) return fail("cannot read the window");
    const unsigned long pixel = XGetPixel(image, 0, 0);
    XDestroyImage(image);
    std::printf("%lu %lu %lu\n", (pixel >> 16) & 0xff, (pixel >> 8) & 0xff, pixel & 0xff);
    return 0;
}

int printSaved(const char* file, const char* key) {
    pf::AutoreleasePool pool;
    auto* plist = pf::cast<pf::Dictionary>(pf::propertyListFromFile(file));
    if (!plist) return fail(std::string("no property list in ") + file);
    pf::Object* value = plist->objectForKey(key);
    if (!value) return fail(std::string("no ") + key + " in " + file);
    std::printf("%s\n", value->description().c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string what = argc > 1 ? argv[1] : "";
    if (what == "kill" && argc == 3) return withDisplay(killClient, argv + 2);
    if (what == "pixel" && argc == 5) return withDisplay(printPixel, argv + 2);
    if (what == "saved" && argc == 4) return printSaved(argv[2], argv[3]);
    return fail("usage: road_probe kill WINDOW | pixel WINDOW X Y | saved FILE KEY");
}
