// The plugin session that both tools drive the plugin with: whatever the tool's handlers do,
// the plugin it opened is finalised.
#include <gtest/gtest.h>

#include <stdexcept>

#include "host/common/session.h"

namespace tool = kycap::tool;

namespace {

// A plugin that is always plugged and records which operations the session called.
class CountingPlugin : public KyCaptureBase {
  public:
    // The test makes a new plugin for each case, so these counts start at zero every time and
    // never carry over from one case to the next.
    int stops = 0;
    int finalizes = 0;

#if KYCAP_MSVC_SLOT0
    // Present only in builds where the interface's first slot is a deleting destructor. It answers
    // the object without freeing it, because the plugin is a local variable of the test.
    void* KYCAP_THISCALL scalarDeletingDestructor(unsigned int) override {
        return this;
    }
#endif
    // Answers Ok without using either callback, so no plugin event reaches the handlers from here.
    // What the handlers hear comes from the session itself.
    CaptureResult KYCAP_THISCALL startCapture(const char*, StatusCallback, ImageCallback,
                                              uintptr_t) override {
        return Ok;
    }
    CaptureResult KYCAP_THISCALL stopCapture(const char*) override {
        ++stops;
        return Ok;
    }
    CaptureResult KYCAP_THISCALL initialize(StatusCallback) override {
        return Ok;
    }
    CaptureResult KYCAP_THISCALL finalize() override {
        ++finalizes;
        return Ok;
    }
    const char* KYCAP_THISCALL getName() override {
        return "counting";
    }
    CaptureResult KYCAP_THISCALL getSensorInfo(const char*, const char**) override {
        return NotSupported;
    }
// The reserved operations differ in their number of arguments alone, one macro for each number.
// Because of override, an entry whose signature differs from the interface's does not compile.
#define KYCAP_RESERVED1(n)                                                                         \
    CaptureResult KYCAP_THISCALL reservedOp##n(uintptr_t) override {                               \
        return NotSupported;                                                                       \
    }
#define KYCAP_RESERVED2(n)                                                                         \
    CaptureResult KYCAP_THISCALL reservedOp##n(uintptr_t, uintptr_t) override {                    \
        return NotSupported;                                                                       \
    }
#define KYCAP_RESERVED3(n)                                                                         \
    CaptureResult KYCAP_THISCALL reservedOp##n(uintptr_t, uintptr_t, uintptr_t) override {         \
        return NotSupported;                                                                       \
    }
    KYCAP_RESERVED1(7)
    KYCAP_RESERVED2(8)
    KYCAP_RESERVED2(9)
    KYCAP_RESERVED2(10)
    KYCAP_RESERVED2(11)
    KYCAP_RESERVED2(12)
    KYCAP_RESERVED2(13)
    KYCAP_RESERVED2(14)
    KYCAP_RESERVED2(15)
    KYCAP_RESERVED2(16)
    KYCAP_RESERVED2(17)
    KYCAP_RESERVED2(18)
    KYCAP_RESERVED2(19)
    KYCAP_RESERVED3(20)
    KYCAP_RESERVED3(21)
#undef KYCAP_RESERVED1
#undef KYCAP_RESERVED2
#undef KYCAP_RESERVED3
};

enum class Throws { Nowhere, CaptureStopped, Finalized };

class ThrowingHandlers : public tool::SessionEvents {
  public:
    explicit ThrowingHandlers(Throws where) : where_(where) {}
    void plugged(const tool::PluginEvent&) override {}
    void unplugged(const tool::PluginEvent&) override {}
    void status(const tool::PluginEvent&) override {}
    void finger(const tool::PluginEvent&) override {}
    void image(const tool::PluginEvent&) override {}
    // Throws in the middle of finish, with the plugin still to be finalised, so it shows whether
    // the session goes on to finalize before the exception leaves.
    void captureStopped(std::uint32_t, CaptureResult) override {
        if (where_ == Throws::CaptureStopped)
            throw std::runtime_error("captureStopped");
    }
    void lateEvent(const tool::PluginEvent&) override {}
    void finalized(std::uint32_t, CaptureResult) override {
        if (where_ == Throws::Finalized)
            throw std::runtime_error("finalized");
    }

  private:
    Throws where_;
};

} // namespace

// Each case runs initialize, perhaps startCapture, then finish twice, and reads the plugin's
// counts at the end. For CaptureStopped with a capture running, the first finish throws, the
// second answers Ok, and the plugin has seen one stop and one finalize.
TEST(PluginSession, FinishFinalizesOnceWhateverTheHandlersThrow) {
    const struct {
        Throws where;
        bool capturing;
    } cases[] = {{Throws::Nowhere, true},
                 {Throws::Nowhere, false},
                 {Throws::CaptureStopped, true},
                 {Throws::Finalized, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.where));
        CountingPlugin plugin;
        ThrowingHandlers handlers(c.where);
        {
            // Declared after the plugin and the handlers and in a block of its own, so the session
            // is destroyed while both still exist and before the counts are read.
            tool::PluginSession session(&plugin, handlers);
            ASSERT_EQ(session.initialize(), Ok);
            if (c.capturing) {
                ASSERT_EQ(session.startCapture(), Ok);
            }
            if (c.where == Throws::Nowhere) {
                EXPECT_EQ(session.finish(), Ok);
            } else {
                // The handler's exception must reach the caller of finish and not be swallowed,
                // even though the plugin is finalised all the same.
                EXPECT_THROW(session.finish(), std::runtime_error);
            }
            EXPECT_FALSE(session.initialised());
            EXPECT_EQ(session.finish(), Ok); // once: a second finish has nothing to do
        }
        // Read after the session's destructor has run, so a destructor that stopped or finalised a
        // second time would show here as a count too high.
        EXPECT_EQ(plugin.stops, c.capturing ? 1 : 0);
        EXPECT_EQ(plugin.finalizes, 1);
    }
}
