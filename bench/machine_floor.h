// The part of a frame's latency that belongs to the machine, not to the capture engine.
#ifndef KYCAP_BENCH_MACHINE_FLOOR_H
#define KYCAP_BENCH_MACHINE_FLOOR_H

namespace kycap::bench {

// Times the hops a frame makes through a reader library with no plugin in them, frames back to
// back and 100 ms apart: a thread woken by an event (one wake); a request to a device thread,
// which sets the event, as the simulated reader's signal does (both wakes); and each of those
// with the woken thread correcting a frame. Prints each and, against engineBackToBackMs (the
// engine's own back-to-back median), how much the machine adds at the cadence by itself.
void printMachineFloor(double engineBackToBackMs, bool quick);

} // namespace kycap::bench

#endif
