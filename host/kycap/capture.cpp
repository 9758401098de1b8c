// kycap capture: initialise the plugin, wait for the reader, capture, save, finalise.
#include <algorithm>
#include <memory>

#include "geometry/frame_geometry.h"
#include "host/common/codes.h"
#include "host/common/error.h"
#include "host/common/files.h"
#include "host/common/host.h"
#include "host/common/png.h"
#include "host/common/reader.h"
#include "host/common/session.h"
#include "host/common/timeline.h"
#include "host/kycap/command.h"
#include "host/kycap/commands.h"
#include "host/kycap/image_files.h"
#include "host/kycap/options.h"
#include "host/kycap/sim_finger.h"
#include "host/quality/verdict.h"
#include "kycap_version.h"
#include "os/os.h"
#include "platform/platform.h"

namespace kycap::tool {

namespace {

// How often the main thread looks at Ctrl-C and the time-out while no event comes.
constexpr std::uint32_t kPollMs = 100;
// How often it asks a source whether it is done: well within the time the plugin takes to
// correct and deliver an image, so that capture stops before the plugin's next wait.
constexpr std::uint32_t kSourcePollMs = 5;

// What the plugin promises to deliver.
constexpr std::int32_t kImageWidth = geometry::kCorrectedWidth;
constexpr std::int32_t kImageHeight = geometry::kCorrectedHeight;
constexpr std::int32_t kImageDpi = geometry::kCorrectedDpi;

// The folder the images go to, checked before the plugin is touched: created if missing,
// tried for writing, and numbered on from the images it already holds, so that a second
// capture never overwrites the first nor leaves old and new images mixed under one series.
struct OutputFolder {
    std::vector<std::string> created; // removed again (if still empty) when the capture fails
    // Stays 1 for a folder without numbered images, and when no images are saved, as
    // prepareOutputFolder is then not called.
    int firstNumber = 1;
};

// Throws when the folder cannot be used. It runs before runCapture's try block, so the clean-up
// there does not cover it and it has to remove the folders it made itself.
OutputFolder prepareOutputFolder(const CaptureOptions& options, std::ostream& out) {
    OutputFolder folder;
    folder.created = makeFolder(options.outDir);
    // An empty answer means the folder can be written; otherwise it holds the problem, which goes
    // into the message.
    const std::string problem = os::probeFolderWritable(options.outDir);
    if (!problem.empty()) {
        removeEmptyFolders(folder.created);
        fail("cannot write into the folder " + options.outDir + ": " +
             failureReason(joinPath(options.outDir, "image-001.png"), problem));
    }
    // The highest number decides, not the count of files: with images 1, 2 and 7 present the next
    // one is 8, and the gap is left alone.
    int highest = 0;
    for (const std::string& name : fileNames(options.outDir))
        highest = std::max(highest, fileNumber(name));
    if (highest > 0) {
        // The last number needed is highest + frames. With 7 as the highest and 5 frames the
        // images take 8 to 12, so 12 must not exceed kMaxImageNumber. Checking here refuses the
        // capture before the reader is touched, not halfway through.
        if (highest > kMaxImageNumber - options.frames)
            fail(options.outDir + " already holds images numbered up to " +
                 std::to_string(highest) + "; choose another folder with --out");
        folder.firstNumber = highest + 1;
        out << options.outDir << " already holds images up to number " << highest
            << "; the new ones are numbered from " << folder.firstNumber << '\n';
    }
    return folder;
}

// Said when other programs took numbers this capture was going to use.
std::string takenNote(const SavedImage& file) {
    // The usual case: the file got the number this capture asked for, so the timeline shows the
    // bare path.
    if (file.skipped == 0)
        return "";
    // For number 7 with skipped 2 this reads " (number 7: the 2 before it were taken meanwhile by
    // another program)".
    return " (number " + std::to_string(file.number) + ": " +
           (file.skipped == 1 ? std::string("the one before it was")
                              : "the " + std::to_string(file.skipped) + " before it were") +
           " taken meanwhile by another program)";
}

// Gives only the start of the message; run() appends how far the capture came, as in "stopped with
// Ctrl-C after 2 of 5 images".
std::string stopMessage(os::StopReason reason) {
    switch (reason) {
    case os::StopReason::Interrupt:
        return "stopped with Ctrl-C";
    case os::StopReason::Terminate:
        return "stopped by a termination request (SIGTERM)";
    case os::StopReason::Hangup:
        return "stopped: the terminal was closed (SIGHUP)";
    case os::StopReason::ConsoleClosed:
        return "stopped: the console window was closed";
    case os::StopReason::Logoff:
        return "stopped: the user is logging off";
    case os::StopReason::Shutdown:
        return "stopped: the system is shutting down";
    // Listed instead of a default label, so that a compiler can warn when a new StopReason has no
    // case here.
    case os::StopReason::None:
        break;
    }
    return "stopped";
}

// kycap's handlers over one plugin session: the timeline, the images on disk, the simulated
// finger, the limits. Every way out, error and Ctrl-C included, ends the session cleanly.
class CaptureRun : private SessionEvents {
  public:
    CaptureRun(const CaptureOptions& options, const CaptureHooks& hooks, int firstNumber,
               KyCaptureBase* plugin, const ReaderSetup& reader, SimulatedFinger* finger,
               std::ostream& out)
        : options_(options), hooks_(hooks), nextNumber_(firstNumber),
          lastNumber_(firstNumber + options.frames - 1), reader_(reader), finger_(finger),
          out_(out), timeline_(out, platform::tickCount(), options.quiet), session_(plugin, *this) {
    }

    // Ends the session when run() leaves by an exception. The call has to be in the destructor's
    // body: there the object is still a CaptureRun, so captureStopped() and finalized() still
    // reach these overrides and the timeline. An exception leaving a destructor would end the
    // program, hence the catch.
    ~CaptureRun() {
        try {
            session_.finish(); // while the handlers are whole
        } catch (...) {
            // Already on an error path; that error is the one to report.
        }
    }

    void run() {
        const std::uint32_t start = platform::tickCount();
        const CaptureResult result = session_.initialize();
        if (result != Ok)
            explainInitializeFailure(result);
        timeline_.line(start, "initialize", "Ok, looking for a reader", true);
        waitStart_ = start;
        while (saved_ < options_.frames) {
            if (hooks_.seconds > 0 &&
                platform::tickCount() - start >= static_cast<std::uint32_t>(hooks_.seconds) * 1000u)
                break;
            // A source with nothing more to give (a replay past its last image) stops the
            // capture at once, however far behind the saving is; what came is still saved.
            if (hooks_.sourceDone && !sourceDone_ && hooks_.sourceDone()) {
                sourceDone_ = true;
                session_.stopCapture();
            }
            if (hooks_.watch) {
                const std::string trouble = hooks_.watch();
                if (!trouble.empty()) {
                    timeline_.line(platform::tickCount(), "stopped", trouble, true);
                    fail(trouble);
                }
            }
            const os::StopReason stop = os::stopRequested();
            if (stop != os::StopReason::None)
                throw ToolError(stop == os::StopReason::Interrupt ? kExitInterrupted
                                                                  : kExitTerminated,
                                stopMessage(stop) + " after " + std::to_string(saved_) + " of " +
                                    std::to_string(options_.frames) + " images");
            if (session_.deliverNext(hooks_.sourceDone && !sourceDone_ ? kSourcePollMs : kPollMs))
                continue;
            if (sourceDone_)
                break; // everything the source gave is handled
            checkTimeout();
        }
        finish();
        if (hooks_.saveImages)
            out_ << saved_ << (saved_ == 1 ? " image" : " images") << " saved in "
                 << options_.outDir << belowNote() << '\n';
    }

  private:
    // Tells apart a reader library that does not load at all and one that loads for kycap but not
    // for the plugin, by trying to load it here too. That is done only for the system's reader;
    // other failures get the plain result name.
    [[noreturn]] void explainInitializeFailure(CaptureResult result) {
        if (result == LibraryLoadFailed && reader_.choice == ReaderChoice::System) {
            const ReaderProbe probe = probeReaderLibrary();
            fail("the plugin could not load the reader library " + reader_.libraryName + " (" +
                 (probe.loads
                      ? "it loads for kycap, from " + probe.detail + ", but not for the plugin"
                      : probe.detail) +
                 "); install the reader maker's runtime, or try --reader sim");
        }
        fail("initialize answered " + resultName(result));
    }

    void plugged(const PluginEvent& event) override {
        timeline_.line(event.tick, "plugged", event.sensor, true);
        if (sourceDone_)
            return;
        const CaptureResult result = session_.startCapture();
        if (result != Ok)
            fail("startCapture(\"" + session_.sensor() + "\") answered " + resultName(result) +
                 " right after the reader was plugged");
        waitStart_ = platform::tickCount();
        keptWaitStart_ = waitStart_;
        timeline_.line(
            waitStart_, "startCapture",
            "Ok, " + std::string(finger_ ? "placing the finger" : "waiting for a finger"), true);
        if (finger_)
            placeFinger();
    }

    // Gives the reader the full time-out to come back, counted from the moment it went.
    void unplugged(const PluginEvent& event) override {
        timeline_.line(event.tick, "unplugged", event.sensor + ", waiting for the reader", true);
        waitStart_ = event.tick;
    }

    void status(const PluginEvent& event) override {
        timeline_.line(event.tick, eventName(event.code), event.sensor);
    }

    // Any finger event restarts the time-out, even when no image follows it.
    void finger(const PluginEvent& event) override {
        timeline_.line(event.tick, eventName(event.code), event.sensor);
        waitStart_ = event.tick;
        // Places the next simulated finger only after image() has lifted the last one; a FingerUp
        // from before the image must not do it. With 5 frames, the FingerUp after image 4 places
        // finger 5, and the one after image 5 places none.
        if (event.code == FingerUp && finger_ && fingerLifted_ && saved_ < options_.frames)
            placeFinger();
    }

    void image(const PluginEvent& event) override {
        if (event.width != kImageWidth || event.height != kImageHeight || event.xDpi != kImageDpi ||
            event.yDpi != kImageDpi || event.pixels.empty())
            fail("the plugin delivered an image of " + imageShape(event) +
                 (event.pixels.empty() ? " without pixels" : "") + "; expected 355 x 390, 500 dpi");
        waitStart_ = event.tick;
        const quality::Verdict verdict = quality::judgeImage(event.pixels.data());
        if (verdict.quality < options_.minQuality) {
            ++below_;
            lastBelow_ = verdict;
            timeline_.line(event.tick, "not kept",
                           imageShape(event) + "  quality " + std::to_string(verdict.quality) +
                               " below " + std::to_string(options_.minQuality) +
                               "; hints: " + verdict.hints(),
                           true);
            liftFinger();
            return;
        }
        keptWaitStart_ = event.tick;
        std::string path = "(in the recording)";
        SavedImage file;
        if (hooks_.saveImages) {
            const std::vector<std::uint8_t> rawPng =
                finger_
                    ? encodeGreyPng(finger_->frame().data(), finger_->width(), finger_->height(), 0)
                    : std::vector<std::uint8_t>();
            file = saveNumberedImage(
                options_.outDir, nextNumber_, lastNumber_,
                encodeGreyPng(event.pixels.data(), event.width, event.height, event.xDpi),
                finger_ ? &rawPng : nullptr);
            nextNumber_ = file.number + 1;
            path = file.imagePath + takenNote(file);
        }
        ++saved_; // counted once it is on disk
        timeline_.line(event.tick,
                       "image " + std::to_string(saved_) + "/" + std::to_string(options_.frames),
                       imageShape(event) + "  " + path + "  " + quality::verdictText(verdict));
        if (finger_)
            timeline_.line(event.tick, "raw frame",
                           std::to_string(finger_->width()) + " x " +
                               std::to_string(finger_->height()) + "  " + file.rawPath);
        liftFinger();
        timeline_.progress(event.tick, saved_, options_.frames);
    }

    // The finger kycap placed itself comes up after each image, kept or not.
    void liftFinger() {
        if (!finger_)
            return;
        finger_->lift();
        fingerLifted_ = true;
    }

    std::string belowNote() const {
        if (below_ == 0)
            return "";
        return "; " + std::to_string(below_) + (below_ == 1 ? " image" : " images") +
               " below quality " + std::to_string(options_.minQuality) + " not kept";
    }

    void captureStopped(std::uint32_t tick, CaptureResult result) override {
        timeline_.line(tick, "stopCapture", resultName(result), true);
    }

    // Only writes a line: such an image is neither saved nor counted, and the time-out is not
    // restarted.
    void lateEvent(const PluginEvent& event) override {
        if (event.kind == PluginEvent::Kind::Image)
            timeline_.line(event.tick, "image",
                           imageShape(event) + (saved_ >= options_.frames
                                                    ? ", after the last one wanted"
                                                    : ", while the capture was stopping"));
        else
            timeline_.line(event.tick, eventName(event.code), event.sensor);
    }

    void finalized(std::uint32_t tick, CaptureResult result) override {
        timeline_.line(tick, "finalize", resultName(result), true);
    }

    // The number passed is that of the image expected next: 1 at the start, 3 once two are saved.
    // If the reader is plugged in again before an image came, the same number is placed again.
    void placeFinger() {
        finger_->place(saved_ + 1);
        fingerLifted_ = false;
    }

    void checkTimeout() {
        const std::uint32_t now = platform::tickCount();
        const std::uint32_t limit = static_cast<std::uint32_t>(options_.timeoutSeconds) * 1000u;
        const std::string seconds = std::to_string(options_.timeoutSeconds) + " s";
        // Images that keep coming below --min-quality are no image for the time-out either,
        // or a finger that never does better would keep kycap waiting for ever.
        if (below_ > 0 && session_.capturing() && now - keptWaitStart_ >= limit)
            throw ToolError(kExitTimedOut, "no image reached quality " +
                                               std::to_string(options_.minQuality) + " within " +
                                               seconds + " after " + afterWhat() + "; " +
                                               std::to_string(below_) + " below it, the last " +
                                               quality::verdictText(lastBelow_));
        if (now - waitStart_ < limit)
            return;
        if (!session_.capturing())
            throw ToolError(kExitTimedOut, "no reader found within " + seconds + " (using " +
                                               reader_.description +
                                               "); is the reader plugged in? see 'kycap info'");
        throw ToolError(kExitTimedOut, "no image within " + seconds + " after " + afterWhat() +
                                           "; was a finger placed on the reader?");
    }

    std::string afterWhat() const {
        return saved_ ? "image " + std::to_string(saved_) : std::string("capture started");
    }

    // Ends the session, once, and fails when it did not end well.
    void finish() {
        // Without an initialised session there is no finalize result to judge.
        if (!session_.initialised())
            return;
        const CaptureResult finalized = session_.finish();
        // Read after the session has ended, so events lost during the shutdown count as well. It
        // is tested first because a gap in the events matters even when finalize answered Ok.
        if (session_.dropped() > 0)
            fail(std::to_string(session_.dropped()) + " events were lost: kycap ran out of memory");
        if (finalized != Ok)
            fail("finalize answered " + resultName(finalized));
    }

    const CaptureOptions& options_;
    const CaptureHooks& hooks_;
    int nextNumber_; // the image file number to try next
    const int lastNumber_;
    const ReaderSetup& reader_;
    SimulatedFinger* finger_;
    std::ostream& out_;
    Timeline timeline_;
    PluginSession session_;
    bool fingerLifted_ = false;
    bool sourceDone_ = false;
    int saved_ = 0;
    int below_ = 0; // images under --min-quality, listed on the timeline and not saved
    quality::Verdict lastBelow_;
    std::uint32_t keptWaitStart_ = 0; // capture started, or the last image kept
    // The tick the time-out counts from; moved on by plugging, unplugging, finger events and
    // images, but not by status events.
    std::uint32_t waitStart_ = 0;
};

CaptureOptions parseCapture(const std::vector<std::string>& args, ReaderChoice reader) {
    CaptureOptions options;
    options.reader = reader;
    OptionWalker walker(args, "capture");
    while (walker.next()) {
        const std::string& name = walker.name();
        if (name == "--frames") {
            options.frames = parseCount(name, walker.value(), 1, 100000);
        } else if (name == "--out") {
            options.outDir = walker.value();
            if (options.outDir.empty())
                usageError("--out needs a folder name");
        } else if (name == "--timeout") {
            options.timeoutSeconds = parseCount(name, walker.value(), 1, 86400);
        } else if (name == "--reader") {
            options.reader = parseReader(walker.value());
        } else if (name == "--save-raw") {
            walker.noValue();
            options.saveRaw = true;
        } else if (name == "--quiet") {
            walker.noValue();
            options.quiet = true;
        } else if (name == kMinQualityOption) {
            options.minQuality = parseCount(name, walker.value(), 0, 100);
        } else {
            walker.unknown();
        }
    }
    if (options.saveRaw && options.reader != ReaderChoice::Simulated)
        usageError("--save-raw works with the simulated reader only (--reader sim): the plugin "
                   "hands the host corrected images, never raw frames");
    return options;
}

} // namespace

int runCapture(const CaptureOptions& options, const std::string& toolFolder, std::ostream& out) {
    return runCapture(options, CaptureHooks{}, toolFolder, out);
}

int runCapture(const CaptureOptions& options, const CaptureHooks& hooks,
               const std::string& toolFolder, std::ostream& out) {
    // kycap record saves no image: the recording is where they go.
    const OutputFolder folder =
        hooks.saveImages ? prepareOutputFolder(options, out) : OutputFolder{};
    try {
        ReaderSetup reader = prepareReader(options.reader, toolFolder, !options.saveRaw);
        if (!hooks.readerDescription.empty())
            reader.description = hooks.readerDescription;
        std::unique_ptr<SimulatedFinger> finger;
        if (options.saveRaw)
            finger = std::make_unique<SimulatedFinger>(reader.simulator, reader.simulatorPath);
        const PluginModules modules = loadPlugin(toolFolder);
        out << "kycap " << KYCAP_VERSION_STRING << ": plugin " << modules.plugin->getName() << " ("
            << modules.pluginPath << ")\n"
            << "reader library: " << reader.description << '\n';
        os::installStopHandler();
        CaptureRun run(options, hooks, folder.firstNumber, modules.plugin, reader, finger.get(),
                       out);
        run.run();
    } catch (...) {
        // A folder this capture made and put no image into goes again.
        removeEmptyFolders(folder.created);
        throw;
    }
    return kExitOk;
}

extern const CommandEntry kCaptureCommand = commandEntry<CaptureOptions, parseCapture, runCapture>(
    "capture", "  capture   find the reader, capture images and save them as PNG files\n",
    "usage: kycap capture [--frames N] [--out DIR] [--timeout S] [--reader system|sim]\n"
    "                     [--quiet] [--save-raw] [--min-quality Q]\n"
    "\n"
    "Initialises the plugin, waits for the reader, captures N images and saves each as\n"
    "DIR/image-NNN.png (355 x 390, 8-bit grey, 500 dpi), printing a timeline of events.\n"
    "The folder is created if missing and checked for writing before the reader is\n"
    "touched. Numbering goes on from the image-NNN.png and raw-NNN.png files the folder\n"
    "already holds, and each name is claimed as its file is written, so that no image is\n"
    "overwritten, not even by other captures into the folder at the same time. A capture\n"
    "that fails before its first image removes the folders it created.\n"
    "\n"
    "  --frames N           images to capture (default 5)\n"
    "  --out DIR            folder for the images (default out)\n"
    "  --timeout S          seconds to wait for the reader, and for each next image\n"
    "                       (default 30)\n"
    "  --reader system|sim  system (the default on Windows): the reader library\n"
    "                       installed on this machine, for a real reader;\n"
    "                       sim (the default elsewhere): the simulated reader in the\n"
    "                       simulator folder beside kycap\n"
    "  --quiet              progress lines instead of every event\n"
    "  --save-raw           with --reader sim: kycap places the simulated finger itself\n"
    "                       and also saves each raw frame (raw-NNN.png, 384 x 289)\n"
    "  --min-quality Q      keep only images whose quality figure (0 to 100) reaches Q;\n"
    "                       the timeline lists the others and why, and capture goes on\n"
    "                       until N images are kept (or none reaches Q within S)\n"
    "\n"
    "Each image's line gives its quality figure and hints (see 'kycap help quality').\n"
    "Ctrl-C, or a termination request, stops the capture cleanly; the images saved so\n"
    "far stay. A second Ctrl-C ends kycap at once, without finalising the plugin.\n");

} // namespace kycap::tool
