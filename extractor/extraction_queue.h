// The entries of one extraction command handed to worker threads, each with
// its own archive handle on the same block, while the window's thread reads
// the directory, makes the folders and reports every entry in archive order.
// The workers take the largest waiting entry first, so that no worker is
// left idle at the end while another writes the last large file. With no
// worker the entries are extracted in the caller's thread, one at a time,
// as a question may be asked between two of them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "archive/zip_archive.h"
#include "common/failure_reason.h"
#include "platform/threads.h"

struct ExtractionJob {
  // Set by the caller before submit.
  std::int32_t index = 0;
  std::string name;
  std::string path;
  TUnzipOptions options;
  // Where the entry's bytes end in the block, for their release.
  std::int64_t dataEnd = -1;
  // What it writes, for the workers to take the largest first.
  std::uint32_t size = 0;
  // A message to show in its turn, with no extraction (String 6 or 7);
  // -1 for none.
  int text = -1;
  // What came of it.
  ZipResult result = resultOk;
  failure::Reason why = failure::Reason::none;
  bool kept = false;

 private:
  friend class ExtractionQueue;
  bool extract = false;
  bool taken = false;
  bool done = false;
  // Equal for two targets that may be one file (targetOf).
  std::uint32_t target = 0;
};

class ExtractionQueue {
 public:
  // What the caller's thread is told.
  class Client {
   public:
    // Each finished job, oldest first.
    virtual void finished(ExtractionJob& job) = 0;
    // Now and then while it waits for the workers.
    virtual void waiting() = 0;

   protected:
    ~Client() = default;
  };

  // `workers` threads (none: each job is extracted when submitted, with
  // `handle`).
  ExtractionQueue(TZipArchive* handle, const void* block, std::uint32_t size, unsigned workers, Client& client);
  // Waits for every job and reports it.
  ~ExtractionQueue();
  ExtractionQueue(const ExtractionQueue&) = delete;
  ExtractionQueue& operator=(const ExtractionQueue&) = delete;

  // The job to fill next, cleared; older ones are reported to make room.
  ExtractionJob& next();
  // Hands over the job next() gave: extracted (by a worker, or at once),
  // or, with `extract` false, only reported in its turn.
  void submit(bool extract);
  // Waits until every job submitted is finished and reported: before the
  // tree changes other than by the jobs' own files.
  void drain();
  bool parallel() const { return workerCount_ > 0; }

 private:
  static void work(void* queue);
  void run();
  // Under the lock: the largest job no worker has taken; null for none.
  ExtractionJob* pick();
  // Reports what is finished at the head; with `wait`, until `until` jobs
  // are reported.
  void reportUpTo(std::uint32_t until);

  TZipArchive* handle_;
  const void* block_;
  std::uint32_t size_;
  Client& client_;
  std::unique_ptr<ExtractionJob[]> ring_;
  std::uint32_t ringSize_ = 1;
  std::unique_ptr<platform::Thread[]> workers_;
  unsigned workerCount_ = 0;
  // Counts of jobs submitted, and reported; slot = count % ring size. A job
  // is an entry and an archive counts its entries in 32 bits, so do these
  // (64-bit division would bring libgcc's helpers into the x86 engine).
  std::uint32_t submitted_ = 0;
  std::uint32_t reported_ = 0;
  bool stopping_ = false;
  platform::Lock lock_;
  platform::Condition jobsGiven_;
  platform::Condition jobsDone_;
};
