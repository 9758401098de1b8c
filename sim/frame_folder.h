// Frames replayed from files: every *.png and *.raw in one folder, in name order. A PNG is
// 384 pixels wide and 290 or 289 high, in grey (colour is turned to grey); a raw file holds
// exactly those rows of bytes (111360 or 110976 bytes). A 290-row file carries the sensor's
// leading row as its first row, as the family's sensor delivers it; a 289-row file is the
// frame alone.
#ifndef DPSIM_FRAME_FOLDER_H
#define DPSIM_FRAME_FOLDER_H

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace dpsim {

constexpr int kSensorRowsWithLead = 290;

class FrameFolder {
  public:
    // Lists the folder's frame files; empty or null: none. Answers how many there are.
    std::size_t open(const char* folder);
    std::size_t count() const;
    // Reads file `index` modulo the count into frame (kSensorBytes) and, when it has one, its
    // leading row into lead (kSensorWidth). Answers 0 when the file has no leading row, 1
    // when it has, and -1 when there are no files or this one is not a frame (the caller then
    // generates one).
    int read(std::uint64_t index, std::uint8_t* frame, std::uint8_t* lead) const;

  private:
    mutable std::mutex mutex_; // orders open with read
    std::vector<std::string> files_;
};

// Decodes a frame file's bytes: PNG or raw by content and size. Answers the rows decoded
// (290 or 289) into rows (room for 290 x 384 bytes), or 0 when it is not a frame.
int decodeFrameFile(const std::vector<std::uint8_t>& bytes, std::uint8_t* rows);

} // namespace dpsim

#endif
