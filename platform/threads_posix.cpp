#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <new>

#include "platform/threads.h"

namespace platform {

static_assert(sizeof(pthread_mutex_t) <= 64 && sizeof(pthread_cond_t) <= 64, "state too small");

namespace {

pthread_mutex_t* mutexOf(unsigned char* state) { return reinterpret_cast<pthread_mutex_t*>(state); }
pthread_cond_t* conditionOf(unsigned char* state) { return reinterpret_cast<pthread_cond_t*>(state); }

struct Start {
  void (*run)(void*);
  void* argument;
};

void* startThread(void* start) {
  const Start copy = *static_cast<Start*>(start);
  delete static_cast<Start*>(start);
  copy.run(copy.argument);
  return nullptr;
}

}  // namespace

unsigned processorCount() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return static_cast<unsigned>(CPU_COUNT(&set));
  const long online = sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? static_cast<unsigned>(online) : 1;
}

Lock::Lock() { pthread_mutex_init(mutexOf(state_), nullptr); }
Lock::~Lock() { pthread_mutex_destroy(mutexOf(state_)); }
void Lock::acquire() { pthread_mutex_lock(mutexOf(state_)); }
void Lock::release() { pthread_mutex_unlock(mutexOf(state_)); }

Condition::Condition() {
  // Timed waits count on the monotonic clock, which no clock change moves.
  pthread_condattr_t attributes;
  pthread_condattr_init(&attributes);
  pthread_condattr_setclock(&attributes, CLOCK_MONOTONIC);
  pthread_cond_init(conditionOf(state_), &attributes);
  pthread_condattr_destroy(&attributes);
}
Condition::~Condition() { pthread_cond_destroy(conditionOf(state_)); }

void Condition::wait(Lock& lock, unsigned milliseconds) {
  timespec until;
  clock_gettime(CLOCK_MONOTONIC, &until);
  until.tv_sec += milliseconds / 1000;
  until.tv_nsec += static_cast<long>(milliseconds % 1000) * 1000000;
  if (until.tv_nsec >= 1000000000) {
    until.tv_sec += 1;
    until.tv_nsec -= 1000000000;
  }
  pthread_cond_timedwait(conditionOf(state_), mutexOf(lock.state_), &until);
}

void Condition::wakeAll() { pthread_cond_broadcast(conditionOf(state_)); }

bool Thread::start(void (*run)(void*), void* argument) {
  join();
  Start* start = new (std::nothrow) Start{run, argument};
  if (start == nullptr) return false;
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, 256 * 1024);
  pthread_t thread;
  started_ = pthread_create(&thread, &attributes, startThread, start) == 0;
  pthread_attr_destroy(&attributes);
  if (!started_) {
    delete start;
    return false;
  }
  handle_ = static_cast<std::uintptr_t>(thread);
  return true;
}

void Thread::join() {
  if (!started_) return;
  pthread_join(static_cast<pthread_t>(handle_), nullptr);
  started_ = false;
}

}  // namespace platform
