/*
 * Reads the kycap-view command line from left to right into a ViewOptions that starts with the
 * defaults. Each option finds its value through takeValue, numbers are checked by wholeNumber, and
 * whatever cannot be used ends in usageError, so the caller gets complete options or an exception.
 * An option given twice keeps its last value. The help text is also the source for suggestions on
 * unknown options, so a new option belongs both in the parser and in that text.
 */
#include "host/view/cli.h"

#include <cerrno>
#include <cstdlib>

#include "host/common/error.h"
#include "host/common/nearest_name.h"

namespace kycap::tool {

namespace {

// Callers rely on this never returning: takeValue reads the next argument straight after its
// check.
[[noreturn]] void usageError(const std::string& message) {
    throw ToolError(kExitUsage, message + " (see kycap-view --help)");
}

int wholeNumber(const std::string& option, const std::string& text, int low, int high) {
    // strtol reports overflow through errno and does not clear it on success, so an old error
    // would otherwise reject a good number.
    errno = 0;
    char* end = nullptr;
    // For "2x" end stops at the x, which the test below refuses. The range is checked while the
    // value is still a long, before the cast could cut it.
    const long value = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || errno != 0 || value < low || value > high)
        usageError(option + " wants a whole number from " + std::to_string(low) + " to " +
                   std::to_string(high) + ", not '" + text + "'");
    return static_cast<int>(value);
}

} // namespace

ViewOptions parseViewCommandLine(const std::vector<std::string>& args) {
    ViewOptions options;
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string name = args[i];
        std::string value;
        bool inlineValue = false;
        const std::size_t equals = name.find('=');
        if (name.rfind("--", 0) == 0 && equals != std::string::npos) {
            // Only the first equals sign splits: "--save-last=a=b.png" gives the name
            // "--save-last" and the value "a=b.png".
            value = name.substr(equals + 1);
            name.resize(equals);
            inlineValue = true;
        }
        // Taking a separate value moves the loop's own index past it, so each option may call this
        // only once. The next argument is taken even if it starts with a dash.
        const auto takeValue = [&]() -> std::string {
            if (inlineValue)
                return value;
            if (i + 1 >= args.size())
                usageError(name + " needs a value");
            return args[++i];
        };
        if (name == "--reader") {
            const std::string reader = takeValue();
            if (reader == "sim")
                options.reader = ReaderChoice::Simulated;
            else if (reader == "system")
                options.reader = ReaderChoice::System;
            else
                usageError("--reader wants 'sim' or 'system', not '" + reader + "'");
        } else if (name == "--zoom") {
            options.zoom = wholeNumber(name, takeValue(), 1, 2);
        } else if (name == "--frames") {
            options.frames = wholeNumber(name, takeValue(), 1, 1000000);
        } else if (name == "--quit-after") {
            options.quitAfterSeconds = wholeNumber(name, takeValue(), 1, 86400);
        } else if (name == "--save-last") {
            options.saveLastPath = takeValue();
            // An empty path means "do not save" in ViewOptions, so "--save-last=" would otherwise
            // be ignored silently.
            if (options.saveLastPath.empty())
                usageError("--save-last needs a file name");
        } else if ((name == "--help" || name == "-h" || name == "/?") && !inlineValue) {
            // Parsing goes on, so a bad argument after --help still throws.
            options.help = true;
        } else if (name.size() > 1 && name[0] == '-') {
            usageError("unknown option '" + name + "'" +
                       didYouMean(name, optionsNamedIn(viewUsageText())));
        } else {
            // A lone "-" ends up here too, being too short for an option.
            usageError("unexpected argument '" + name + "'");
        }
    }
    return options;
}

const char* viewUsageText() {
    return "usage: kycap-view [--reader system|sim] [--zoom 1|2] [--frames N]\n"
           "                  [--save-last FILE] [--quit-after S]\n"
           "\n"
           "Shows the images the plugin delivers, live, with the reader's state and the\n"
           "plugin's events.\n"
           "\n"
           "  --reader system|sim  system (the default): the reader library installed on\n"
           "                       this computer, for a real reader; sim: the simulated\n"
           "                       reader beside kycap-view, which places a finger by itself\n"
           "  --zoom 1|2           screen pixels per image pixel, each way (default 1)\n"
           "  --frames N           stop capture after N images\n"
           "  --save-last FILE     when capture stops or the window closes, save the image\n"
           "                       on show as FILE (PNG), and what the window showed as\n"
           "                       FILE.txt\n"
           "  --quit-after S       close the window after S seconds\n"
           "  --help               this text\n"
           "\n"
           "Keys: Space starts and stops capture, Ctrl+S saves the image, Esc quits.\n"
           "\n"
           "exit codes: 0 closed, 1 failed (no window could be opened, the plugin did not\n"
           "finalise cleanly, or an image could not be saved), 2 bad command line.\n";
}

// Appends instead of replacing the extension: "shot.png" gives "shot.png.txt".
std::string viewStatePath(const std::string& saveLastPath) {
    return saveLastPath + ".txt";
}

} // namespace kycap::tool
