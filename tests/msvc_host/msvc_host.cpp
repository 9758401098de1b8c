// A host built the way an MSVC user builds one: Microsoft's C++ ABI (clang in MSVC mode), no
// C++ runtime, the interface header as shipped. It loads the plugin, calls every operation
// through the table that getCapPlugins hands out and finally deletes the object, which in
// this ABI calls slot 0 (the scalar deleting destructor) with flags 1.
//
// It runs against the simulated reader library (simulator\dpFpFns.dll) so that it also sees
// SensorPlugged, a finger and an image, through __cdecl and through __stdcall callbacks.
#include "include/KyCaptureBase.h"

#include "sim/dpsim.h"

extern "C" {
__declspec(dllimport) void* __stdcall LoadLibraryA(const char* name);
__declspec(dllimport) void* __stdcall GetProcAddress(void* module, const char* name);
__declspec(dllimport) void __stdcall ExitProcess(unsigned code);
__declspec(dllimport) void __stdcall Sleep(unsigned ms);
int __cdecl printf(const char* format, ...);
void __cdecl free(void* p);
}

// The header's inline virtual destructor makes the compiler emit a deleting destructor for
// KyCaptureBase itself, which refers to these; the plugin's own slot 0 is what runs.
void operator delete(void* p) {
    free(p);
}
void operator delete(void* p, unsigned int) {
    free(p);
}
extern "C" int __cdecl _purecall() {
    ExitProcess(90);
    return 0;
}
extern "C" int _fltused = 0;

namespace {

int failures = 0;

void check(bool ok, const char* what) {
    printf("%s %s\n", ok ? "ok  " : "FAIL", what);
    if (!ok)
        ++failures;
}

bool same(const char* a, const char* b) {
    if (!a || !b)
        return a == b;
    while (*a && *a == *b)
        ++a, ++b;
    return *a == *b;
}

// Written by callbacks on the plugin's worker thread, polled here.
volatile long plugged = 0, fingerDowns = 0, images = 0, badImages = 0;

void __cdecl onStatusCdecl(const char* sensor, CaptureEvent event) {
    if (event == SensorPlugged && same(sensor, "DPFP"))
        plugged = plugged + 1;
}
void __cdecl onFingerCdecl(const char* sensor, CaptureEvent event) {
    if (event == FingerDown && same(sensor, "DPFP"))
        fingerDowns = fingerDowns + 1;
}
void __cdecl onImageCdecl(const char* sensor, int32_t w, int32_t h, const uint8_t* pixels,
                          int32_t xDpi, int32_t yDpi) {
    if (same(sensor, "DPFP") && w == 355 && h == 390 && pixels && xDpi == 500 && yDpi == 500 &&
        pixels[0] == 255)
        images = images + 1;
    else
        badImages = badImages + 1;
}
void __stdcall onStatusStdcall(const char* s, CaptureEvent e) {
    onStatusCdecl(s, e);
}
void __stdcall onFingerStdcall(const char* s, CaptureEvent e) {
    onFingerCdecl(s, e);
}
void __stdcall onImageStdcall(const char* s, int32_t w, int32_t h, const uint8_t* p, int32_t x,
                              int32_t y) {
    onImageCdecl(s, w, h, p, x, y);
}

bool waitFor(volatile long& counter, long atLeast) {
    for (int i = 0; i < 300 && counter < atLeast; ++i)
        Sleep(10);
    return counter >= atLeast;
}

template <typename T> T bind(void* module, const char* name) {
    return reinterpret_cast<T>(GetProcAddress(module, name));
}

void captureRound(KyCaptureBase* plugin, dpsim_placeFinger_t placeFinger, StatusCallback status,
                  StatusCallback finger, ImageCallback image, const char* label) {
    printf("-- callbacks: %s\n", label);
    plugged = fingerDowns = images = badImages = 0;
    check(plugin->initialize(status) == Ok, "initialize");
    check(plugin->initialize(status) == AlreadyInitialized, "initialize again");
    check(waitFor(plugged, 1), "SensorPlugged");
    check(plugin->startCapture("DPFP", finger, image, 7) == Ok, "startCapture");
    check(plugin->startCapture("DPFP", finger, image, 7) == AlreadyCapturing, "startCapture again");
    placeFinger(nullptr);
    check(waitFor(fingerDowns, 1), "FingerDown");
    check(waitFor(images, 1) && badImages == 0, "image 355 x 390 at 500 dpi");
    check(plugin->stopCapture("DPFP") == Ok, "stopCapture");
    check(plugin->stopCapture("DPFP") == NotCapturing, "stopCapture again");
    check(plugin->finalize() == Ok, "finalize");
    check(plugin->finalize() == NotInitialized, "finalize again");
}

int run() {
    void* sim = LoadLibraryA("simulator\\dpFpFns.dll");
    check(sim != nullptr, "simulated reader library loaded");
    void* module = LoadLibraryA("kycapdp.dll");
    check(module != nullptr, "plugin loaded");
    if (!sim || !module)
        return 1;
    const GetCapPluginsFn getCapPlugins = bind<GetCapPluginsFn>(module, "getCapPlugins");
    check(getCapPlugins != nullptr, "getCapPlugins exported");
    if (!getCapPlugins)
        return 1;
    KyCaptureBase** table = getCapPlugins();
    check(table && table[0] && !table[1], "one plugin in the table");
    check(getCapPlugins() == table, "same table every time");
    KyCaptureBase* plugin = table[0];
    if (!plugin)
        return 1;
    const dpsim_placeFinger_t placeFinger = bind<dpsim_placeFinger_t>(sim, "dpsim_placeFinger");
    check(placeFinger != nullptr, "simulator control bound");
    if (!placeFinger)
        return 1;

    check(same(plugin->getName(), "DPFP"), "getName");
    const char* info = "untouched";
    check(plugin->getSensorInfo(nullptr, &info) == UnknownSensor, "getSensorInfo null");
    check(plugin->getSensorInfo("DPFP", &info) == UnknownSensor, "getSensorInfo before a reader");
    check(plugin->startCapture(nullptr, nullptr, nullptr, 0) == UnknownSensor, "startCapture null");
    check(plugin->startCapture("", nullptr, nullptr, 0) == NotInitialized, "startCapture idle");
    check(plugin->stopCapture("") == NotInitialized, "stopCapture idle");
    check(plugin->finalize() == NotInitialized, "finalize idle");
    check(plugin->reservedOp7(1) == NotSupported, "reservedOp7");
    check(plugin->reservedOp8(1, 2) == NotSupported && plugin->reservedOp9(1, 2) == NotSupported &&
              plugin->reservedOp10(1, 2) == NotSupported &&
              plugin->reservedOp11(1, 2) == NotSupported &&
              plugin->reservedOp12(1, 2) == NotSupported &&
              plugin->reservedOp13(1, 2) == NotSupported &&
              plugin->reservedOp14(1, 2) == NotSupported &&
              plugin->reservedOp15(1, 2) == NotSupported &&
              plugin->reservedOp16(1, 2) == NotSupported &&
              plugin->reservedOp17(1, 2) == NotSupported &&
              plugin->reservedOp18(1, 2) == NotSupported &&
              plugin->reservedOp19(1, 2) == NotSupported,
          "reservedOp8 to reservedOp19");
    check(plugin->reservedOp20(1, 2, 3) == NotSupported &&
              plugin->reservedOp21(1, 2, 3) == NotSupported,
          "reservedOp20 and reservedOp21");

    captureRound(plugin, placeFinger, onStatusCdecl, onFingerCdecl, onImageCdecl, "__cdecl");
    // A host that declared its callbacks __stdcall: the plugin must not care.
    captureRound(plugin, placeFinger, reinterpret_cast<StatusCallback>(onStatusStdcall),
                 reinterpret_cast<StatusCallback>(onFingerStdcall),
                 reinterpret_cast<ImageCallback>(onImageStdcall), "__stdcall");

    check(plugin->getSensorInfo("DPFP", &info) == NotSupported && same(info, "untouched"),
          "getSensorInfo after a reader");
    check(plugin->initialize(onStatusCdecl) == Ok, "initialize before delete");
    check(waitFor(plugged, 1), "SensorPlugged before delete");
    delete plugin; // slot 0 with flags 1: finalises, then frees
    printf("ok   delete through slot 0\n");
    return failures == 0 ? 0 : 1;
}

} // namespace

extern "C" void __cdecl hostMain() {
    const int code = run();
    printf("%s\n", code == 0 ? "msvc host: all checks passed" : "msvc host: FAILED");
    ExitProcess(static_cast<unsigned>(code));
}
