#include <windows.h>

#include <cstdlib>

#include "platform/threads.h"

namespace platform {

namespace {

struct Start {
  void (*run)(void*);
  void* argument;
};

DWORD WINAPI startThread(void* start) {
  const Start copy = *static_cast<Start*>(start);
  std::free(start);
  copy.run(copy.argument);
  return 0;
}

SRWLOCK* lockOf(unsigned char* state) { return reinterpret_cast<SRWLOCK*>(state); }
CONDITION_VARIABLE* conditionOf(unsigned char* state) { return reinterpret_cast<CONDITION_VARIABLE*>(state); }

}  // namespace

unsigned processorCount() {
  DWORD_PTR process = 0, system = 0;
  unsigned count = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system)) {
    for (; process != 0; process &= process - 1) ++count;
  }
  return count > 0 ? count : 1;
}

Lock::Lock() { InitializeSRWLock(lockOf(state_)); }
Lock::~Lock() = default;
void Lock::acquire() { AcquireSRWLockExclusive(lockOf(state_)); }
void Lock::release() { ReleaseSRWLockExclusive(lockOf(state_)); }

Condition::Condition() { InitializeConditionVariable(conditionOf(state_)); }
Condition::~Condition() = default;

void Condition::wait(Lock& lock, unsigned milliseconds) {
  SleepConditionVariableSRW(conditionOf(state_), lockOf(lock.state_), milliseconds, 0);
}

void Condition::wakeAll() { WakeAllConditionVariable(conditionOf(state_)); }

bool Thread::start(void (*run)(void*), void* argument) {
  join();
  // malloc, as the rest of the engine allocates: the heap functions would
  // each cost it an import.
  Start* start = static_cast<Start*>(std::malloc(sizeof(Start)));
  if (start == nullptr) return false;
  *start = {run, argument};
  // The workers' deepest frame holds a 64 KB transfer buffer.
  const HANDLE thread = CreateThread(nullptr, 256 * 1024, startThread, start, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  if (thread == nullptr) {
    std::free(start);
    return false;
  }
  handle_ = reinterpret_cast<std::uintptr_t>(thread);
  started_ = true;
  return true;
}

void Thread::join() {
  if (!started_) return;
  WaitForSingleObject(reinterpret_cast<HANDLE>(handle_), INFINITE);
  CloseHandle(reinterpret_cast<HANDLE>(handle_));
  started_ = false;
}

}  // namespace platform
