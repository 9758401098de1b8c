// The capture loop: run on the worker thread for as long as the plugin is initialised. It
// alone calls the reader library and the host's callbacks.
#include "capture/KyCaptureDP.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "imaging/FrameCorrector.h"
#include "imaging/correction.h"
#include "reader/DPInter.h"
#include "trace/trace.h"

namespace kycap {

using namespace reader;

// What the public header promises integrators is what the loop delivers.
static_assert(ImageWidth == imaging::kCorrectedWidth && ImageHeight == imaging::kCorrectedHeight &&
              ImageDpi == imaging::kCorrectedDpi);

namespace {
constexpr std::uint32_t kStepMs = 100; // wait time-out, idle-poll step, retry pause
constexpr int kIdlePollSteps = 30;
constexpr int kWaitCount = 5;                  // monitoring slots 0 to 3, then the wake event
constexpr std::uint32_t kSlowCallbackMs = 100; // a callback held the worker a whole step

const char* eventName(CaptureEvent event) {
    switch (event) {
    case SensorPlugged:
        return "SensorPlugged";
    case SensorUnplugged:
        return "SensorUnplugged";
    case FingerDown:
        return "FingerDown";
    case FingerUp:
        return "FingerUp";
    }
    return "an event";
}
} // namespace

void KyCaptureDP::traceCallbackTime(std::uint32_t startMs, const char* which) {
    const std::uint32_t held = platform::tickCount() - startMs;
    if (held > kSlowCallbackMs)
        trace::line("the %s callback held the worker %u ms", which, static_cast<unsigned>(held));
}

// The worker thread's whole life. The module reference is copied out first: the object may be
// gone by the loop's end (destroyed from a callback), and the host may have unloaded the
// module meanwhile, in which case this reference is all that keeps the code mapped.
int KyCaptureDP::run() {
    const platform::Module module = workerModule_;
    workerModule_ = nullptr;
    // After an initialize inside the module's attach, the loader lock is free by now. Without
    // the functions the loop still runs: its waits take the handles only.
    platform::prepareMessageFunctions(true);
    runLoop();
    platform::releaseOwnModuleAsThreadEnds(module);
    return 0;
}

// After every step that may call back into the host, the loop looks at objectGone before it
// touches the object again: a callback may have destroyed it (see destroyFromCallback). The
// steps themselves make no access to the object after their callback.
void KyCaptureDP::runLoop() {
    bool objectGone = false;
    loopObjectGone_ = &objectGone;
    libraryStarted_ = false;
    connectionOpen_ = false;
    connected_.store(false);
    capturing_.store(false);
    acquisitionBuffer_ = nullptr;
    acquisitionBufferSize_ = 0;
    buildPlan();

    while (initialised_.load()) {
        if (!connected_.load()) {
            const Attempt attempt = connectionAttempt();
            if (objectGone)
                return;
            if (attempt == Attempt::Failed)
                pause(false);
            if (objectGone)
                return;
            continue;
        }
        connectedPass();
        if (objectGone)
            return;
        const bool stillInitialised = idlePoll();
        if (objectGone)
            return;
        if (!stillInitialised)
            break;
    }
    loopObjectGone_ = nullptr;
    endLoop();
    // The last callback is over: finalize's wait may end (the join follows).
    platform::setEvent(workerDone_);
}

// Before the first connection attempt, so that no frame comes before the plan: its build (a few
// milliseconds) is the worker's, not the host's initialize. The plan is built once per object;
// without its memory frames are corrected by the literal form, with the same bytes, and the next
// initialize tries again.
void KyCaptureDP::buildPlan() {
    if (!corrector_)
        corrector_ = new (std::nothrow) imaging::FrameCorrector;
}

KyCaptureDP::Attempt KyCaptureDP::connectionAttempt() {
    trace::beginAttempt();
    const Attempt attempt = attemptConnection();
    trace::endAttempt(attempt == Attempt::Connected);
    if (attempt == Attempt::Connected)
        notifyStatus(SensorPlugged);
    return attempt;
}

KyCaptureDP::Attempt KyCaptureDP::attemptConnection() {
    DPInter& library = *readerLibrary_;
    Status status = library.FT_init();
    trace::call("FT_init", status);
    bool ok = status == 0;
    if (ok) {
        libraryStarted_ = true;
        std::uint32_t deviceCount = 0;
        status = library.FT_getNumDevices(&deviceCount);
        trace::call("FT_getNumDevices", status, ", %lu devices", deviceCount);
        ok = status == 0 && deviceCount != 0;
    }
    if (ok) {
        status = library.FT_getDeviceList(kDeviceListFirst, &deviceRecord_);
        trace::call("FT_getDeviceList", status, ", an acquisition buffer of %lu bytes",
                    deviceRecord_.acquisitionBufferSize);
        ok = status == 0;
    }
    if (ok) {
        connectionOpen_ = true;
        ok = connection_.connect(library, deviceRecord_.deviceId, kConnectionMode) == 0;
    }
    if (ok) {
        displayLink_ = DisplayLink{&KyCaptureDP::displayFirst,
                                   &KyCaptureDP::displayBuffer,
                                   &KyCaptureDP::displayThird,
                                   kFrameWidth,
                                   kFrameHeight,
                                   kDisplayWord20,
                                   kDisplayWord24,
                                   kDisplayWord28,
                                   kDisplayWord32,
                                   kFrameBytes};
        // One buffer for the whole run: the reader library may keep the address it fetched and
        // draw into it from a thread of its own, across reconnections.
        std::uint8_t* display = rawDisplayBuffer_.load();
        if (!display) {
            display = new (std::nothrow) std::uint8_t[kFrameBytes];
            rawDisplayBuffer_.store(display);
        }
        if (display)
            std::memset(display, 0, kFrameBytes);

        delete[] acquisitionBuffer_;
        acquisitionBufferSize_ = deviceRecord_.acquisitionBufferSize;
        acquisitionBuffer_ = new (std::nothrow) std::uint8_t[acquisitionBufferSize_];
        if (!acquisitionBuffer_)
            acquisitionBufferSize_ = 0;
        // Without either buffer the connection is of no use: treat it as a failed attempt.
        ok = display && acquisitionBuffer_;
        if (!ok)
            trace::line("no memory for the %s buffer: the attempt fails",
                        display ? "acquisition" : "raw display");
    }
    // The display link serves the library's own live view; nothing of ours depends on it, so a
    // library without the function connects without it.
    static_assert(reader::readerCanDoWithout("FT_setupUIlink"));
    if (ok) {
        const Status linked = library.FT_setupUIlink(connection_.context(), &displayLink_, this);
        trace::call("FT_setupUIlink", linked);
        ok = linked == 0 || linked == kStatusFunctionMissing;
    }
    if (!ok) {
        closeReader();
        return Attempt::Failed;
    }

    publishIdentifier();
    connected_.store(true);
    capturing_.store(false);
    return Attempt::Connected;
}

void KyCaptureDP::publishIdentifier() {
    // After the first connection the identifier would be rewritten with the same text; it is
    // written once instead, so that host threads comparing it never race with a write.
    if (identifierPublished_.load(std::memory_order_relaxed))
        return;
    std::snprintf(sensorIdentifier_, kTextBytes, "%s", name_);
    identifierPublished_.store(true, std::memory_order_release);
}

void KyCaptureDP::connectedPass() {
    if (!capturing_.load())
        return;
    const MonitoringEvents& events = connection_.events();
    const platform::EventHandle waitList[kWaitCount] = {
        events.slots[kSlotFingerDown], events.slots[kSlotImageReady], events.slots[kSlotFingerUp],
        events.slots[kSlotStatus], connection_.wakeEvent()};
    switch (platform::waitAny(waitList, kWaitCount, kStepMs)) {
    case kSlotFingerDown:
        notifyFinger(FingerDown);
        break;
    case kSlotImageReady:
        acquire();
        break;
    case kSlotFingerUp:
        notifyFinger(FingerUp);
        break;
    case kWaitCount: // input in the thread's message queue (Windows)
        // Dispatched, so that the next wait blocks again: a message costs one pass. A window
        // procedure run here may destroy the object, as a callback may.
        if (!pumpMessagesKeepsObject())
            return;
        presenceTest();
        break;
    case platform::kWaitFailed: {
        // A wait that fails fails at once: paused like a time-out, or the loop would spin.
        const bool* const gone = loopObjectGone_;
        pause(false);
        if (*gone)
            return;
        presenceTest();
        break;
    }
    default: // slot 3, the wake event or the time-out
        presenceTest();
        break;
    }
}

void KyCaptureDP::acquire() {
    std::uint32_t acquiredLength = 0;
    std::uint32_t spare = 0;
    if (readerLibrary_->FT_acquireImage(connection_.context(), kAcquireMode, acquisitionBufferSize_,
                                        acquisitionBuffer_, &acquiredLength, &spare) != 0)
        return;
    const ImageCallback image = imageCallback_.load();
    if (!image)
        return;
    // The frame is the last frameBytes of what the reader reported. A length the buffer
    // cannot hold, or one shorter than a frame, would put the frame outside the buffer: such a
    // frame is dropped.
    if (acquiredLength < kFrameBytes || acquiredLength > acquisitionBufferSize_)
        return;
    correctImage(acquisitionBuffer_ + (acquiredLength - kFrameBytes));
    // The clock is read only for the trace: a frame costs what it did without one.
    const std::uint32_t start = trace::on() ? platform::tickCount() : 0;
    platform::callForeign(image, static_cast<const char*>(sensorIdentifier_),
                          imaging::kCorrectedWidth, imaging::kCorrectedHeight,
                          static_cast<const std::uint8_t*>(correctedImage_), imaging::kCorrectedDpi,
                          imaging::kCorrectedDpi);
    // The object may be gone (destroyed from the callback): only the start time is used.
    if (trace::on())
        traceCallbackTime(start, "image");
}

void KyCaptureDP::presenceTest() {
    // A library without the function cannot tell that the reader went: the reader counts as
    // present, and capture goes on.
    static_assert(reader::readerCanDoWithout("FT_getConnectedDeviceInfo"));
    const Status present =
        readerLibrary_->FT_getConnectedDeviceInfo(connection_.context(), &connectedDeviceRecord_);
    if (present == 0 || present == kStatusFunctionMissing)
        return;
    trace::call("FT_getConnectedDeviceInfo", present);
    connected_.store(false);
    closeReader();
    notifyStatus(SensorUnplugged);
}

bool KyCaptureDP::idlePoll() {
    const bool* const gone = loopObjectGone_;
    for (int step = 0; step < kIdlePollSteps; ++step) {
        if (capturing_.load())
            return true;
        if (!initialised_.load())
            return false;
        pause(true);
        if (*gone)
            return false;
    }
    return true;
}

void KyCaptureDP::pause(bool orCapturing) {
    const std::uint32_t start = platform::tickCount();
    for (;;) {
        if (!initialised_.load() || (orCapturing && capturing_.load()))
            return;
        const std::uint32_t elapsed = platform::tickCount() - start;
        if (elapsed >= kStepMs)
            return;
        const std::uint32_t left = kStepMs - elapsed;
        if (control_ == 0) {
            platform::sleepMs(left);
            return;
        }
        switch (platform::waitAny(&control_, 1, left)) {
        case 0: // a signal: the flags are looked at again
            break;
        case 1: // input in the thread's message queue (Windows)
            if (!pumpMessagesKeepsObject())
                return;
            break;
        case platform::kWaitFailed:
            platform::sleepMs(left);
            return;
        default: // the time-out
            return;
        }
    }
}

bool KyCaptureDP::pumpMessagesKeepsObject() {
    // The flag lives on the loop's stack, so it can be read after the object is gone.
    const bool* const gone = loopObjectGone_;
    platform::pumpMessages();
    return !(gone && *gone);
}

void KyCaptureDP::notifyStatus(CaptureEvent event) {
    notify(statusCallback_, event, "status");
}

void KyCaptureDP::notifyFinger(CaptureEvent event) {
    notify(fingerCallback_.load(), event, "finger");
}

void KyCaptureDP::notify(StatusCallback callback, CaptureEvent event, const char* which) {
    if (!callback) {
        if (trace::on())
            trace::line("%s (%d) to the host: no %s callback, so not delivered", eventName(event),
                        static_cast<int>(event), which);
        return;
    }
    if (trace::on())
        trace::line("%s (%d) to the host", eventName(event), static_cast<int>(event));
    const std::uint32_t start = trace::on() ? platform::tickCount() : 0;
    platform::callForeign(callback, static_cast<const char*>(sensorIdentifier_), event);
    if (trace::on())
        traceCallbackTime(start, which);
}

std::int32_t KyCaptureDP::displayFirst() {
    return 1;
}

void* KyCaptureDP::displayBuffer(void*, void* context) {
    return context ? static_cast<KyCaptureDP*>(context)->rawDisplayBuffer_.load() : nullptr;
}

std::int32_t KyCaptureDP::displayThird() {
    return 0;
}

} // namespace kycap
