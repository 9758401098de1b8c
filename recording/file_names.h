// The names recordings get: one default name, and the series a taken name continues in. kycap
// record and the recorder inside an application follow the same rule, so that neither ever
// overwrites a recording.
#ifndef KYCAP_RECORDING_FILE_NAMES_H
#define KYCAP_RECORDING_FILE_NAMES_H

#include <string>

namespace kycap::recording {

// What a recording is called in a folder that is given in place of a file name.
constexpr const char* kRecordingFileName = "recording.kycaprec";

// The series' number-th name (from 1): "a/session.kycaprec", "a/session-2.kycaprec", ... The
// number goes before the last extension of the file's name; a name without one, or whose only
// dot begins it (".kycaprec"), gets it at its end. '/' and '\\' both end a folder's name.
std::string seriesName(const std::string& path, int number);

} // namespace kycap::recording

#endif
