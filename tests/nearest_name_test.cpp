// The name suggested for a typo in the tools' usage errors, and the options read from a help.
#include <gtest/gtest.h>

#include "host/common/nearest_name.h"

namespace {

using kycap::tool::didYouMean;
using kycap::tool::nearestName;
using kycap::tool::optionsNamedIn;

TEST(NearestName, SuggestsASlipAndNothingForAnotherWord) {
    const std::vector<std::string> commands = {"capture", "info", "record", "replay",
                                               "correct", "help", "version"};
    const std::vector<std::string> options = {"--frames", "--out",   "--timeout",
                                              "--reader", "--quiet", "--save-raw"};
    const struct {
        const char* typed;
        const std::vector<std::string>& names;
        const char* meant;
    } cases[] = {
        {"captur", commands, "capture"},  // a letter left out
        {"cpature", commands, "capture"}, // two swapped
        {"recrod", commands, "record"},   //
        {"replya", commands, "replay"},   // not record, one swap further
        {"versoin", commands, "version"}, //
        {"--frams", options, "--frames"}, //
        {"--fames", options, "--frames"}, //
        {"--time-out", options, "--timeout"},
        {"--save_raw", options, "--save-raw"},
        {"--outt", options, "--out"},
        {"frobnicate", commands, ""}, // another word
        {"--fast", options, ""},      // --out is 3 edits away
        {"hep", commands, "help"},    //
        {"x", commands, ""},          // too short to be a slip of anything
        {"info", commands, "info"},   // itself (the caller asks only for unknown names)
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        EXPECT_EQ(nearestName(c.typed, c.names), c.meant);
        const std::string suggestion = didYouMean(c.typed, c.names);
        EXPECT_EQ(suggestion, *c.meant ? "; did you mean '" + std::string(c.meant) + "'?" : "");
    }
}

TEST(NearestName, ReadsTheLongOptionsAHelpNamesOnceEach) {
    const std::string help = "usage: kycap capture [--frames N] [--out DIR] [--reader system|sim]\n"
                             "\n"
                             "Stops at N (see --frames), a--b is no option, nor is -- alone.\n"
                             "  --frames N   images\n"
                             "  --save-raw   with --reader sim\n";
    EXPECT_EQ(optionsNamedIn(help),
              (std::vector<std::string>{"--frames", "--out", "--reader", "--save-raw"}));
    EXPECT_TRUE(optionsNamedIn("no options here").empty());
}

} // namespace
