#ifndef KYCAP_RUNNABLE_H
#define KYCAP_RUNNABLE_H

namespace kycap {

// Anything a WorkerThread can run. run's answer becomes the thread's exit value.
class Runnable {
  public:
    virtual ~Runnable() {}
    virtual int run() = 0;
};

} // namespace kycap

#endif
