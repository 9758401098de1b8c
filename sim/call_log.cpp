#include "sim/call_log.h"

namespace dpsim {

CallLog::CallLog(std::size_t capacity) : capacity_(capacity > 0 ? capacity : 1) {
    // Reserved now, so that logging a call never allocates: tests fail allocations on
    // purpose, and the plugin's calls must not be the ones that trip.
    ring_.reserve(capacity_);
}

std::uint64_t CallLog::append(FtFunction function, std::initializer_list<std::uint64_t> args) {
    CallRecord record{function, {}, 0};
    std::size_t k = 0;
    for (std::uint64_t arg : args) {
        if (k < 6)
            record.args[k++] = arg;
    }
    if (size() == capacity_)
        ++first_;
    if (ring_.size() < capacity_)
        ring_.push_back(record);
    else
        ring_[position(next_)] = record;
    return next_++;
}

void CallLog::setStatus(std::uint64_t sequence, std::uint32_t status) {
    if (sequence >= first_ && sequence < next_)
        ring_[position(sequence)].status = status;
}

const CallRecord* CallLog::at(std::size_t index) const {
    if (index >= size())
        return nullptr;
    return &ring_[position(first_ + index)];
}

void CallLog::clear() {
    ring_.clear(); // keeps the reserved storage
    base_ = next_;
    first_ = next_;
}

} // namespace dpsim
