// The heads of many files of one directory, read side by side by a few
// threads.
#ifndef KIVRA_PLATFORM_HEAD_READER_H_
#define KIVRA_PLATFORM_HEAD_READER_H_

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/file_system.h"
#include "platform/host_types.h"

namespace kivra::platform {

/// Reads up to `size` bytes from the start of the file `name` of the open
/// directory `dir`, through an open for reading only that follows no link
/// and waits on no FIFO; a file that proves not to be a regular file (a
/// short read, or a read that fails on a directory) is kNotRegular. The
/// error's text is left empty (host_error.h's ErrorText gives the words); it
/// keeps nothing, so that it may run in any thread where `fs` may.
Head ReadHeadAt(FileSystem& fs, Dir dir, const std::string& name, char* data,
                std::size_t size);

/// Reads the heads of a batch of files, each as ReadHeadAt does. A batch of
/// kSharedFrom files or more is shared out between the calling thread and
/// a few helper threads, started for the first such batch and kept until
/// the reader goes; they take no signal, so that a break still reaches the
/// calling thread. A smaller batch, or any batch of a reader of one
/// thread, is read by the calling thread alone.
class HeadReader {
 public:
  static constexpr std::size_t kSharedFrom = 64;
  /// As many threads as DefaultThreads gives, asked for the first shared
  /// batch: a run that has none does not ask the system.
  static constexpr unsigned kAsTheMachineAllows = 0;

  /// `threads` reading a shared batch, the calling thread among them; more
  /// than one only over a file system whose calls may run in any thread.
  explicit HeadReader(unsigned threads);
  ~HeadReader();
  HeadReader(const HeadReader&) = delete;
  HeadReader& operator=(const HeadReader&) = delete;

  /// Reads the file `names[i]` of the directory `dir` into `heads[i]` and
  /// the `size` bytes at `data + i * size`, for each i below `count`, and
  /// returns when all are read, their error texts given.
  void ReadAll(FileSystem& fs, Dir dir, const FoundFile* names,
               std::size_t count, char* data, std::size_t size, Head* heads);

  /// A few, and no more than the machine has processors.
  static unsigned DefaultThreads();

 private:
  struct Batch {
    FileSystem& fs;
    Dir dir;
    const FoundFile* names;
    std::size_t count;
    char* data;
    std::size_t size;
    Head* heads;
  };
  void StartHelpers();
  void Helper();
  void Work(const Batch& batch);
  /// Waits until `ready` holds: a short while awake, as the next batch or
  /// the end of this one is seldom far off and a thread put to sleep takes
  /// long to wake, then asleep on `wake`.
  template <typename Ready>
  void Await(std::condition_variable& wake, Ready ready);

  unsigned threads_;
  bool started_ = false;
  std::vector<std::thread> helpers_;
  std::mutex mutex_;
  std::condition_variable start_, done_;
  const Batch* batch_ = nullptr;         // the batch in hand
  std::atomic<unsigned long> round_{0};  // counts the batches shared out
  std::atomic<unsigned> busy_{0};        // helpers still on the batch
  std::atomic<bool> stop_{false};
  std::atomic<std::size_t> next_{0};  // the first file no thread has taken
};

}  // namespace kivra::platform

#endif  // KIVRA_PLATFORM_HEAD_READER_H_
