// kycap-view's portable parts: its command line, what its status line and event list say,
// and its run of the real plugin with the simulated reader, driven the way the window drives
// it (callbacks wake the window's thread, which pumps). The window itself is tested on the
// screen, by kycap_view/screen_test.sh.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "host/common/error.h"
#include "host/common/reader.h"
#include "host/view/cli.h"
#include "host/view/model.h"
#include "host/view/session.h"
#include "os/os.h"
#include "platform/platform.h"
#include "sim/dpsim.h"

namespace tool = kycap::tool;
using tool::ReaderChoice;
using tool::ReaderState;

namespace {

TEST(KycapViewCommandLine, AcceptsItsOptionsAndRejectsTheRestInOneLine) {
    const tool::ViewOptions none = tool::parseViewCommandLine({});
    EXPECT_EQ(none.reader, ReaderChoice::System);
    EXPECT_EQ(none.zoom, 1);
    EXPECT_EQ(none.frames, 0);
    EXPECT_EQ(none.quitAfterSeconds, 0);
    EXPECT_EQ(none.saveLastPath, "");

    const tool::ViewOptions all = tool::parseViewCommandLine(
        {"--reader", "sim", "--zoom=2", "--frames", "3", "--save-last", "a.png", "--quit-after=9"});
    EXPECT_EQ(all.reader, ReaderChoice::Simulated);
    EXPECT_EQ(all.zoom, 2);
    EXPECT_EQ(all.frames, 3);
    EXPECT_EQ(all.saveLastPath, "a.png");
    EXPECT_EQ(all.quitAfterSeconds, 9);
    EXPECT_EQ(tool::viewStatePath(all.saveLastPath), "a.png.txt");
    EXPECT_TRUE(tool::parseViewCommandLine({"--help"}).help);

    const struct {
        std::vector<std::string> args;
        const char* says;
    } bad[] = {
        {{"--reader", "usb"}, "--reader wants 'sim' or 'system', not 'usb'"},
        {{"--zoom", "3"}, "--zoom wants a whole number from 1 to 2, not '3'"},
        {{"--frames", "0"}, "--frames wants a whole number from 1"},
        {{"--quit-after", "soon"}, "--quit-after wants a whole number"},
        {{"--save-last"}, "--save-last needs a value"},
        {{"--save-last="}, "--save-last needs a file name"},
        {{"--fast"}, "unknown option '--fast' (see kycap-view --help)"},
        {{"--zom", "2"}, "unknown option '--zom'; did you mean '--zoom'? (see kycap-view --help)"},
        {{"capture"}, "unexpected argument 'capture'"},
    };
    for (const auto& c : bad) {
        try {
            tool::parseViewCommandLine(c.args);
            ADD_FAILURE() << "accepted " << c.args[0];
        } catch (const tool::ToolError& error) {
            EXPECT_EQ(error.exitCode(), tool::kExitUsage);
            EXPECT_NE(std::string(error.what()).find(c.says), std::string::npos) << error.what();
            EXPECT_EQ(std::string(error.what()).find('\n'), std::string::npos) << error.what();
        }
    }
}

tool::GreyImage smallImage() {
    tool::GreyImage image;
    image.width = 2;
    image.height = 1;
    image.pixels = {0, 255};
    return image;
}

TEST(KycapViewModel, StatusLineSaysStateFingerCountRateAndAge) {
    tool::ViewModel model(1000);
    EXPECT_EQ(model.statusLine(1000), "not started  |  finger up  |  0 images  |  0.0 fps  |  "
                                      "no image yet");
    model.setReader(ReaderState::Capturing, 2000);
    model.setFinger(true);
    // Five images a second for three seconds: the rate is over the time capture has run.
    for (std::uint32_t t = 2200; t <= 5000; t += 200)
        model.addImage(t, smallImage(), 500);
    EXPECT_EQ(model.images(), 15);
    EXPECT_EQ(model.statusLine(5000), "capturing  |  finger down  |  15 images  |  5.0 fps  |  "
                                      "last image 0.0 s ago");
    // No image for the next four seconds: only the last second of images still counts.
    EXPECT_EQ(model.statusLine(9000), "capturing  |  finger down  |  15 images  |  1.0 fps  |  "
                                      "last image 4.0 s ago");
    EXPECT_DOUBLE_EQ(model.framesPerSecond(10001), 0.0);
    model.setReader(ReaderState::Connected, 10100);
    EXPECT_DOUBLE_EQ(model.framesPerSecond(10100), 0.0);
    model.setReader(ReaderState::Capturing, 20000); // a new capture starts its rate afresh
    model.addImage(20500, smallImage(), 500);
    EXPECT_DOUBLE_EQ(model.framesPerSecond(21000), 1.0);
    EXPECT_EQ(model.latest().pixels, smallImage().pixels);

    for (auto [state, text] : {std::pair{ReaderState::Looking, "looking for a reader"},
                               std::pair{ReaderState::Connected, "connected"},
                               std::pair{ReaderState::Unplugged, "unplugged"}})
        EXPECT_STREQ(tool::readerStateText(state), text);
}

// The latest image's figure and hints end the status line; an image of another size than the
// plugin's has none, and takes the last one's away.
TEST(KycapViewModel, StatusLineEndsWithTheLatestImagesFigureAndHints) {
    tool::ViewModel model(0);
    model.setReader(ReaderState::Capturing, 0);
    tool::GreyImage blank;
    blank.width = 355;
    blank.height = 390;
    blank.pixels.assign(355 * 390, 255);
    model.addImage(100, blank, 500);
    EXPECT_EQ(model.latestQuality(), "quality 0; hints: no finger");
    const std::string line = model.statusLine(200);
    EXPECT_EQ(line.substr(line.size() - 32), "  |  quality 0; hints: no finger") << line;
    model.addImage(300, smallImage(), 500);
    EXPECT_EQ(model.latestQuality(), "");
    EXPECT_EQ(model.statusLine(400).find("quality"), std::string::npos);
}

TEST(KycapViewModel, EventLinesAreTheTimelinesWordsStampedFromTheStart) {
    tool::ViewModel model(4000000000u); // the tick count wraps during the run
    model.note(4000000000u, "initialize", "Ok, looking for a reader");
    model.note(4000000000u + 300000000u, "finger down", "DPFP");
    const std::vector<std::string> lines = model.takeNewLines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "       0.000 s  initialize      Ok, looking for a reader");
    EXPECT_EQ(lines[1], "  300000.000 s  finger down     DPFP");
    EXPECT_TRUE(model.takeNewLines().empty());
    // An event handled after a later one (queued while stopCapture ran) keeps the time of
    // the line before it, so that the list never runs backwards.
    model.note(4000000000u + 299999000u, "image", "355 x 390, 500 dpi");
    EXPECT_EQ(model.takeNewLines()[0].rfind("  300000.000 s  image", 0), 0u);
}

// The window's side of the session: the wake function only signals (from the plugin's
// worker thread), and this thread pumps, as the window's does on its message.
class Window {
  public:
    static void wake(void* context) {
        auto* self = static_cast<Window*>(context);
        std::lock_guard<std::mutex> lock(self->mutex_);
        self->woken_ = true;
        if (std::this_thread::get_id() != self->thread_)
            self->fromOtherThread_ = true;
        self->ready_.notify_one();
    }
    // Pumps until done() holds, waiting for wakes; false after 30 s without it.
    template <typename Done> bool pumpUntil(tool::ViewSession& session, Done done) {
        const std::uint32_t start = kycap::platform::tickCount();
        while (!done()) {
            if (kycap::platform::tickCount() - start > 30000)
                return false;
            std::unique_lock<std::mutex> lock(mutex_);
            ready_.wait_for(lock, std::chrono::milliseconds(100), [this] { return woken_; });
            woken_ = false;
            lock.unlock();
            session.pump();
        }
        return true;
    }
    bool wokenFromOtherThread() {
        std::lock_guard<std::mutex> lock(mutex_);
        return fromOtherThread_;
    }

  private:
    std::mutex mutex_;
    std::condition_variable ready_;
    bool woken_ = false;
    bool fromOtherThread_ = false;
    const std::thread::id thread_ = std::this_thread::get_id();
};

std::string allLines(tool::ViewModel& model, std::string& kept) {
    for (const std::string& line : model.takeNewLines())
        kept += line + "\n";
    return kept;
}

TEST(KycapViewSession, AReaderLibraryThatWillNotLoadIsASentenceSayingWhatToDo) {
    tool::ViewOptions options;
    options.reader = ReaderChoice::System; // none is installed where the tests run, and
    // the simulated one is not loaded yet (the next test loads it for good)
    tool::ViewSession session(options, kycap::os::executableFolder());
    Window window;
    session.open(Window::wake, &window);
    const std::string sentence = session.model().message();
    EXPECT_NE(sentence.find("The plugin could not load the reader library"), std::string::npos)
        << sentence;
    EXPECT_NE(sentence.find("Install the reader maker's 32-bit runtime"), std::string::npos);
    EXPECT_NE(sentence.find("--reader sim"), std::string::npos);
    EXPECT_EQ(session.model().reader(), ReaderState::NotStarted);
    const std::vector<std::string> lines = session.model().takeNewLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("initialize      LibraryLoadFailed (-1)"), std::string::npos);
    session.start(); // nothing to start: no call reaches the plugin
    EXPECT_TRUE(session.close());
}

TEST(KycapViewSession, ShowsTheSimulatedReadersImagesAndStopsAtTheFrameLimit) {
    tool::ViewOptions options;
    options.reader = ReaderChoice::Simulated;
    options.frames = 2;
    const std::string folder = kycap::os::executableFolder();
    tool::ViewSession session(options, folder);
    Window window;
    session.open(Window::wake, &window);
    ASSERT_EQ(session.model().message(), "");
    // The simulated reader may have been loaded (and its cycle set) before: switch it on.
    const auto setAutoCycle =
        kycap::platform::symbolAs<dpsim_setAutoCycle_t>(kycap::platform::findSymbol(
            kycap::platform::findLoadedModule(tool::simulatorPath(folder).c_str()),
            "dpsim_setAutoCycle"));
    ASSERT_NE(setAutoCycle, nullptr);
    kycap::platform::callForeign(setAutoCycle, 100u);

    std::string lines;
    ASSERT_TRUE(window.pumpUntil(session, [&] { return session.takeFrameLimitReached(); }))
        << allLines(session.model(), lines);
    EXPECT_EQ(session.model().images(), 2);
    EXPECT_EQ(session.model().reader(), ReaderState::Connected);
    EXPECT_FALSE(session.model().fingerDown()) << "no finger up comes once capture stopped";
    EXPECT_FALSE(session.wantsCapture());
    EXPECT_EQ(session.model().latest().width, 355);
    EXPECT_EQ(session.model().latest().height, 390);
    EXPECT_EQ(session.model().latestDpi(), 500);
    EXPECT_TRUE(window.wokenFromOtherThread());

    // Start again: two more images, then close while capturing.
    session.start();
    EXPECT_EQ(session.model().reader(), ReaderState::Capturing);
    ASSERT_TRUE(window.pumpUntil(session, [&] { return session.model().images() >= 3; }))
        << allLines(session.model(), lines);
    EXPECT_TRUE(session.close());
    EXPECT_EQ(session.model().reader(), ReaderState::Closed);
    kycap::platform::callForeign(setAutoCycle, 0u);

    const std::string text = allLines(session.model(), lines);
    for (const char* step :
         {"initialize      Ok, looking for a reader", "plugged         DPFP",
          "startCapture    Ok, waiting for a finger", "finger down     DPFP",
          "image 1         355 x 390, 500 dpi", "image 2         355 x 390, 500 dpi",
          "stopCapture     Ok", "image 3", "finalize        Ok"})
        EXPECT_NE(text.find(step), std::string::npos) << step << " missing from\n" << text;
    EXPECT_LT(text.find("image 2 "), text.find("stopCapture"));
    EXPECT_LT(text.find("stopCapture"), text.find("image 3"));
    EXPECT_TRUE(session.close()); // once only
}

TEST(KycapViewSession, AnUnpluggedReaderIsShownAndCaptureResumesWhenItIsBack) {
    tool::ViewOptions options;
    options.reader = ReaderChoice::Simulated;
    const std::string folder = kycap::os::executableFolder();
    tool::ViewSession session(options, folder);
    Window window;
    session.open(Window::wake, &window);
    ASSERT_EQ(session.model().message(), "");
    const kycap::platform::Module simulator =
        kycap::platform::findLoadedModule(tool::simulatorPath(folder).c_str());
    const auto control = [&](const char* name) {
        return kycap::platform::findSymbol(simulator, name);
    };
    const auto setPlugged =
        kycap::platform::symbolAs<dpsim_setPlugged_t>(control("dpsim_setPlugged"));
    const auto placeFinger =
        kycap::platform::symbolAs<dpsim_placeFinger_t>(control("dpsim_placeFinger"));
    ASSERT_NE(setPlugged, nullptr);
    ASSERT_NE(placeFinger, nullptr);

    std::string lines;
    const auto reader = [&] { return session.model().reader(); };
    ASSERT_TRUE(window.pumpUntil(session, [&] { return reader() == ReaderState::Capturing; }))
        << allLines(session.model(), lines);
    kycap::platform::callForeign(setPlugged, 0);
    ASSERT_TRUE(window.pumpUntil(session, [&] { return reader() == ReaderState::Unplugged; }))
        << allLines(session.model(), lines);
    EXPECT_EQ(session.model().statusLine(kycap::platform::tickCount()).rfind("unplugged  |", 0),
              0u);
    kycap::platform::callForeign(setPlugged, 1);
    // Back: capture starts again by itself, and the next finger is an image.
    ASSERT_TRUE(window.pumpUntil(session, [&] { return reader() == ReaderState::Capturing; }))
        << allLines(session.model(), lines);
    ASSERT_TRUE(window.pumpUntil(session, [&] {
        if (session.model().images() == 0)
            kycap::platform::callForeign(placeFinger, nullptr);
        return session.model().images() > 0;
    })) << allLines(session.model(), lines);
    EXPECT_TRUE(session.close());
    const std::string text = allLines(session.model(), lines);
    EXPECT_NE(text.find("unplugged       DPFP, waiting for the reader"), std::string::npos) << text;
    EXPECT_LT(text.find("unplugged"), text.rfind("startCapture    Ok"));
}

} // namespace
