// DPInter: each forwarding operation passes its arguments on unchanged and answers the
// function's status; each function is looked up once per loaded library, only while one is
// loaded (the last unload forgets the bindings); a function the library lacks answers
// kStatusFunctionMissing and writes nothing.
//
// Runs against the simulated reader library named by KYCAP_SIM (relative to bin/), loaded by
// DPInter itself, and against the partial one, which has FT_init and FT_terminate only.
#include "reader/DPInter.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "sim/dpsim.h"
#include "tests/support/SimControls.h"

namespace p = kycap::platform;
namespace r = kycap::reader;
using kycap::DPInter;

namespace {

// An unset KYCAP_SIM and one set to nothing both come out as an empty string, so SetUp needs a
// single test to decide whether to skip.
std::string simulatorFile() {
    const char* sim = std::getenv("KYCAP_SIM");
    return sim ? sim : "";
}

// Going through uintptr_t gives an unsigned integer as wide as a pointer, so widening it to 64
// bits fills with zeros and it compares equal to the log's 64-bit argument on 32-bit builds too.
std::uint64_t addressOf(const void* pointer) {
    return static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(pointer));
}

// The simulator's control functions (its call log and fault switch among them), looked up in
// the module the DPInter loaded.
struct SimulatorLog : kycap::test::SimControls {
    bool missing = false;

    // The base subobject already exists when this initialiser runs, so bindSimControls can fill
    // its function pointers through *this. A non-empty result means the binding was incomplete,
    // and load() then stops the test before a control is used.
    explicit SimulatorLog(p::Module module)
        : missing(!kycap::test::bindSimControls(module, *this).empty()) {}
    bool complete() const { return !missing; }
};

// What the forwarding calls pass: recognisable values, and places the library could write to.
// The sentinels show whether anything was written.
constexpr std::uint32_t kSentinel = 0xA5A5A5A5u;
// Not a context that FT_createContext handed out. That is enough here, because the forwarding test
// compares the status with the one the library logged and does not require success.
constexpr r::ReaderContext kContext = 0x5EC0DE01u;

// Use a new instance for each operation: untouched() compares with the state the constructor left,
// so a write by an earlier call would be blamed on a later one.
struct CallFixture {
    std::uint32_t count = kSentinel;
    r::ReaderContext context = kSentinel;
    r::DeviceRecord record;
    r::MonitoringEvents events;
    r::DisplayLink link{};
    // Eight different bytes, so a swapped or dropped byte shows up in the logged value.
    r::DeviceId device{{1, 2, 3, 4, 5, 6, 7, 8}};
    std::uint8_t buffer[16];
    std::uint32_t acquired = kSentinel;
    std::uint32_t spare = kSentinel;
    int callbackContext = 0;

    CallFixture() {
        // Filling the whole object with memset, padding included, is what lets untouched() compare
        // these structures with memcmp. Four 0xA5 bytes also make up kSentinel, so every watched
        // output starts with the same pattern.
        std::memset(&record, 0xA5, sizeof record);
        std::memset(&events, 0xA5, sizeof events);
        std::memset(buffer, 0xA5, sizeof buffer);
    }
    // Rebuilds the constructor's pattern in fresh objects and compares byte for byte. It covers
    // the outputs only; link, device and callbackContext are inputs and are not compared.
    bool untouched() const {
        r::DeviceRecord freshRecord;
        std::memset(&freshRecord, 0xA5, sizeof freshRecord);
        r::MonitoringEvents freshEvents;
        std::memset(&freshEvents, 0xA5, sizeof freshEvents);
        std::uint8_t freshBuffer[sizeof buffer];
        std::memset(freshBuffer, 0xA5, sizeof freshBuffer);
        return count == kSentinel && context == kSentinel && acquired == kSentinel &&
               spare == kSentinel && std::memcmp(&record, &freshRecord, sizeof record) == 0 &&
               std::memcmp(&events, &freshEvents, sizeof events) == 0 &&
               std::memcmp(buffer, freshBuffer, sizeof buffer) == 0;
    }
};

// One forwarding operation: how to call it, and the arguments the library must receive.
struct Operation {
    // Also the index into DPInter::kEntryNames, which supplies the name expected in the
    // simulator's log.
    DPInter::Entry entry;
    std::function<r::Status(DPInter&, CallFixture&)> call;
    // Must be given the same fixture that went to call, since several expected arguments are
    // addresses inside that object.
    std::function<std::vector<std::uint64_t>(const CallFixture&)> passed;
};

const std::vector<Operation>& operations() {
    using F = CallFixture;
    using Args = std::vector<std::uint64_t>;
    // Built once, on first use, and shared by the tests that walk the whole interface. A function
    // added to DPInter needs a row here too, or the check that resolvedCount reaches kEntryCount
    // fails.
    static const std::vector<Operation> all = {
        {DPInter::kFT_init, [](DPInter& d, F&) { return d.FT_init(); },
         [](const F&) { return Args{}; }},
        {DPInter::kFT_terminate, [](DPInter& d, F&) { return d.FT_terminate(); },
         [](const F&) { return Args{}; }},
        {DPInter::kFT_getNumDevices, [](DPInter& d, F& f) { return d.FT_getNumDevices(&f.count); },
         [](const F& f) { return Args{addressOf(&f.count)}; }},
        {DPInter::kFT_createContext,
         [](DPInter& d, F& f) { return d.FT_createContext(&f.context); },
         [](const F& f) { return Args{addressOf(&f.context)}; }},
        {DPInter::kFT_disconnectDevice,
         [](DPInter& d, F&) { return d.FT_disconnectDevice(kContext); },
         [](const F&) { return Args{kContext}; }},
        {DPInter::kFT_closeContext, [](DPInter& d, F&) { return d.FT_closeContext(kContext); },
         [](const F&) { return Args{kContext}; }},
        {DPInter::kFT_stopMonitoringDevice,
         [](DPInter& d, F&) { return d.FT_stopMonitoringDevice(kContext); },
         [](const F&) { return Args{kContext}; }},
        {DPInter::kFT_getDeviceList,
         [](DPInter& d, F& f) { return d.FT_getDeviceList(1, &f.record); },
         [](const F& f) {
             return Args{1, addressOf(&f.record)};
         }},
        {DPInter::kFT_startMonitoringDevice,
         [](DPInter& d, F& f) { return d.FT_startMonitoringDevice(kContext, &f.events); },
         [](const F& f) {
             return Args{kContext, addressOf(&f.events)};
         }},
        {DPInter::kFT_getConnectedDeviceInfo,
         [](DPInter& d, F& f) { return d.FT_getConnectedDeviceInfo(kContext, &f.record); },
         [](const F& f) {
             return Args{kContext, addressOf(&f.record)};
         }},
        {DPInter::kFT_connectDevice,
         [](DPInter& d, F& f) { return d.FT_connectDevice(kContext, f.device, 2); },
         // The simulator logs the 8-byte identifier as one little-endian value.
         [](const F&) {
             // The bytes 1 to 8 read with the lowest first: 0x01 is the least significant byte and
             // 0x08 the most significant, giving 0x0807060504030201.
             return Args{kContext, 0x0807060504030201u, 2};
         }},
        {DPInter::kFT_setupUIlink,
         [](DPInter& d, F& f) { return d.FT_setupUIlink(kContext, &f.link, &f.callbackContext); },
         [](const F& f) {
             return Args{kContext, addressOf(&f.link), addressOf(&f.callbackContext)};
         }},
        {DPInter::kFT_acquireImage,
         [](DPInter& d, F& f) {
             // The longest argument list of the table, six values, which is why the forwarding
             // test compares six logged slots for every operation.
             return d.FT_acquireImage(kContext, 2, sizeof f.buffer, f.buffer, &f.acquired,
                                      &f.spare);
         },
         [](const F& f) {
             return Args{kContext,
                         2,
                         sizeof f.buffer,
                         addressOf(f.buffer),
                         addressOf(&f.acquired),
                         addressOf(&f.spare)};
         }},
    };
    return all;
}

// Counts entries whose lookup has been done, whether or not the library had the function; a
// missing one counts as resolved too.
int resolvedCount(const DPInter& library) {
    int resolved = 0;
    for (int e = 0; e < DPInter::kEntryCount; ++e)
        resolved += library.isResolved(static_cast<DPInter::Entry>(e)) ? 1 : 0;
    return resolved;
}

// Every operation answers 0, looks nothing up and writes nothing.
void expectInert(DPInter& library, const char* when) {
    SCOPED_TRACE(when);
    // Both counters are compared with their values on entry, not with zero, so the helper also
    // works on an object that has already looked functions up.
    const int lookups = library.lookupCount();
    const int resolved = resolvedCount(library);
    for (const Operation& op : operations()) {
        // A fresh fixture for each row ties a stray write to the operation named in the message.
        CallFixture fixture;
        EXPECT_EQ(op.call(library, fixture), kycap::reader::kStatusFunctionMissing)
            << DPInter::kEntryNames[op.entry];
        EXPECT_TRUE(fixture.untouched()) << DPInter::kEntryNames[op.entry];
    }
    EXPECT_EQ(library.lookupCount(), lookups);
    EXPECT_EQ(resolvedCount(library), resolved);
}

// Each test owns its DPInter as a local, while log_ belongs to the fixture. The pointers in log_
// lead into the loaded module, so they may be called only until that library's last unload.
class DPInterWithSimulator : public testing::Test {
  protected:
    void SetUp() override {
        if (simulatorFile().empty())
            GTEST_SKIP() << "KYCAP_SIM names no simulated reader library";
        // A reader library left loaded by an earlier test would spoil the later checks that the
        // last unload really removed it, so the test stops here.
        ASSERT_EQ(p::findLoadedModule(p::kReaderLibraryName), nullptr);
    }
    // Loads the simulator into library and resets it.
    void load(DPInter& library) {
        // The name has to be set first, and on an object with nothing loaded: setLibraryName
        // answers false while a library is in use.
        ASSERT_TRUE(library.setLibraryName(simulatorFile().c_str()));
        // True only for the load that brings the library in; a repeated load answers false. A
        // fatal assertion here leaves just this helper, so callers wrap it in
        // ASSERT_NO_FATAL_FAILURE to stop as well.
        ASSERT_TRUE(library.load(0)) << "cannot load " << simulatorFile();
        log_ = std::make_unique<SimulatorLog>(library.moduleHandle());
        ASSERT_TRUE(log_->complete()) << simulatorFile() << " lacks the simulator's control API";
        log_->reset();
    }
    std::unique_ptr<SimulatorLog> log_;
};

TEST_F(DPInterWithSimulator, EveryOperationForwardsItsArgumentsAndTheStatus) {
    DPInter library;
    ASSERT_NO_FATAL_FAILURE(load(library));
    for (const Operation& op : operations()) {
        const char* name = DPInter::kEntryNames[op.entry];
        SCOPED_TRACE(name);
        CallFixture fixture;
        // The count before the call is also the zero-based index of the record the call will add:
        // with 4 records logged, the new one is number 4 and the count becomes 5.
        const int logged = log_->logCount();
        const r::Status status = op.call(library, fixture);
        // Fatal, because the checks below read the record at that index and need it to exist.
        ASSERT_EQ(log_->logCount(), logged + 1) << "one call reached the library";
        EXPECT_STREQ(log_->logName(logged), name);
        EXPECT_EQ(status, log_->logStatus(logged)) << "the library's own answer, unchanged";
        const std::vector<std::uint64_t> expected = op.passed(fixture);
        for (int k = 0; k < 6; ++k) {
            // Slots beyond the operation's own arguments must be logged as 0. FT_init expects six
            // zeros; FT_connectDevice expects the context, the identifier, 2 and then three zeros.
            const std::uint64_t want = k < static_cast<int>(expected.size()) ? expected[k] : 0;
            EXPECT_EQ(log_->logArg(logged, k), want) << "argument " << k;
        }
    }
}

TEST_F(DPInterWithSimulator, AFailureStatusComesBackUnchanged) {
    DPInter library;
    ASSERT_NO_FATAL_FAILURE(load(library));
    // A small value, a mixed bit pattern and all bits set, so that narrowing the status or turning
    // it into a plain success flag would be noticed.
    for (const std::uint32_t status : {1u, 0x12345678u, 0xFFFFFFFFu}) {
        log_->failFunction("FT_init", status, 1);
        EXPECT_EQ(library.FT_init(), status);
    }
}

TEST_F(DPInterWithSimulator, EachFunctionIsLookedUpOnItsFirstCallOnly) {
    DPInter library;
    ASSERT_NO_FATAL_FAILURE(load(library));
    EXPECT_EQ(library.lookupCount(), 0); // loading binds nothing
    EXPECT_EQ(resolvedCount(library), 0);
    // Goes up by one per row, on the first call only; the second call of the same row must leave
    // it alone.
    int expectedLookups = 0;
    for (const Operation& op : operations()) {
        SCOPED_TRACE(DPInter::kEntryNames[op.entry]);
        CallFixture fixture;
        EXPECT_FALSE(library.isResolved(op.entry));
        op.call(library, fixture);
        EXPECT_TRUE(library.isResolved(op.entry));
        EXPECT_EQ(library.lookupCount(), ++expectedLookups);
        const int logged = log_->logCount();
        op.call(library, fixture); // bound: no second lookup, but a second call
        EXPECT_EQ(library.lookupCount(), expectedLookups);
        EXPECT_EQ(log_->logCount(), logged + 1);
    }
    // Holds only if operations() has a row for every entry, so this also guards the table against
    // falling behind the enumeration.
    EXPECT_EQ(resolvedCount(library), DPInter::kEntryCount);
}

TEST_F(DPInterWithSimulator, ASecondLoadAndItsUnloadKeepTheBindingsWorking) {
    DPInter library;
    ASSERT_NO_FATAL_FAILURE(load(library));
    // False here does not mean failure: the library was already loaded, and the call only raised
    // the load count to 2.
    EXPECT_FALSE(library.load(0)); // counted only
    EXPECT_EQ(library.loadCount(), 2);
    library.FT_init();
    const int lookups = library.lookupCount();
    library.unload(); // one load left: still loaded and bound
    // Fatal, since log_ calls into this module on the next line.
    ASSERT_NE(library.moduleHandle(), nullptr);
    const int logged = log_->logCount();
    library.FT_init();
    library.FT_terminate();
    EXPECT_EQ(log_->logCount(), logged + 2);
    EXPECT_EQ(library.lookupCount(), lookups + 1); // FT_terminate's first call only
    // The count drops from 1 to 0 and the library is freed. From here on log_ must not be used,
    // and expectInert does without it.
    library.unload();
    EXPECT_EQ(p::findLoadedModule(p::kReaderLibraryName), nullptr);
    // Entries bound before the last unload and entries never bound alike: no call, no lookup.
    expectInert(library, "after the last unload");
}

// The last unload forgets the bindings with the library: one loaded afterwards (here the
// partial library, which lacks FT_getNumDevices) has each function looked up in it afresh,
// never called at an address of the library that was freed.
TEST_F(DPInterWithSimulator, ALibraryLoadedAfterTheLastUnloadIsBoundAfresh) {
    DPInter library;
    ASSERT_NO_FATAL_FAILURE(load(library));
    CallFixture before;
    // Binds one function the partial library also has and one it lacks, so both kinds of stale
    // binding would be caught after the switch.
    library.FT_init();
    library.FT_getNumDevices(&before.count);
    ASSERT_EQ(resolvedCount(library), 2);
    library.unload();
    ASSERT_EQ(resolvedCount(library), 0) << "bindings into the freed library survived";

    // Accepted this time because nothing is loaded any more.
    ASSERT_TRUE(library.setLibraryName(KYCAP_PARTIAL_SIM));
    ASSERT_TRUE(library.load(0)) << "cannot load " << KYCAP_PARTIAL_SIM;
    // The pointers in log_ belong to the library just freed, so the call count is read through the
    // partial library's own control function.
    const auto calls =
        p::symbolAs<dpsim_logCount_t>(p::findSymbol(library.moduleHandle(), "dpsim_logCount"));
    ASSERT_NE(calls, nullptr);
    const int lookups = library.lookupCount();
    const int logged = calls();
    EXPECT_EQ(library.FT_init(), 0u);
    EXPECT_EQ(calls(), logged + 1) << "FT_init reached the library loaded now";
    CallFixture after;
    EXPECT_EQ(library.FT_getNumDevices(&after.count), r::kStatusFunctionMissing);
    EXPECT_TRUE(after.untouched());
    // One lookup for FT_init, which is found, and one for FT_getNumDevices, which is not; a failed
    // lookup counts like any other.
    EXPECT_EQ(library.lookupCount(), lookups + 2);
    library.unload();
    // The remembered absence of FT_getNumDevices is forgotten along with the binding of FT_init,
    // so a library loaded later is asked for both again.
    EXPECT_EQ(resolvedCount(library), 0);
}

TEST_F(DPInterWithSimulator, RenamingWhileLoadedLeavesTheLoadedLibraryInUse) {
    DPInter library;
    ASSERT_NO_FATAL_FAILURE(load(library));
    const p::Module handle = library.moduleHandle();
    // Refused outright rather than kept for the next load: the stored name stays the simulator's,
    // as the check of libraryName shows.
    EXPECT_FALSE(library.setLibraryName(KYCAP_PARTIAL_SIM));
    EXPECT_EQ(library.moduleHandle(), handle);
    EXPECT_STREQ(library.libraryName(), simulatorFile().c_str());
    const int logged = log_->logCount();
    CallFixture fixture;
    library.FT_getNumDevices(&fixture.count); // the full simulator has it; the partial does not
    EXPECT_EQ(log_->logCount(), logged + 1);
    library.unload();
}

TEST_F(DPInterWithSimulator, DestroyingALoadedObjectFreesTheLibrary) {
    kycap::PDLL* library = new DPInter;
    ASSERT_NO_FATAL_FAILURE(load(*static_cast<DPInter*>(library)));
    static_cast<DPInter*>(library)->FT_init();
    // Without this proof that the library was loaded, the null result after the delete would say
    // nothing.
    ASSERT_NE(p::findLoadedModule(p::kReaderLibraryName), nullptr);
    delete library; // through the base: the destructor is virtual
    EXPECT_EQ(p::findLoadedModule(p::kReaderLibraryName), nullptr);
}

// The entries come from KYCAP_READER_FUNCTIONS; the binding order is fixed, whatever the list.
TEST(DPInter, EntriesAreInTheFixedBindingOrder) {
    // Spelled out by hand instead of generated from the list, so that reordering
    // KYCAP_READER_FUNCTIONS makes the test fail.
    const char* const expected[] = {"FT_init",
                                    "FT_terminate",
                                    "FT_getNumDevices",
                                    "FT_createContext",
                                    "FT_disconnectDevice",
                                    "FT_closeContext",
                                    "FT_stopMonitoringDevice",
                                    "FT_getDeviceList",
                                    "FT_startMonitoringDevice",
                                    "FT_getConnectedDeviceInfo",
                                    "FT_connectDevice",
                                    "FT_setupUIlink",
                                    "FT_acquireImage"};
    // Fatal, because the loop indexes expected up to kEntryCount and a longer enumeration would
    // read past its end.
    ASSERT_EQ(DPInter::kEntryCount, static_cast<int>(std::size(expected)));
    for (int e = 0; e < DPInter::kEntryCount; ++e)
        EXPECT_STREQ(DPInter::kEntryNames[e], expected[e]) << "entry " << e;
    EXPECT_EQ(DPInter::kFT_init, 0);
    EXPECT_EQ(DPInter::kFT_acquireImage, DPInter::kEntryCount - 1);
}

TEST(DPInter, StartsWithEveryEntryUnresolved) {
    const DPInter library;
    EXPECT_EQ(resolvedCount(library), 0);
    EXPECT_EQ(library.lookupCount(), 0);
}

TEST(DPInter, BeforeAnyLoadNothingIsCalledOrLookedUp) {
    DPInter library;
    expectInert(library, "never loaded");
    ASSERT_TRUE(library.setLibraryName("kycap-missing-library"));
    // On an object with no load outstanding, false means the library could not be loaded. The
    // object must then behave just as it did before the attempt.
    EXPECT_FALSE(library.load(0));
    expectInert(library, "after a failed load");
}

// Needs no KYCAP_SIM, as the partial library's name is compiled in, and so does not use the
// simulator fixture.
TEST(DPInterPartialLibrary, AMissingFunctionIsLookedUpOnceAndWritesNothing) {
    DPInter library;
    ASSERT_TRUE(library.setLibraryName(KYCAP_PARTIAL_SIM));
    ASSERT_TRUE(library.load(0)) << "cannot load " << KYCAP_PARTIAL_SIM;
    const auto calls =
        p::symbolAs<dpsim_logCount_t>(p::findSymbol(library.moduleHandle(), "dpsim_logCount"));
    ASSERT_NE(calls, nullptr);

    CallFixture fixture;
    std::uint8_t buffer[16] = {};
    // The first round does the lookup and the other two must reuse its negative result, so the
    // lookup count stays at 1 throughout.
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE("call " + std::to_string(round + 1));
        // Never 0: a caller would take the missing call for one that succeeded.
        EXPECT_EQ(library.FT_acquireImage(kContext, 2, sizeof buffer, buffer, &fixture.acquired,
                                          &fixture.spare),
                  kycap::reader::kStatusFunctionMissing);
        EXPECT_EQ(fixture.acquired, kSentinel);
        EXPECT_EQ(fixture.spare, kSentinel);
        EXPECT_TRUE(library.isResolved(DPInter::kFT_acquireImage)); // resolved, to nothing
        EXPECT_EQ(library.lookupCount(), 1);
    }
    // The functions the library has are still bound and called.
    const int before = calls();
    EXPECT_EQ(library.FT_init(), 0u);
    EXPECT_EQ(library.FT_terminate(), 0u);
    EXPECT_EQ(calls(), before + 2);
    // One failed lookup from the rounds above plus one each for FT_init and FT_terminate: 1 + 2 =
    // 3.
    EXPECT_EQ(library.lookupCount(), 3);
    library.unload();
}

} // namespace
