// The control API of the simulated reader, and what its device thread acts on.
#include <cstring>

#include "platform/platform.h"
#include "sim/acquisition_stream.h"
#include "sim/dpsim.h"
#include "sim/environment.h"
#include "sim/sim_device.h"

namespace dpsim {

namespace {
// The leading sensor row of a frame that comes without one: the sensor's unlit level.
constexpr std::uint8_t kLeadRowLevel = 0xFF;
// A pixel is one byte, so a row takes as many bytes as the sensor is wide.
constexpr std::size_t kRowBytes = kSensorWidth;
} // namespace

// The caller holds mutex_, as reset() does. Contexts, the init depth and the signals in flight are
// left as they are, so a connection the host still has open outlives a reset.
void SimDevice::restoreStartState() {
    // The epoch moves only from unplugged to plugged. Resetting a reader that is already plugged
    // in leaves its connections receiving signals.
    if (!plugged_)
        ++plugEpoch_;
    plugged_ = true;
    deviceCount_ = 1;
    faults_.clear();
    // -1 means no override, here and for the buffer size.
    lengthOverride_ = -1;
    bufferSizeOverride_ = -1;
    log_.clear();
    link_ = Link{};
    framesDelivered_ = 0;
    for (std::uint64_t& count : signalCounts_)
        count = 0;
    placements_ = 0;
    frameSerial_ = 0;
}

// The settings are read and both buffers filled before the lock is taken, so mutex_ is held only
// for assignments and swaps. The old buffers end up in blank and lead and are freed after the lock
// is released.
void SimDevice::reset() {
    const Settings settings = settingsFromEnvironment();
    std::vector<std::uint8_t> blank(kSensorBytes);
    renderEmptyFrame(settings.seed, blank.data());
    std::vector<std::uint8_t> lead(kRowBytes, kLeadRowLevel);
    // The live view and the window go first: no picture of the old state is drawn after this.
    liveView_.forget();
    window_.close();
    frameFolder_.open(settings.frameFolder.c_str());
    {
        std::lock_guard<std::mutex> lock(mutex_);
        restoreStartState();
        seed_ = settings.seed;
        profile_ = settings.profile;
        frame_.swap(blank);
        leadRow_.swap(lead);
    }
    thread_.setDemoCycle(settings.demoPeriodMs);
    // The demo count restarts once the new seed is in place, as in setSeed().
    thread_.restartDemoCount();
}

void SimDevice::setProfile(Profile profile) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        profile_ = profile;
    }
    if (profile != Profile::realistic) {
        liveView_.forget();
        window_.close();
    }
}

Profile SimDevice::profile() {
    std::lock_guard<std::mutex> lock(mutex_);
    return profile_;
}

std::size_t SimDevice::setFrameFolder(const char* folder) {
    return frameFolder_.open(folder);
}

// The buffer is laid out as the leading row followed by the image. A result of 1 from the folder
// keeps both, a negative one has the image rendered instead, and 0 keeps the file's image without
// a leading row. The final size, with or without kRowBytes, is how showFrame() tells the cases
// apart.
void SimDevice::renderTouch(std::uint32_t seed, std::uint64_t index,
                            std::vector<std::uint8_t>& frame) {
    frame.resize(kRowBytes + kSensorBytes);
    const int fromFile = frameFolder_.read(index, frame.data() + kRowBytes, frame.data());
    if (fromFile == 1)
        return;
    if (fromFile < 0)
        frames_.render(seed, index, frame.data() + kRowBytes);
    frame.erase(frame.begin(), frame.begin() + kRowBytes);
}

void SimDevice::setPlugged(bool plugged) {
    bool pulled;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Setting an already plugged reader to plugged again changes nothing. Only a real replug
        // moves the epoch, which cuts off contexts connected before the pull.
        if (plugged && !plugged_)
            ++plugEpoch_;
        // This has to be worked out before plugged_ is overwritten, since it compares the old
        // state with the new one.
        pulled = plugged_ && !plugged && profile_ == Profile::realistic;
        plugged_ = plugged;
    }
    // A real driver tells of a pulled reader on the status slot.
    if (pulled)
        thread_.deliver({kycap::reader::kSlotStatus});
}

void SimDevice::setDeviceCount(std::uint32_t count) {
    std::lock_guard<std::mutex> lock(mutex_);
    deviceCount_ = count;
}

// A given frame must hold kSensorBytes bytes and is shown with the unlit leading row. Null asks
// for the next touch of the current seed.
void SimDevice::placeFinger(const std::uint8_t* frame) {
    std::vector<std::uint8_t> placed(kSensorBytes);
    if (frame) {
        std::memcpy(placed.data(), frame, placed.size());
    } else {
        std::uint32_t seed;
        std::uint64_t touch;
        {
            // Seed and touch number are taken under one lock, so two callers never share a number
            // and setSeed() cannot fall between the two reads. The slower rendering then runs
            // unlocked.
            std::lock_guard<std::mutex> lock(mutex_);
            seed = seed_;
            touch = placements_++;
        }
        renderTouch(seed, touch, placed);
    }
    // The frame must be in place before the signals go out, because a woken thread may acquire its
    // image at once.
    showFrame(placed);
    thread_.deliver({kycap::reader::kSlotFingerDown, kycap::reader::kSlotImageReady});
}

void SimDevice::liftFinger() {
    thread_.deliver({kycap::reader::kSlotFingerUp});
}

bool SimDevice::signalSlot(int slot) {
    // deliverSignal() indexes the event and count arrays with the slot unchecked, so it is bounded
    // here.
    if (slot < 0 || slot > kycap::reader::kSlotStatus)
        return false;
    return thread_.deliver({slot}) > 0;
}

void SimDevice::failFunction(const char* name, std::uint32_t status, std::int32_t count) {
    FtFunction function;
    // An unknown function name is ignored and sets no fault.
    if (!ftFunctionByName(name, function))
        return;
    std::lock_guard<std::mutex> lock(mutex_);
    faults_.set(function, status, count);
}

void SimDevice::setAcquiredLength(std::int64_t length) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Any negative length switches the override off, and larger ones are capped to 32 bits: -7
    // becomes -1, and 5000000000 becomes 4294967295.
    lengthOverride_ = length < 0 ? -1 : (length > 0xFFFFFFFFll ? 0xFFFFFFFFll : length);
}

void SimDevice::setBufferSize(std::int64_t size) {
    std::lock_guard<std::mutex> lock(mutex_);
    bufferSizeOverride_ = size < 0 ? -1 : (size > 0xFFFFFFFFll ? 0xFFFFFFFFll : size);
}

int SimDevice::logCount() {
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<int>(log_.size());
}

const char* SimDevice::logName(int index) {
    std::lock_guard<std::mutex> lock(mutex_);
    // A negative index is caught before the cast, which would turn it into a huge unsigned one.
    const CallRecord* record = index < 0 ? nullptr : log_.at(static_cast<std::size_t>(index));
    return record ? ftFunctionName(record->function) : nullptr;
}

std::uint64_t SimDevice::logArg(int index, int arg) {
    std::lock_guard<std::mutex> lock(mutex_);
    const CallRecord* record = index < 0 ? nullptr : log_.at(static_cast<std::size_t>(index));
    // 0 is also the answer for a missing record or an argument number outside 0 to 5.
    return record && arg >= 0 && arg < 6 ? record->args[arg] : 0;
}

std::uint32_t SimDevice::logStatus(int index) {
    std::lock_guard<std::mutex> lock(mutex_);
    const CallRecord* record = index < 0 ? nullptr : log_.at(static_cast<std::size_t>(index));
    return record ? record->status : 0;
}

std::uint64_t SimDevice::logDropped() {
    std::lock_guard<std::mutex> lock(mutex_);
    return log_.dropped();
}

void SimDevice::clearLog() {
    std::lock_guard<std::mutex> lock(mutex_);
    log_.clear();
}

// Without an accepted link, words is left untouched.
bool SimDevice::displayGeometry(std::uint32_t words[7]) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!link_.accepted)
        return false;
    std::memcpy(words, link_.geometry, sizeof link_.geometry);
    return true;
}

const std::uint8_t* SimDevice::fetchDisplayBuffer() {
    kycap::reader::DisplayBufferCallback callback;
    void* context;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!link_.accepted)
            return nullptr;
        callback = link_.bufferCallback;
        context = link_.callbackContext;
    }
    // The host's callback runs with mutex_ released, so it may call back into this class without
    // blocking on it.
    return static_cast<const std::uint8_t*>(callback(nullptr, context));
}

std::uint64_t SimDevice::framesDelivered() {
    std::lock_guard<std::mutex> lock(mutex_);
    return framesDelivered_;
}

int SimDevice::openContexts() {
    std::lock_guard<std::mutex> lock(mutex_);
    int count = 0;
    // An id of 0 marks an unused entry.
    for (const Context& entry : contexts_)
        count += entry.id != 0 ? 1 : 0;
    return count;
}

int SimDevice::monitoringContexts() {
    std::lock_guard<std::mutex> lock(mutex_);
    int count = 0;
    for (const Context& entry : contexts_)
        count += entry.id != 0 && entry.monitoring ? 1 : 0;
    return count;
}

int SimDevice::initDepth() {
    std::lock_guard<std::mutex> lock(mutex_);
    return initDepth_;
}

// Of several monitoring contexts, the one with the highest monitoringSince wins: with 4, 9 and 7,
// the second entry's events are copied. If none monitors, slots stays untouched.
bool SimDevice::monitoredEvents(std::uint32_t slots[5]) {
    std::lock_guard<std::mutex> lock(mutex_);
    const Context* newest = nullptr;
    for (const Context& context : contexts_) {
        if (context.id != 0 && context.monitoring &&
            (!newest || context.monitoringSince > newest->monitoringSince))
            newest = &context;
    }
    if (!newest)
        return false;
    std::memcpy(slots, newest->events, sizeof newest->events);
    return true;
}

std::uint64_t SimDevice::signalCount(int slot) {
    std::lock_guard<std::mutex> lock(mutex_);
    return slot >= 0 && slot <= kycap::reader::kSlotStatus ? signalCounts_[slot] : 0;
}

// Both the touch number and the demo count start over, so setting the same seed again repeats the
// same sequence of touches.
void SimDevice::setSeed(std::uint32_t seed) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        seed_ = seed;
        placements_ = 0;
    }
    thread_.restartDemoCount();
}

void SimDevice::setDemoCycle(std::uint32_t periodMs) {
    thread_.setDemoCycle(periodMs);
}

// ---- DeviceSink ----

bool SimDevice::deliverSignal(int slot) {
    EventHandle targets[kMaxContexts];
    std::size_t count = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // In the realistic profile the status slot also tells of a reader that has gone.
        const bool toDeadConnections =
            profile_ == Profile::realistic && slot == kycap::reader::kSlotStatus;
        if (!plugged_ && !toDeadConnections)
            return false;
        for (const Context& context : contexts_) {
            if (context.id == 0 || !context.monitoring || !context.connected)
                continue;
            // A context connected at epoch 1 is skipped for finger signals once a pull and replug
            // have made it 2, until it connects again. The status slot in the realistic profile
            // still reaches it.
            if (context.plugEpoch != plugEpoch_ && !toDeadConnections)
                continue;
            targets[count++] = context.events[slot];
        }
        if (count == 0)
            return false;
        // Raised under the same lock that picked the targets, so a caller of
        // awaitSignalsInFlight() either sees this signal or has already changed the contexts it
        // was picked from.
        ++signalsInFlight_;
    }
    // Set outside mutex_: the thread woken comes for its image at once, and FT_acquireImage
    // takes mutex_ (under Wine a contended lock is a system wait). The calls that end
    // monitoring wait for signalsInFlight_ to fall, so that no signal reaches an event its
    // owner may have closed.
    for (std::size_t i = 0; i < count; ++i)
        kycap::platform::setEvent(targets[i]);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Counted once per delivery, however many contexts received it, and not at all when there
        // was no target.
        ++signalCounts_[slot];
        --signalsInFlight_;
    }
    signalsLanded_.notify_all();
    return true;
}

// The lock must hold mutex_. The wait releases it, so anything read under it beforehand may have
// changed on return.
void SimDevice::awaitSignalsInFlight(std::unique_lock<std::mutex>& lock) {
    signalsLanded_.wait(lock, [this] { return signalsInFlight_ == 0; });
}

// The size alone decides whether a leading row is present. Any other size is read as a bare image
// and must hold at least kSensorBytes.
void SimDevice::showFrame(const std::vector<std::uint8_t>& frame) {
    std::lock_guard<std::mutex> lock(mutex_);
    // A frame with its leading row brings that row along; others get the unlit one.
    const bool withLead = frame.size() == kRowBytes + kSensorBytes;
    const auto first = frame.begin() + (withLead ? kRowBytes : 0);
    std::copy(first, first + kSensorBytes, frame_.begin());
    if (withLead)
        std::copy(frame.begin(), first, leadRow_.begin());
    else
        std::fill(leadRow_.begin(), leadRow_.end(), kLeadRowLevel);
    // The serial moves even when the new frame equals the old one.
    ++frameSerial_;
}

// The index comes from the caller and not from placements_, so demo frames use up no touch numbers
// of placeFinger().
void SimDevice::renderDemoFrame(std::uint64_t index, std::vector<std::uint8_t>& frame) {
    std::uint32_t seed;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        seed = seed_;
    }
    renderTouch(seed, index, frame);
}

// Copies the image without its leading row; the target needs room for kSensorBytes.
void SimDevice::copyCurrentFrame(std::uint8_t* frame) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::memcpy(frame, frame_.data(), kSensorBytes);
}

} // namespace dpsim
