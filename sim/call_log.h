// The ordered log of FT_ calls, bounded so that a soak run does not grow without limit.
#ifndef DPSIM_CALL_LOG_H
#define DPSIM_CALL_LOG_H

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "sim/ft_function.h"

namespace dpsim {

struct CallRecord {
    FtFunction function;
    std::uint64_t args[6]; // integers and addresses as passed, 0 past the last argument
    std::uint32_t status;  // what the call answered (0 until it has)
};

// A ring of the newest entries: once full, each new entry drops the oldest one. No lock of its
// own; its owner orders every use.
class CallLog {
  public:
    explicit CallLog(std::size_t capacity);

    // Adds an entry and answers its sequence number, which setStatus takes.
    std::uint64_t append(FtFunction function, std::initializer_list<std::uint64_t> args);
    // Records the answer of entry `sequence`; no effect once that entry has been dropped.
    void setStatus(std::uint64_t sequence, std::uint32_t status);

    std::size_t size() const { return static_cast<std::size_t>(next_ - first_); }
    // Entry `index` counted from the oldest one kept; null past the end.
    const CallRecord* at(std::size_t index) const;
    // Entries dropped since the last clear.
    std::uint64_t dropped() const { return first_ - base_; }
    void clear();

  private:
    std::size_t position(std::uint64_t sequence) const {
        return static_cast<std::size_t>((sequence - base_) % capacity_);
    }

    std::size_t capacity_;
    std::vector<CallRecord> ring_; // grows to capacity_, then entries are overwritten
    std::uint64_t base_ = 0;       // sequence number at the last clear: ring_[0] holds it
    std::uint64_t first_ = 0;      // sequence number of the oldest entry kept
    std::uint64_t next_ = 0;       // sequence number of the next entry
};

} // namespace dpsim

#endif
