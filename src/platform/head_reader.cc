#include "platform/head_reader.h"

#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <system_error>

#include "platform/host_error.h"

namespace kivra::platform {

namespace {

// The files a thread takes at a time: few enough that the threads end a
// batch together, enough that they seldom meet on the counter.
constexpr std::size_t kTaken = 8;

// The thread count beyond which more threads only wait on each other in
// the kernel: every open and close takes the process's table of open files.
constexpr unsigned kMostThreads = 4;

// How long a thread waits awake: longer than the scan takes over a batch
// of letters between two reads, short beside a run.
constexpr auto kAwake = std::chrono::milliseconds(2);

// Reads up to `size` bytes, fewer only at the end of the file; `*failed` is
// the error of a read that failed.
std::size_t ReadUpTo(FileSystem& fs, File file, char* data, std::size_t size,
                     int* failed) {
  std::size_t done = 0;
  HostError e;
  while (done < size) {
    std::optional<std::size_t> n = fs.Read(file, data + done, size - done, &e);
    if (!n && e.code == EINTR) continue;
    if (!n) *failed = e.code ? e.code : EIO;
    if (!n || *n == 0) break;
    done += *n;
  }
  return done;
}

}  // namespace

Head ReadHeadAt(FileSystem& fs, Dir dir, const std::string& name, char* data,
                std::size_t size) {
  Head head;
  HostError e;
  // A letter costs an open, a read and a close, as for any program that
  // reads the start of a file: the search has seen a regular file, and
  // only a read that comes up short (or fails on a directory put in its
  // place) asks again.
  std::optional<File> file;
  while (!(file = fs.Open(dir, name, {false, false, false}, &e)) &&
         e.code == EINTR) {
  }
  if (!file) {
    head.refusal = e.code == ELOOP || e.code == ENXIO ? Refusal::kNotRegular
                                                      : Refusal::kFailed;
    head.error.code = e.code ? e.code : EIO;
    return head;
  }
  int failed = 0;
  std::size_t done = ReadUpTo(fs, *file, data, size, &failed);
  if (failed == EISDIR) {
    head.refusal = Refusal::kNotRegular;
    head.error.code = EISDIR;
  } else if (failed) {
    head.error.code = failed;
  } else {
    head.size = done;
    std::optional<Stat> st;
    if (done < size &&
        (!(st = fs.StatOf(*file, nullptr)) || st->kind != Kind::kRegular)) {
      head.refusal = Refusal::kNotRegular;
      head.error.code = kNotRegularFile;
    }
  }
  fs.Close(*file, nullptr);
  return head;
}

unsigned HeadReader::DefaultThreads() {
  return std::clamp(std::thread::hardware_concurrency(), 1u, kMostThreads);
}

HeadReader::HeadReader(unsigned threads) : threads_(threads) {}

HeadReader::~HeadReader() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  start_.notify_all();
  for (std::thread& t : helpers_) t.join();
}

void HeadReader::ReadAll(FileSystem& fs, Dir dir, const FoundFile* names,
                         std::size_t count, char* data, std::size_t size,
                         Head* heads) {
  // Whatever the heads held goes here, in the calling thread.
  std::fill(heads, heads + count, Head{});
  Batch batch{fs, dir, names, count, data, size, heads};
  if (count >= kSharedFrom && !started_) StartHelpers();
  if (count < kSharedFrom || helpers_.empty()) {
    next_ = 0;
    Work(batch);
  } else {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      batch_ = &batch;
      next_ = 0;
      busy_ = static_cast<unsigned>(helpers_.size());
      ++round_;
    }
    start_.notify_all();
    Work(batch);
    Await(done_, [this] { return busy_ == 0; });
    batch_ = nullptr;
  }
  for (std::size_t i = 0; i < count; ++i) {
    Head& h = heads[i];
    if (h.refusal != Refusal::kNone || !h.size) {
      h.error.text = ErrorText(h.error.code);
    }
  }
}

template <typename Ready>
void HeadReader::Await(std::condition_variable& wake, Ready ready) {
  auto until = std::chrono::steady_clock::now() + kAwake;
  while (!ready()) {
    if (std::chrono::steady_clock::now() >= until) {
      std::unique_lock<std::mutex> lock(mutex_);
      wake.wait(lock, ready);
      return;
    }
    std::this_thread::yield();
  }
}

void HeadReader::StartHelpers() {
  started_ = true;
  if (threads_ == kAsTheMachineAllows) threads_ = DefaultThreads();
  // A helper starts with every signal blocked, as it inherits the mask
  // of the thread that makes it: a break or a hang-up goes to the calling
  // thread, whose blocking calls it must interrupt.
  sigset_t all, old;
  ::sigfillset(&all);
  ::pthread_sigmask(SIG_SETMASK, &all, &old);
  for (unsigned i = 1; i < threads_; ++i) {
    try {
      helpers_.emplace_back([this] { Helper(); });
    } catch (const std::system_error&) {
      break;  // the threads there are share the batches
    }
  }
  ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

void HeadReader::Helper() {
  unsigned long seen = 0;
  for (;;) {
    Await(start_, [&] { return stop_ || round_ != seen; });
    if (stop_) return;
    seen = round_;
    Work(*batch_);
    // Told under the lock, so that the calling thread, which looks at the
    // count under it before it sleeps, cannot miss it.
    if (--busy_ == 0) {
      std::lock_guard<std::mutex> lock(mutex_);
      done_.notify_one();
    }
  }
}

void HeadReader::Work(const Batch& batch) {
  for (;;) {
    std::size_t first = next_.fetch_add(kTaken);
    if (first >= batch.count) return;
    std::size_t end = std::min(first + kTaken, batch.count);
    for (std::size_t i = first; i < end; ++i) {
      batch.heads[i] = ReadHeadAt(batch.fs, batch.dir, batch.names[i].name,
                                  batch.data + i * batch.size, batch.size);
    }
  }
}

}  // namespace kivra::platform
