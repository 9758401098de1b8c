// The FT_ functions of the simulated reader.
#include "sim/sim_device.h"

#include <cstring>

#include "platform/platform.h"
#include "sim/acquisition_stream.h"
#include "sim/device_record.h"
#include "sim/dpsim.h"

namespace dpsim {

namespace {
using kycap::reader::kAcquireMode;
using kycap::reader::kConnectionMode;
using kycap::reader::kFrameBytes;
using kycap::reader::kFrameHeight;
using kycap::reader::kFrameWidth;

// Pointers go into the call log as 64-bit values whatever the build's pointer size, so an entry
// can tell which address the caller passed without keeping anything typed.
template <typename T> std::uint64_t address(T* pointer) {
    return static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(pointer));
}
template <typename Fn> std::uint64_t codeAddress(Fn function) {
    std::uintptr_t value = 0;
    static_assert(sizeof function == sizeof value, "code addresses fit a pointer");
    std::memcpy(&value, &function, sizeof value);
    return value;
}

// The geometry words a display link must carry (bytes 12 to 39 on 32-bit Windows).
constexpr std::uint32_t kDisplayGeometry[7] = {kFrameWidth, kFrameHeight, 0, 32, 200,
                                               0,           kFrameBytes};

std::once_flag createOnce;
SimDevice* theDevice = nullptr; // written once under createOnce

// When the library is unloaded: a device whose threads still run (monitoring that nobody
// stopped, the realistic profile's live view or window, at process exit) is left alone,
// since those threads may still be using it.
struct ReleaseAtUnload {
    ~ReleaseAtUnload() {
        if (theDevice && !theDevice->threadsRunning()) {
            delete theDevice;
            theDevice = nullptr;
        }
    }
} releaseAtUnload;
} // namespace

// The first call builds the device; calls that arrive meanwhile wait in call_once until it is
// built. The object is on the heap, so no static destructor ends it behind a running thread:
// releaseAtUnload decides that.
SimDevice& SimDevice::instance() {
    std::call_once(createOnce, [] { theDevice = new SimDevice; });
    return *theDevice;
}

// liveView_ and thread_ receive this object as their FrameSupplier and DeviceSink. They are
// declared last in the class, so the state their callbacks reach is built before them and
// destroyed after them; keep that order when adding members.
SimDevice::SimDevice() : log_(DPSIM_LOG_CAPACITY), liveView_(*this), thread_(*this) {
    reset();
}

// Takes lifecycle_ but not mutex_: the device thread needs mutex_ for its deliveries, so stopping
// it with mutex_ held could leave both sides waiting. The guard ends with this body, before the
// mutex itself is destroyed.
SimDevice::~SimDevice() {
    std::lock_guard<std::mutex> lifecycle(lifecycle_);
    thread_.stop();
}

// ---- Helpers ----

std::uint64_t SimDevice::logCall(FtFunction function, std::initializer_list<std::uint64_t> args) {
    // The returned sequence number is how answer() and fault() find this entry again. The FT_
    // functions log before they check anything, so refused calls appear in the log too.
    return log_.append(function, args);
}

// Passes the status through, so that "return answer(call, x)" logs and returns the same value and
// the log cannot disagree with what the caller got.
Status SimDevice::answer(std::uint64_t sequence, Status status) {
    log_.setStatus(sequence, status);
    return status;
}

// True means a failure was injected for this call: the status is filled in and already logged, so
// the caller must not call answer() as well.
bool SimDevice::fault(FtFunction function, std::uint64_t sequence, Status& status) {
    if (!faults_.take(function, status))
        return false;
    log_.setStatus(sequence, status);
    return true;
}

SimDevice::Context* SimDevice::findContext(ReaderContext context) {
    // A free entry has id 0, so without this test a caller's 0 would match the first unused entry
    // and be treated as an open context.
    if (context == 0)
        return nullptr;
    for (Context& entry : contexts_) {
        if (entry.id == context)
            return &entry;
    }
    return nullptr;
}

// The order of the tests decides which status a caller sees: unknown context, then not connected,
// then reader gone. `found` is set even when the status is not 0, so go by the status and not by
// the pointer.
Status SimDevice::liveConnection(ReaderContext context, Context*& found) {
    found = findContext(context);
    if (!found)
        return DPSIM_STATUS_BAD_CONTEXT;
    if (!found->connected)
        return DPSIM_STATUS_NOT_CONNECTED;
    // Being plugged in is not enough. A context connected at epoch 1 stays dead after a pull and a
    // new plug-in, which makes the epoch 2, until FT_connectDevice stores the new epoch.
    if (!plugged_ || found->plugEpoch != plugEpoch_)
        return DPSIM_STATUS_NO_DEVICE;
    return 0;
}

SimDevice::Context* SimDevice::findContextSlot() {
    for (Context& entry : contexts_) {
        if (entry.id == 0)
            return &entry;
    }
    return nullptr;
}

bool SimDevice::anyMonitoring() const {
    for (const Context& entry : contexts_) {
        if (entry.id != 0 && entry.monitoring)
            return true;
    }
    return false;
}

bool SimDevice::anyConnected() const {
    for (const Context& entry : contexts_) {
        if (entry.id != 0 && entry.connected)
            return true;
    }
    return false;
}

std::uint32_t SimDevice::naturalAcquisitionLength() const {
    return profile_ == Profile::realistic ? kSensorRowAcquisitionBytes : kNaturalAcquisitionBytes;
}

std::uint32_t SimDevice::recordBufferSize() const {
    // A negative override means none is set; 0 is a real override and is reported as a size of 0.
    return bufferSizeOverride_ >= 0 ? static_cast<std::uint32_t>(bufferSizeOverride_)
                                    : naturalAcquisitionLength();
}

void SimDevice::closeWindowWhenUnconnected() {
    bool connected;
    {
        // mutex_ is held only to read the table and let go before the window is closed, because
        // window_ has its own lock and is used without this one.
        std::lock_guard<std::mutex> lock(mutex_);
        connected = anyConnected();
    }
    if (!connected)
        window_.close();
}

// Works from the whole table, not from the context that just changed: with two contexts
// monitoring, ending one leaves the thread running and ending the second stops it. start() is
// therefore also called while the thread already runs, when a further context begins to monitor.
bool SimDevice::matchDeviceThread() {
    bool monitoring;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        monitoring = anyMonitoring();
    }
    if (monitoring)
        return thread_.start();
    thread_.stop();
    return true;
}

// ---- FT_ functions ----

Status SimDevice::FT_init() {
    // Held until the live view has resumed, so that a concurrent FT_terminate cannot pause it
    // halfway. lifecycle_ comes before mutex_ here as everywhere; the opposite order could
    // deadlock.
    std::lock_guard<std::mutex> lifecycle(lifecycle_);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const std::uint64_t call = logCall(FtFunction::FT_init, {});
        Status status;
        if (fault(FtFunction::FT_init, call, status))
            return status;
        answer(call, 0);
        // Only a successful call counts. After an injected failure the depth is unchanged, so that
        // FT_init needs no matching FT_terminate.
        ++initDepth_;
    }
    // Started again after a shut-down: a live view comes back with the buffer its link
    // answers now.
    liveView_.resume();
    return 0;
}

Status SimDevice::FT_terminate() {
    std::lock_guard<std::mutex> lifecycle(lifecycle_);
    bool shutDown = false;
    Status status = 0;
    {
        std::unique_lock<std::mutex> lock(mutex_);
        const std::uint64_t call = logCall(FtFunction::FT_terminate, {});
        if (!fault(FtFunction::FT_terminate, call, status)) {
            // After two FT_init calls the first terminate takes the depth from 2 to 1 and changes
            // nothing else; the second reaches 0 and shuts down. At depth 0 the first test stops
            // the decrement, so an extra terminate still answers 0 and the depth never goes
            // negative.
            if (initDepth_ > 0 && --initDepth_ == 0) {
                // The last terminate ends monitoring; contexts left open stay counted as open.
                for (Context& entry : contexts_)
                    entry.monitoring = false;
                shutDown = true;
                // Comes after the flags are cleared, so no new delivery to these contexts begins
                // while the ones under way finish. The wait needs a unique_lock because a
                // condition variable releases the mutex while it waits.
                awaitSignalsInFlight(lock);
            }
            answer(call, 0);
        }
    }
    // Every FT_terminate stops the live view, even a nested one or one that fails: the caller
    // may free the display buffer as soon as it returns, whatever it answered.
    liveView_.pause();
    // An injected failure left the depth and the monitoring flags alone, so the device thread and
    // the window stay as they were.
    if (status != 0)
        return status;
    matchDeviceThread();
    if (shutDown)
        window_.close();
    return 0;
}

Status SimDevice::FT_getNumDevices(std::uint32_t* count) {
    std::lock_guard<std::mutex> lock(mutex_);
    const std::uint64_t call = logCall(FtFunction::FT_getNumDevices, {address(count)});
    Status status;
    if (fault(FtFunction::FT_getNumDevices, call, status))
        return status;
    if (!count)
        return answer(call, DPSIM_STATUS_INVALID_ARGUMENT);
    // Arguments are checked before the initialisation state: a null count without FT_init gives
    // the invalid-argument status, not the not-initialised one.
    if (initDepth_ == 0)
        return answer(call, DPSIM_STATUS_NOT_INITIALISED);
    *count = plugged_ ? deviceCount_ : 0;
    // No reader is a success with a count of 0 here, whereas FT_getDeviceList answers
    // DPSIM_STATUS_NO_DEVICE in the same state.
    return answer(call, 0);
}

Status SimDevice::FT_getDeviceList(std::uint32_t capacity, DeviceRecord* records) {
    std::lock_guard<std::mutex> lock(mutex_);
    const std::uint64_t call = logCall(FtFunction::FT_getDeviceList, {capacity, address(records)});
    Status status;
    if (fault(FtFunction::FT_getDeviceList, call, status))
        return status;
    // The first argument is taken as the number of records the caller has room for.
    if (!records || capacity == 0)
        return answer(call, DPSIM_STATUS_INVALID_ARGUMENT);
    if (initDepth_ == 0)
        return answer(call, DPSIM_STATUS_NOT_INITIALISED);
    const std::uint32_t present = plugged_ ? deviceCount_ : 0;
    if (present == 0)
        return answer(call, DPSIM_STATUS_NO_DEVICE);
    // With 3 readers and room for 2, two records are filled and the call still succeeds; with 2
    // readers and room for 5, the last three records are left untouched.
    const std::uint32_t written = present < capacity ? present : capacity;
    for (std::uint32_t i = 0; i < written; ++i)
        fillDeviceRecord(i, recordBufferSize(), records[i]);
    return answer(call, 0);
}

Status SimDevice::FT_createContext(ReaderContext* context) {
    std::lock_guard<std::mutex> lock(mutex_);
    const std::uint64_t call = logCall(FtFunction::FT_createContext, {address(context)});
    Status status;
    if (fault(FtFunction::FT_createContext, call, status))
        return status;
    if (!context)
        return answer(call, DPSIM_STATUS_INVALID_ARGUMENT);
    if (initDepth_ == 0)
        return answer(call, DPSIM_STATUS_NOT_INITIALISED);
    // Only FT_closeContext is seen to free an entry here; disconnecting or terminating keeps it
    // taken, so contexts left open use up the table until this answers DPSIM_STATUS_NO_RESOURCES.
    Context* free = findContextSlot();
    if (!free)
        return answer(call, DPSIM_STATUS_NO_RESOURCES);
    *free = Context{};
    // Ids are counted up and not derived from the entry: after 0x00D5C010 comes 0x00D5C020, even
    // if the first context was closed and its entry reused. A stale id thus fails as unknown
    // instead of reaching its successor.
    free->id = nextContext_;
    nextContext_ += 0x10;
    // Steps of 0x10 from a multiple of 0x10 land exactly on 0 when the value wraps, and 0 would
    // mark the new entry as free.
    if (nextContext_ == 0)
        nextContext_ = 0x10;
    *context = free->id;
    return answer(call, 0);
}

Status SimDevice::FT_connectDevice(ReaderContext context, DeviceId device, std::uint32_t mode) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const std::uint64_t call =
            logCall(FtFunction::FT_connectDevice, {context, deviceIdValue(device), mode});
        Status status;
        if (fault(FtFunction::FT_connectDevice, call, status))
            return status;
        Context* found = findContext(context);
        if (!found)
            return answer(call, DPSIM_STATUS_BAD_CONTEXT);
        if (mode != kConnectionMode)
            return answer(call, DPSIM_STATUS_INVALID_ARGUMENT);
        std::uint32_t index = 0;
        if (!plugged_ || !deviceIndexOf(device, deviceCount_, index))
            return answer(call, DPSIM_STATUS_NO_DEVICE);
        // Written only after every check has passed, so a refused call leaves an earlier
        // connection of this context as it was.
        found->connected = true;
        found->deviceIndex = index;
        found->plugEpoch = plugEpoch_;
        answer(call, 0);
        // The realistic profile falls out of this block instead of returning, so that mutex_ is
        // released before window_ is used.
        if (profile_ != Profile::realistic)
            return 0;
    }
    // Device-change notification comes to a window on the connecting thread.
    window_.open();
    return 0;
}

Status SimDevice::FT_startMonitoringDevice(ReaderContext context, MonitoringEvents* events) {
    std::lock_guard<std::mutex> lifecycle(lifecycle_);
    // Kept beyond the locked block so that the entry's status can be replaced if the device thread
    // fails to start.
    std::uint64_t sequence = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const std::uint64_t call =
            logCall(FtFunction::FT_startMonitoringDevice, {context, address(events)});
        Status status;
        if (fault(FtFunction::FT_startMonitoringDevice, call, status))
            return status;
        Context* found = nullptr;
        status = liveConnection(context, found);
        if (status != 0)
            return answer(call, status);
        if (!events)
            return answer(call, DPSIM_STATUS_INVALID_ARGUMENT);
        // The caller's record may change or go away; the handles are what counts.
        std::memcpy(found->events, events->slots, sizeof found->events);
        found->monitoring = true;
        // The number grows with each start, so a context that begins monitoring again ranks as the
        // latest, not at its old place.
        found->monitoringSince = ++monitoringStarts_;
        answer(call, 0);
        sequence = call;
    }
    if (matchDeviceThread())
        return 0;
    // mutex_ was released meanwhile, so the context is looked up again instead of trusting the
    // earlier pointer. The final answer() overwrites the 0 already logged for this call.
    std::lock_guard<std::mutex> lock(mutex_);
    if (Context* found = findContext(context))
        found->monitoring = false;
    return answer(sequence, DPSIM_STATUS_NO_RESOURCES);
}

Status SimDevice::FT_setupUIlink(ReaderContext context, DisplayLink* link, void* callbackContext) {
    kycap::reader::DisplayBufferCallback callback = nullptr;
    bool liveView = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const std::uint64_t call =
            logCall(FtFunction::FT_setupUIlink, {context, address(link), address(callbackContext)});
        Status status;
        if (fault(FtFunction::FT_setupUIlink, call, status))
            return status;
        Context* found = findContext(context);
        if (!found)
            return answer(call, DPSIM_STATUS_BAD_CONTEXT);
        // Only the connected flag counts here. liveConnection() is not used, so a link is accepted
        // even after the reader was pulled.
        if (!found->connected)
            return answer(call, DPSIM_STATUS_NOT_CONNECTED);
        if (!link || !link->bufferCallback)
            return answer(call, DPSIM_STATUS_INVALID_ARGUMENT);
        // Gathered in the order of kDisplayGeometry so that one memcmp compares them all. The last
        // word must equal width times height, 384 * 289 = 110976, one byte per pixel.
        const std::uint32_t geometry[7] = {link->frameWidth, link->frameHeight, link->word20,
                                           link->word24,     link->word28,      link->word32,
                                           link->frameBytes};
        if (std::memcmp(geometry, kDisplayGeometry, sizeof geometry) != 0)
            return answer(call, DPSIM_STATUS_WRONG_GEOMETRY);
        // There is one link for the whole device, not one per context: a later accepted link
        // replaces it, and a refused one leaves it in place.
        link_.accepted = true;
        link_.bufferCallback = link->bufferCallback;
        link_.callbackContext = callbackContext;
        std::memcpy(link_.geometry, geometry, sizeof geometry);
        // The callback and the profile test are copied out under the lock because both are used
        // after it is released; the callback is foreign code and may itself call FT_ functions,
        // which take mutex_.
        callback = link->bufferCallback;
        liveView = profile_ == Profile::realistic;
        answer(call, 0);
    }
    // A reader library asks for its display buffer once the link is up; the plugin's answer is
    // not needed here, and it is fetched again through dpsim_fetchDisplayBuffer.
    (void)callback(nullptr, callbackContext);
    if (liveView)
        liveView_.adopt(callback, callbackContext);
    return 0;
}

Status SimDevice::FT_acquireImage(ReaderContext context, std::uint32_t mode,
                                  std::uint32_t bufferSize, std::uint8_t* buffer,
                                  std::uint32_t* acquiredLength, std::uint32_t* spare) {
    // Held through the copy, so a finger placed on another thread cannot change the frame or its
    // serial number halfway.
    std::lock_guard<std::mutex> lock(mutex_);
    const std::uint64_t call =
        logCall(FtFunction::FT_acquireImage, {context, mode, bufferSize, address(buffer),
                                              address(acquiredLength), address(spare)});
    Status status;
    if (fault(FtFunction::FT_acquireImage, call, status))
        return status;
    Context* found = nullptr;
    status = liveConnection(context, found);
    if (status != 0)
        return answer(call, status);
    // `spare` may be null and is then skipped; the buffer and the length pointer may not.
    if (mode != kAcquireMode || !buffer || !acquiredLength)
        return answer(call, DPSIM_STATUS_INVALID_ARGUMENT);
    // An overridden length is reported as it is, and as much of it written as the buffer
    // holds: a test asked for that report.
    const bool overridden = lengthOverride_ >= 0;
    const std::uint32_t length =
        overridden ? static_cast<std::uint32_t>(lengthOverride_) : naturalAcquisitionLength();
    // The whole natural length must fit: a buffer one byte short is refused with nothing written,
    // and the reported length is not set either. An override skips this test.
    if (!overridden && bufferSize < length)
        return answer(call, DPSIM_STATUS_BUFFER_TOO_SMALL);
    if (profile_ == Profile::realistic)
        writeSensorRows(buffer, bufferSize, length, leadRow_.data(), frame_.data());
    else
        writeAcquisitionStream(buffer, bufferSize, length, frame_.data(), frameSerial_);
    *acquiredLength = length;
    // This is the serial number of the placed frame, not a count of acquisitions, so two calls on
    // the same frame report the same value.
    if (spare)
        *spare = frameSerial_;
    ++framesDelivered_;
    return answer(call, 0);
}

Status SimDevice::FT_getConnectedDeviceInfo(ReaderContext context, DeviceRecord* record) {
    std::lock_guard<std::mutex> lock(mutex_);
    const std::uint64_t call =
        logCall(FtFunction::FT_getConnectedDeviceInfo, {context, address(record)});
    Status status;
    if (fault(FtFunction::FT_getConnectedDeviceInfo, call, status))
        return status;
    Context* found = nullptr;
    status = liveConnection(context, found);
    if (status != 0)
        return answer(call, status);
    if (!record)
        return answer(call, DPSIM_STATUS_INVALID_ARGUMENT);
    // Uses the index stored by FT_connectDevice and the same buffer size as FT_getDeviceList, so a
    // size override shows in both.
    fillDeviceRecord(found->deviceIndex, recordBufferSize(), *record);
    return answer(call, 0);
}

Status SimDevice::FT_stopMonitoringDevice(ReaderContext context) {
    std::lock_guard<std::mutex> lifecycle(lifecycle_);
    Status status = 0;
    {
        std::unique_lock<std::mutex> lock(mutex_);
        const std::uint64_t call = logCall(FtFunction::FT_stopMonitoringDevice, {context});
        Context* found = findContext(context);
        // Even an injected failure stops the signals: the caller closes the events at once,
        // and a signal to a closed handle could reach whatever reuses its value.
        if (found)
            found->monitoring = false;
        // Deliveries are counted for the whole device, so this waits for those of other contexts
        // too, and also when the context is unknown.
        awaitSignalsInFlight(lock);
        if (!fault(FtFunction::FT_stopMonitoringDevice, call, status))
            status = answer(call, found ? 0 : DPSIM_STATUS_BAD_CONTEXT);
    }
    matchDeviceThread();
    return status;
}

Status SimDevice::FT_disconnectDevice(ReaderContext context) {
    std::lock_guard<std::mutex> lifecycle(lifecycle_);
    Status status;
    {
        std::unique_lock<std::mutex> lock(mutex_);
        const std::uint64_t call = logCall(FtFunction::FT_disconnectDevice, {context});
        // Unlike FT_stopMonitoringDevice, an injected failure returns before anything changes: the
        // context stays connected and its signals go on.
        if (fault(FtFunction::FT_disconnectDevice, call, status))
            return status;
        Context* found = findContext(context);
        if (!found)
            return answer(call, DPSIM_STATUS_BAD_CONTEXT);
        // Without the connection there is nothing left to monitor.
        found->connected = false;
        found->monitoring = false;
        awaitSignalsInFlight(lock);
        status = answer(call, 0);
    }
    // Runs after the block has released mutex_, which the device thread may need in order to
    // finish; lifecycle_ is still held, so no other start or stop gets in between.
    matchDeviceThread();
    closeWindowWhenUnconnected();
    return status;
}

Status SimDevice::FT_closeContext(ReaderContext context) {
    std::lock_guard<std::mutex> lifecycle(lifecycle_);
    Status status;
    {
        std::unique_lock<std::mutex> lock(mutex_);
        const std::uint64_t call = logCall(FtFunction::FT_closeContext, {context});
        if (fault(FtFunction::FT_closeContext, call, status))
            return status;
        Context* found = findContext(context);
        if (!found)
            return answer(call, DPSIM_STATUS_BAD_CONTEXT);
        *found = Context{};
        // The entry is already free and the wait may release mutex_, so FT_createContext could
        // claim it meanwhile. `found` must not be used from here on.
        awaitSignalsInFlight(lock);
        status = answer(call, 0);
    }
    matchDeviceThread();
    // Closing a context that was still connected also ends its connection, so the window may have
    // lost its last user here as well.
    closeWindowWhenUnconnected();
    return status;
}

} // namespace dpsim
