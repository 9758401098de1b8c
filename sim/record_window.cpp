#include "sim/record_window.h"

namespace dpsim {

using kycap::recording::ByteSource;
using kycap::recording::FileSource;
using kycap::recording::MemorySource;
using kycap::recording::RecordingReader;

bool RecordWindow::check(ByteSource& source, std::string& error) {
    RecordingReader reader(source);
    kycap::recording::Header header;
    if (!reader.start(header, error))
        return false;
    for (;;) {
        Record r;
        const RecordingReader::Step step = reader.next(r, error);
        if (step != RecordingReader::Step::Record)
            return step == RecordingReader::Step::End;
    }
}

bool RecordWindow::openBytes(const std::uint8_t* data, std::size_t size, std::string& error) {
    close();
    MemorySource whole(data, size);
    if (!check(whole, error))
        return false;
    bytes_.assign(data, data + size);
    source_ = std::make_unique<MemorySource>(bytes_.data(), bytes_.size());
    return begin(error);
}

bool RecordWindow::openFile(const std::string& path, std::string& error) {
    close();
    {
        FileSource whole;
        if (!whole.open(path, error)) {
            error = "cannot read " + path + ": " + error;
            return false;
        }
        if (!check(whole, error))
            return false;
    }
    auto file = std::make_unique<FileSource>();
    if (!file->open(path, error)) {
        error = "cannot read " + path + ": " + error;
        return false;
    }
    source_ = std::move(file);
    return begin(error);
}

bool RecordWindow::begin(std::string& error) {
    reader_ = std::make_unique<RecordingReader>(*source_);
    kycap::recording::Header header;
    return reader_->start(header, error);
}

void RecordWindow::close() {
    reader_.reset();
    source_.reset();
    std::vector<std::uint8_t>().swap(bytes_);
    held_.clear();
    first_ = 0;
    ended_ = false;
    problem_.clear();
}

bool RecordWindow::has(std::size_t index) {
    while (index >= end() && !ended_ && reader_) {
        if (held_.size() >= kMostRecords) {
            problem_ = "record " + std::to_string(end() + 1) + " is more than " +
                       std::to_string(kMostRecords) + " records past record " +
                       std::to_string(first_ + 1) + ", which a replay still needs";
            return false;
        }
        Record r;
        std::string error;
        const RecordingReader::Step step = reader_->next(r, error);
        if (step == RecordingReader::Step::Record) {
            held_.push_back(std::move(r));
            continue;
        }
        ended_ = true;
        if (step == RecordingReader::Step::Failed)
            problem_ = "the recording changed since it was checked: " + error;
    }
    return index >= first_ && index < end();
}

void RecordWindow::dropBefore(std::size_t index) {
    while (first_ < index && !held_.empty()) {
        held_.pop_front();
        ++first_;
    }
}

} // namespace dpsim
