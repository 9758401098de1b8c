// The records of a replayed recording that the replay needs now: read from the file as the
// replay comes to them and forgotten once it has passed them, so that what a replay holds is
// a few records and frames ahead, whatever the file's length.
#ifndef DPSIM_RECORD_WINDOW_H
#define DPSIM_RECORD_WINDOW_H

#include <cstddef>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "recording/recording.h"
#include "recording/stream.h"

namespace dpsim {

class RecordWindow {
  public:
    using Record = kycap::recording::Record;
    // Most records held at once: a gap between two calls longer than this (no recorder writes
    // one: the plugin makes a call at least every wait's time-out) ends the window there.
    static constexpr std::size_t kMostRecords = 1u << 16;

    // Reads the whole file once to check it (false with the reader's reason), then begins
    // again at its first record. Bytes are copied; a file is read from again.
    bool openBytes(const std::uint8_t* data, std::size_t size, std::string& error);
    bool openFile(const std::string& path, std::string& error);
    void close();

    // Whether record `index` (from 0, in file order) is there, reading up to it; false past
    // the file's last record, or past kMostRecords ahead of the first one held.
    bool has(std::size_t index);
    // A record that `has` answered true for and that has not been dropped.
    const Record& operator[](std::size_t index) const { return held_[index - first_]; }
    std::size_t first() const { return first_; }              // the first record still held
    std::size_t end() const { return first_ + held_.size(); } // one past the last read
    // Forgets the records before `index`.
    void dropBefore(std::size_t index);
    // Why the window ends before the file's end ("" when it does not): the file changed since
    // it was checked, or a gap longer than the window.
    const std::string& problem() const { return problem_; }

  private:
    bool check(kycap::recording::ByteSource& source, std::string& error);
    bool begin(std::string& error);
    std::vector<std::uint8_t> bytes_; // a recording handed over as bytes
    std::string path_;                // or the file's path
    std::unique_ptr<kycap::recording::ByteSource> source_;
    std::unique_ptr<kycap::recording::RecordingReader> reader_;
    std::deque<Record> held_;
    std::size_t first_ = 0;
    bool ended_ = false;
    std::string problem_;
};

} // namespace dpsim

#endif
