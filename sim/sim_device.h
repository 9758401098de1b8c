// The simulated reader: the state behind the FT_ functions and the control API. One object per
// loaded library (instance()); every member function is safe on any thread.
#ifndef DPSIM_SIM_DEVICE_H
#define DPSIM_SIM_DEVICE_H

#include <array>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

#include "os/message_window.h"
#include "reader/reader_api.h"
#include "sim/call_log.h"
#include "sim/device_thread.h"
#include "sim/environment.h"
#include "sim/fault_table.h"
#include "sim/frame_folder.h"
#include "sim/generator/frame_source.h"
#include "sim/live_view.h"

namespace dpsim {

using kycap::reader::DeviceId;
using kycap::reader::DeviceRecord;
using kycap::reader::DisplayLink;
using kycap::reader::EventHandle;
using kycap::reader::MonitoringEvents;
using kycap::reader::ReaderContext;
using kycap::reader::Status;

#define DPSIM_DEVICE_FUNCTION(name, parameters, arguments) Status name parameters;

class SimDevice final : private DeviceSink, private FrameSupplier {
  public:
    static SimDevice& instance();

    SimDevice();
    ~SimDevice();
    SimDevice(const SimDevice&) = delete;
    SimDevice& operator=(const SimDevice&) = delete;

    // ---- The FT_ functions, with the exported functions' parameters ----
    KYCAP_READER_FUNCTIONS(DPSIM_DEVICE_FUNCTION)

    // ---- Control (sim/dpsim.h says what each does) ----
    void reset();
    void setPlugged(bool plugged);
    void setDeviceCount(std::uint32_t count);
    void placeFinger(const std::uint8_t* frame);
    void liftFinger();
    bool signalSlot(int slot);
    void failFunction(const char* name, std::uint32_t status, std::int32_t count);
    void setAcquiredLength(std::int64_t length);
    void setBufferSize(std::int64_t size);
    int logCount();
    const char* logName(int index);
    std::uint64_t logArg(int index, int arg);
    std::uint32_t logStatus(int index);
    std::uint64_t logDropped();
    void clearLog();
    bool displayGeometry(std::uint32_t words[7]);
    const std::uint8_t* fetchDisplayBuffer();
    std::uint64_t framesDelivered();
    int openContexts();
    int monitoringContexts();
    int initDepth();
    bool monitoredEvents(std::uint32_t slots[5]);
    std::uint64_t signalCount(int slot);
    void setSeed(std::uint32_t seed);
    void setDemoCycle(std::uint32_t periodMs);
    // The realistic profile (sim/README.md) and frames from files.
    void setProfile(Profile profile);
    Profile profile();
    std::size_t setFrameFolder(const char* folder);
    std::uint64_t displayFramesDrawn() const { return liveView_.framesDrawn(); }
    bool messageWindowOpen() const { return window_.isOpen(); }
    std::uint64_t windowMessages() const { return window_.messagesHandled(); }

    // Whether a thread of the simulator runs; safe while the process exits.
    bool threadsRunning() const {
        return thread_.running() || liveView_.running() || window_.posting();
    }

  private:
    struct Context {
        ReaderContext id = 0; // 0: a free entry
        bool connected = false;
        std::uint32_t deviceIndex = 0;
        std::uint32_t plugEpoch = 0; // plugEpoch_ at connection: a pull since kills it
        bool monitoring = false;
        std::uint64_t monitoringSince = 0; // order of FT_startMonitoringDevice calls
        EventHandle events[5] = {};
    };
    struct Link {
        bool accepted = false;
        kycap::reader::DisplayBufferCallback bufferCallback = nullptr;
        void* callbackContext = nullptr;
        std::uint32_t geometry[7] = {};
    };

    // DeviceSink, for the device thread.
    bool deliverSignal(int slot) override;
    void showFrame(const std::vector<std::uint8_t>& frame) override;
    void renderDemoFrame(std::uint64_t index, std::vector<std::uint8_t>& frame) override;
    // FrameSupplier, for the live view.
    void copyCurrentFrame(std::uint8_t* frame) override;
    // Touch `index` from the frame folder, or generated: kSensorBytes, or a leading row and
    // then kSensorBytes when the file has one. Takes no lock of the device.
    void renderTouch(std::uint32_t seed, std::uint64_t index, std::vector<std::uint8_t>& frame);
    // Hooks of the realistic profile, called without mutex_ held.
    void closeWindowWhenUnconnected();

    // Helpers; the caller holds mutex_.
    std::uint64_t logCall(FtFunction function, std::initializer_list<std::uint64_t> args);
    Status answer(std::uint64_t sequence, Status status);
    bool fault(FtFunction function, std::uint64_t sequence, Status& status);
    Context* findContext(ReaderContext context); // null for 0 and unknown values
    Context* findContextSlot();                  // a free entry, or null
    // 0 when the context is connected to a reader that is still there, else why not.
    Status liveConnection(ReaderContext context, Context*& found);
    bool anyMonitoring() const;
    bool anyConnected() const;
    std::uint32_t recordBufferSize() const;
    std::uint32_t naturalAcquisitionLength() const;
    void restoreStartState();
    // Starts or stops the device thread to match the monitoring contexts; false when it had
    // to start and could not. The caller holds lifecycle_ but not mutex_.
    bool matchDeviceThread();
    // Waits, with mutex_ held through `lock`, until no signal is on its way to an event: called
    // by the calls that end monitoring, whose caller may close the events once they return.
    void awaitSignalsInFlight(std::unique_lock<std::mutex>& lock);

    // Serialises the calls that start or stop the device thread (FT_startMonitoringDevice,
    // FT_stopMonitoringDevice, FT_disconnectDevice, FT_closeContext, FT_terminate). Taken
    // before mutex_, never by the device thread.
    std::mutex lifecycle_;

    // Everything below up to thread_ is written and read under mutex_ by callers on any
    // thread and by the device thread (through DeviceSink). Foreign code (the display link's
    // callback) is never called with it held.
    std::mutex mutex_;
    bool plugged_ = true;
    std::uint32_t plugEpoch_ = 1; // counts plug-ins
    std::uint32_t deviceCount_ = 1;
    int initDepth_ = 0; // FT_init calls not yet matched by FT_terminate
    // A fixed table, so that no FT_ call allocates (tests fail allocations on purpose).
    static constexpr std::size_t kMaxContexts = 64;
    std::array<Context, kMaxContexts> contexts_;
    ReaderContext nextContext_ = 0x00D5C010; // handed out in steps of 0x10, never 0
    std::uint64_t monitoringStarts_ = 0;
    Profile profile_ = Profile::standard;
    std::vector<std::uint8_t> frame_;   // what FT_acquireImage delivers
    std::vector<std::uint8_t> leadRow_; // the sensor row before it (realistic profile)
    std::uint32_t frameSerial_ = 0;     // frames placed since reset
    std::int64_t lengthOverride_ = -1;
    std::int64_t bufferSizeOverride_ = -1;
    FaultTable faults_;
    CallLog log_;
    Link link_;
    std::uint64_t framesDelivered_ = 0;
    std::uint64_t signalCounts_[4] = {};
    int signalsInFlight_ = 0;               // deliveries setting events outside mutex_
    std::condition_variable signalsLanded_; // signalsInFlight_ fell
    std::uint32_t seed_ = 1;
    std::uint64_t placements_ = 0; // dpsim_placeFinger(null) calls since reset or setSeed

    FrameSource frames_;              // its own lock; used without mutex_ held
    FrameFolder frameFolder_;         // its own lock; used without mutex_ held
    kycap::os::MessageWindow window_; // its own lock; used without mutex_ held
    LiveView liveView_;               // its own lock; used without mutex_ held
    DeviceThread thread_;             // its own lock; started and stopped under lifecycle_
};

#undef DPSIM_DEVICE_FUNCTION

} // namespace dpsim

#endif
