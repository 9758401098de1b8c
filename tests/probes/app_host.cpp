// An integrator's application, as far as the plugin and the recorder can tell: a program that
// is not kycap, run from a folder of its own that holds the stand-in host library, the plugin
// and whatever reader library was copied there. It loads the host library and then the plugin
// by their base names, takes the plugin the host library registered, and captures FRAMES
// images with callbacks of the convention given, then finalises.
//
//   app_host cdecl|stdcall FRAMES
//
// Prints "images N" and exits 0 once FRAMES images came; 1 with the step that failed.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "include/KyCaptureBase.h"
#include "platform/callconv.h"
#include "platform/platform.h"

namespace {

using namespace kycap;

std::atomic<int> plugged{0};
std::atomic<int> images{0};
std::atomic<int> badImages{0};

void KYCAP_CDECL onStatusCdecl(const char*, CaptureEvent event) {
    if (event == SensorPlugged)
        ++plugged;
}
void KYCAP_CDECL onFingerCdecl(const char*, CaptureEvent) {}
void KYCAP_CDECL onImageCdecl(const char* sensor, int32_t width, int32_t height,
                              const uint8_t* pixels, int32_t xDpi, int32_t yDpi) {
    const bool good = sensor && std::strcmp(sensor, "DPFP") == 0 && width == 355 && height == 390 &&
                      pixels && xDpi == 500 && yDpi == 500;
    ++(good ? images : badImages);
}
void KYCAP_STDCALL onStatusStdcall(const char* sensor, CaptureEvent event) {
    onStatusCdecl(sensor, event);
}
void KYCAP_STDCALL onFingerStdcall(const char* sensor, CaptureEvent event) {
    onFingerCdecl(sensor, event);
}
void KYCAP_STDCALL onImageStdcall(const char* sensor, int32_t width, int32_t height,
                                  const uint8_t* pixels, int32_t xDpi, int32_t yDpi) {
    onImageCdecl(sensor, width, height, pixels, xDpi, yDpi);
}

template <typename To, typename From> To as(From from) {
    static_assert(sizeof(To) == sizeof(From), "function pointers of one size");
    To to;
    std::memcpy(&to, &from, sizeof to);
    return to;
}

bool waitFor(const std::atomic<int>& counter, int atLeast) {
    for (int i = 0; i < 6000 && counter.load() < atLeast; ++i)
        platform::sleepMs(10);
    return counter.load() >= atLeast;
}

int failed(const char* step) {
    std::printf("app_host: %s failed\n", step);
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3 || (std::strcmp(argv[1], "cdecl") != 0 && std::strcmp(argv[1], "stdcall") != 0))
        return failed("usage: app_host cdecl|stdcall FRAMES;");
    const bool stdcall = std::strcmp(argv[1], "stdcall") == 0;
    const int frames = std::atoi(argv[2]);
    const platform::Module host = platform::loadLibrary(platform::kHostLibraryNames[0]);
    if (!host || !platform::loadLibrary(KYCAP_PLUGIN_FILE))
        return failed("loading the host library and the plugin");
    using Registered = KyCaptureBase* (*)(int);
    const auto registered =
        platform::symbolAs<Registered>(platform::findSymbol(host, "halvirnRegistered"));
    KyCaptureBase* plugin = registered ? registered(0) : nullptr;
    if (!plugin)
        return failed("the plugin's registration");
    const StatusCallback status = stdcall ? as<StatusCallback>(&onStatusStdcall) : &onStatusCdecl;
    const StatusCallback finger = stdcall ? as<StatusCallback>(&onFingerStdcall) : &onFingerCdecl;
    const ImageCallback image = stdcall ? as<ImageCallback>(&onImageStdcall) : &onImageCdecl;
    if (plugin->initialize(status) != Ok)
        return failed("initialize");
    if (!waitFor(plugged, 1))
        return failed("waiting for the reader");
    if (plugin->startCapture("DPFP", finger, image, 0) != Ok)
        return failed("startCapture");
    const bool all = waitFor(images, frames);
    plugin->stopCapture("DPFP");
    plugin->finalize();
    std::printf("images %d\n", images.load());
    return all && badImages.load() == 0 ? 0 : failed("waiting for the images");
}
