// The plugin object: construction and the host-facing operations other than the lifecycle
// (KyCaptureDP_lifecycle.cpp); its ends are in KyCaptureDP_teardown.cpp.
#include "capture/KyCaptureDP.h"

#include <cstring>
#include <new>

#include "imaging/FrameCorrector.h"
#include "imaging/correction.h"

namespace kycap {

const char* const KyCaptureDP::kName = "DPFP";

namespace {
// Written by the module entry on the thread that loads the module, read by any host thread.
std::atomic<bool> attachRunning{false};
} // namespace

void KyCaptureDP::setModuleAttachRunning(bool running) {
    attachRunning.store(running);
}

bool KyCaptureDP::moduleAttachRunning() {
    return attachRunning.load();
}

// A constructor that may not throw cannot report a failed allocation, so it leaves the pointer
// null and create asks complete() before handing the object out.
KyCaptureDP::KyCaptureDP() noexcept {
    sensorIdentifier_ = new (std::nothrow) char[kTextBytes];
    // correctedImage_ is still null here from its member initialiser, so the destructor can
    // delete[] both pointers.
    if (!sensorIdentifier_)
        return;
    sensorIdentifier_[0] = '\0';
    correctedImage_ = new (std::nothrow) std::uint8_t[imaging::kCorrectedBytes];
}

KyCaptureDP* KyCaptureDP::create() noexcept {
    KyCaptureDP* plugin = new (std::nothrow) KyCaptureDP;
    // The destructor copes with a half-built object: worker_ is null and initialised_ is false, so
    // it goes straight to releasing whichever buffer was obtained.
    if (plugin && !plugin->complete()) {
        delete plugin;
        plugin = nullptr;
    }
    return plugin;
}

bool KyCaptureDP::matchesSensor(const char* sensor) const {
    return sensor && std::strcmp(currentIdentifier(), sensor) == 0;
}

// Hands out the object's own buffer, not a copy, so the pointer is good only until releaseBuffers.
const char* KyCaptureDP::currentIdentifier() const {
    return identifierPublished_.load(std::memory_order_acquire) ? sensorIdentifier_ : "";
}

CaptureResult KyCaptureDP::startCapture(const char* sensor, StatusCallback finger,
                                        ImageCallback image, uintptr_t context) {
    // The sensor is checked before the state, so a wrong identifier answers UnknownSensor even on
    // a plugin that is not initialised.
    if (!matchesSensor(sensor))
        return UnknownSensor;
    if (!initialised_.load())
        return NotInitialized;
    if (capturing_.load())
        return AlreadyCapturing;
    // Were capturing_ set before these three, the worker could deliver to the previous capture's
    // callback or context.
    fingerCallback_.store(finger);
    imageCallback_.store(image);
    captureContext_.store(context);
    capturing_.store(true);
    platform::setEvent(control_); // the idle poll looks at once
    return Ok;
}

CaptureResult KyCaptureDP::stopCapture(const char* sensor) {
    if (!matchesSensor(sensor))
        return UnknownSensor;
    // finalizeOnHostThread calls stopCapture before it clears initialised_; the other way round
    // the call would end here without signalling the wake event.
    if (!initialised_.load())
        return NotInitialized;
    if (!capturing_.load())
        return NotCapturing;
    // Cleared before the wake, so the woken worker finds capture off. Nothing here waits for the
    // worker: a callback already under way may still be running when the host gets Ok.
    capturing_.store(false);
    connection_.signalWake();
    return Ok;
}

const char* KyCaptureDP::getName() {
    return name_;
}

CaptureResult KyCaptureDP::getSensorInfo(const char* sensor, const char** info) {
    if (!matchesSensor(sensor))
        return UnknownSensor;
    if (kInformationText[0] == '\0')
        return NotSupported;
    *info = kInformationText;
    return Ok;
}

// The reserved operations look at neither sensor nor state, so their answer is the same before
// initialize and after finalize.
CaptureResult KyCaptureDP::reservedOp7(uintptr_t) {
    return NotSupported;
}
CaptureResult KyCaptureDP::reservedOp8(uintptr_t, uintptr_t) {
    return NotSupported;
}
CaptureResult KyCaptureDP::reservedOp9(uintptr_t, uintptr_t) {
    return NotSupported;
}
CaptureResult KyCaptureDP::reservedOp10(uintptr_t, uintptr_t) {
    return NotSupported;
}
CaptureResult KyCaptureDP::reservedOp11(uintptr_t, uintptr_t) {
    return NotSupported;
}
CaptureResult KyCaptureDP::reservedOp12(uintptr_t, uintptr_t) {
    return NotSupported;
}
CaptureResult KyCaptureDP::reservedOp13(uintptr_t, uintptr_t) {
    return NotSupported;
}
CaptureResult KyCaptureDP::reservedOp14(uintptr_t, uintptr_t) {
    return NotSupported;
}
CaptureResult KyCaptureDP::reservedOp15(uintptr_t, uintptr_t) {
    return NotSupported;
}
CaptureResult KyCaptureDP::reservedOp16(uintptr_t, uintptr_t) {
    return NotSupported;
}
CaptureResult KyCaptureDP::reservedOp17(uintptr_t, uintptr_t) {
    return NotSupported;
}
CaptureResult KyCaptureDP::reservedOp18(uintptr_t, uintptr_t) {
    return NotSupported;
}
CaptureResult KyCaptureDP::reservedOp19(uintptr_t, uintptr_t) {
    return NotSupported;
}
CaptureResult KyCaptureDP::reservedOp20(uintptr_t, uintptr_t, uintptr_t) {
    return NotSupported;
}
CaptureResult KyCaptureDP::reservedOp21(uintptr_t, uintptr_t, uintptr_t) {
    return NotSupported;
}

void KyCaptureDP::correctImage(std::uint8_t* frame) {
    if (corrector_) {
        corrector_->correct(frame, correctedImage_);
        return;
    }
    // No plan (its memory could not be had): the literal form gives the same bytes, slower.
    imaging::turnFrame(frame, imaging::kRawWidth, imaging::kRawHeight);
    // Reads the frame as turned by the call above, so the two cannot be swapped. Both get the same
    // width and height: the turn has to keep the frame's shape.
    imaging::warpImage(frame, imaging::kRawWidth, imaging::kRawHeight, imaging::kCorrectedWidth,
                       imaging::kCorrectedHeight, imaging::kCorrectionCoefficients,
                       imaging::kCorrectionWOrigin, correctedImage_);
}

} // namespace kycap
