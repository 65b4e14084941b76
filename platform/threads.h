// Worker threads and what they wait on: Win32 threads, slim reader/writer
// locks and condition variables on Windows, their POSIX counterparts
// elsewhere. The engine is built without C++ threads (engine_flavour.cmake).
#pragma once

#include <cstdint>

namespace platform {

// The processors this process may run on; at least 1.
unsigned processorCount();

class Lock {
 public:
  Lock();
  ~Lock();
  Lock(const Lock&) = delete;
  Lock& operator=(const Lock&) = delete;
  void acquire();
  void release();

 private:
  friend class Condition;
  alignas(8) unsigned char state_[64];
};

class Condition {
 public:
  Condition();
  ~Condition();
  Condition(const Condition&) = delete;
  Condition& operator=(const Condition&) = delete;
  // Releases the lock while waiting, holds it again on return; may return
  // early, and returns at the latest after `milliseconds`.
  void wait(Lock& lock, unsigned milliseconds);
  void wakeAll();

 private:
  alignas(8) unsigned char state_[64];
};

class Thread {
 public:
  Thread() = default;
  ~Thread() { join(); }
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;
  // Runs run(argument) in a new thread with a small stack; false when none
  // could be started.
  bool start(void (*run)(void*), void* argument);
  // Waits for the thread to end; nothing when none was started.
  void join();

 private:
  std::uintptr_t handle_ = 0;
  bool started_ = false;
};

}  // namespace platform
