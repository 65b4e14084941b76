#include "extractor/extraction_queue.h"

#include <utility>


namespace {

// Jobs in flight per worker: enough for many small files to keep every
// worker busy while the window's thread reads ahead.
constexpr unsigned jobsPerWorker = 32;
constexpr unsigned pumpMilliseconds = 50;

// Targets that may be one file on some file system (the same path up to the
// case of its letters, or spelled in another Unicode form; its separators
// are made one already) get the same number: the later entry must win, as one at a time.
// The whole path counts: trees hold many files of one name in different
// folders, which must not wait for each other.
std::uint32_t targetOf(const std::string& path) {
  std::uint32_t hash = 2166136261u;
  for (std::size_t i = path.size(); i > 0; --i) {
    unsigned char c = static_cast<unsigned char>(path[i - 1]);
    if (c >= 0x80) continue;
    if (c >= 'A' && c <= 'Z') c = static_cast<unsigned char>(c - 'A' + 'a');
    hash = (hash ^ c) * 16777619u;
  }
  return hash;
}

}  // namespace

ExtractionQueue::ExtractionQueue(TZipArchive* handle, const void* block, std::uint32_t size, unsigned workers,
                                 Client& client)
    : handle_(handle), block_(block), size_(size), client_(client) {
  if (workers > 0) ringSize_ = workers * jobsPerWorker;
  ring_.reset(new ExtractionJob[ringSize_]);
  workers_.reset(workers > 0 ? new platform::Thread[workers] : nullptr);
  if (workers > 0) prepareInflateForThreads();
  for (unsigned number = 0; number < workers; ++number) {
    // Fewer workers than asked are still workers: jobs go to those started.
    if (!workers_[number].start(work, this)) break;
    workerCount_ += 1;
  }
}

ExtractionQueue::~ExtractionQueue() {
  drain();
  lock_.acquire();
  stopping_ = true;
  jobsGiven_.wakeAll();
  lock_.release();
  for (unsigned number = 0; number < workerCount_; ++number) workers_[number].join();
}

ExtractionJob& ExtractionQueue::next() {
  if (submitted_ - reported_ == ringSize_) reportUpTo(reported_ + 1);
  ExtractionJob& job = ring_[submitted_ % ringSize_];
  job.name.clear();
  job.path.clear();
  job.options = TUnzipOptions();
  job.dataEnd = -1;
  job.text = -1;
  job.result = resultOk;
  job.why = failure::Reason::none;
  job.size = 0;
  job.kept = job.taken = job.done = false;
  return job;
}

void ExtractionQueue::submit(bool extract) {
  ExtractionJob& job = ring_[submitted_ % ringSize_];
  job.extract = extract && workerCount_ > 0;
  if (job.extract) {
    // The workers take jobs in any order: a job whose target an earlier one
    // in the ring may share waits until those are finished. Only this
    // thread writes the targets and the counts.
    job.target = targetOf(job.path);
    for (std::uint32_t at = reported_; at != submitted_; ++at) {
      const ExtractionJob& earlier = ring_[at % ringSize_];
      if (earlier.extract && earlier.target == job.target) drain();
    }
  } else if (extract) {
    job.result = unzipItemWith(handle_, job.index, job.path.c_str(), job.options, &job.why, &job.kept);
  }
  // The workers read the count and the jobs under the lock.
  lock_.acquire();
  job.done = !job.extract;
  submitted_ += 1;
  if (job.extract) jobsGiven_.wakeAll();
  lock_.release();
  reportUpTo(0);
}

void ExtractionQueue::drain() { reportUpTo(submitted_); }

void ExtractionQueue::reportUpTo(std::uint32_t until) {
  for (;;) {
    lock_.acquire();
    while (reported_ < submitted_ && !ring_[reported_ % ringSize_].done && reported_ < until) {
      jobsDone_.wait(lock_, pumpMilliseconds);
      if (ring_[reported_ % ringSize_].done) break;
      // The window goes on handling its messages while the workers work.
      lock_.release();
      client_.waiting();
      lock_.acquire();
    }
    const bool ready = reported_ < submitted_ && ring_[reported_ % ringSize_].done;
    lock_.release();
    if (!ready) return;
    // The job is the caller's again: no worker looks at a finished one.
    client_.finished(ring_[reported_ % ringSize_]);
    lock_.acquire();
    reported_ += 1;
    lock_.release();
  }
}

void ExtractionQueue::work(void* queue) { static_cast<ExtractionQueue*>(queue)->run(); }

ExtractionJob* ExtractionQueue::pick() {
  ExtractionJob* best = nullptr;
  for (std::uint32_t at = reported_; at != submitted_; ++at) {
    ExtractionJob& job = ring_[at % ringSize_];
    if (job.extract && !job.taken && (best == nullptr || job.size > best->size)) best = &job;
  }
  return best;
}

void ExtractionQueue::run() {
  ZipResult opened;
  TZipArchive* handle = openArchive(block_, size_, opened);
  lock_.acquire();
  for (;;) {
    ExtractionJob* job = pick();
    if (job == nullptr) {
      if (stopping_) break;
      jobsGiven_.wait(lock_, 1000);
      continue;
    }
    job->taken = true;
    lock_.release();
    job->result = unzipItemWith(handle, job->index, job->path.c_str(), job->options, &job->why, &job->kept);
    lock_.acquire();
    job->done = true;
    jobsDone_.wakeAll();
  }
  lock_.release();
  if (handle != nullptr) closeArchive(handle);
}
