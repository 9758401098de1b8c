// Reading a recording block by block, from a file or from bytes in memory, holding one block
// at a time: what replay, listing and the simulator's replay keep in memory is what they keep
// of the records, not the file. decode (recording.h) is this reader run to the end.
#ifndef KYCAP_RECORDING_STREAM_H
#define KYCAP_RECORDING_STREAM_H

#include <cstdint>
#include <string>
#include <vector>

#include "recording/recording.h"

namespace kycap::recording {

// Where the file's bytes come from, read in order once.
class ByteSource {
  public:
    virtual ~ByteSource() = default;
    // Up to `size` bytes into `to`; fewer only at the end of the bytes.
    virtual std::size_t read(std::uint8_t* to, std::size_t size) = 0;
    // How many bytes are left, reading them (to tell how many follow the end block).
    virtual std::uint64_t countRest() = 0;
};

class MemorySource : public ByteSource {
  public:
    MemorySource(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    std::size_t read(std::uint8_t* to, std::size_t size) override;
    std::uint64_t countRest() override;

  private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t pos_ = 0;
};

class FileSource : public ByteSource {
  public:
    FileSource() = default;
    ~FileSource() override;
    FileSource(const FileSource&) = delete;
    FileSource& operator=(const FileSource&) = delete;
    // `path` in UTF-8. False with the system's reason when it cannot be opened for reading.
    // (One implementation per system: file_source_posix.cpp, file_source_win32.cpp.)
    bool open(const std::string& path, std::string& error);
    std::size_t read(std::uint8_t* to, std::size_t size) override;
    std::uint64_t countRest() override;

  private:
    void close();
    std::intptr_t file_ = -1; // the system's handle
};

class RecordingReader {
  public:
    explicit RecordingReader(ByteSource& source) : source_(source) {}

    // The prologue and the header block. False with "at byte N: ..." for a file that is no
    // recording of this version; a file cut within its header reads as cut short, with none.
    bool start(Header& header, std::string& error);
    enum class Step { Record, End, Failed };
    // The next record; End once the end block (checked against the count, with nothing after
    // it) or the cut has been reached; Failed with the reason. Never reads past the source.
    Step next(Record& record, std::string& error);

    bool cutShort() const { return cutShort_; }
    std::uint64_t cutAtByte() const { return cutAt_; }
    std::uint64_t recordsRead() const { return records_; }

  private:
    Step cut();
    // One block: the header block into `header` when it is given (and only then), else a
    // record or the end.
    Step readBlock(Record& record, Header* header, std::string& error);
    ByteSource& source_;
    std::vector<std::uint8_t> block_; // the block being read: the one buffer a reader keeps
    std::uint64_t pos_ = 0;           // offset of the next block
    std::uint64_t records_ = 0;
    std::uint64_t lastCallUs_ = 0; // time of the last call record read
    bool ended_ = false;
    bool cutShort_ = false;
    std::uint64_t cutAt_ = 0;
};

} // namespace kycap::recording

#endif
