// The host of the sending program: the POSIX host with the program's own
// name on standard error, the reason of the last failed file call, the
// flush of a directory and the clock.
#ifndef KIVRA_PLATFORM_SENDER_HOST_H_
#define KIVRA_PLATFORM_SENDER_HOST_H_

#include <cstdint>
#include <string>

#include "platform/posix_host.h"

namespace kivra::platform {

/// A moment in local time, and the same moment in seconds since 1970.
struct LocalTime {
  int year = 1970;  // full year
  int month = 1;    // 1 to 12
  int day = 1;
  int hour = 0;
  int minute = 0;
  int second = 0;
  std::int64_t epoch = 0;
};

class SenderHost : public PosixHost {
 public:
  /// `options.diag`, when set, receives the standard-error lines.
  explicit SenderHost(PosixHostOptions options = {});

  /// One line "kivra-send: " + text to standard error.
  void Diag(std::string_view text) override;

  // As the POSIX host's, and each failure keeps its reason.
  File OpenRead(const std::string& dos_path) override;
  /// Also fails, as taken, when any entry of that name exists.
  File CreateNew(const std::string& dos_path) override;
  std::size_t Read(File file, char* data, std::size_t size) override;
  bool WriteFile(File file, const char* data, std::size_t size) override;
  bool Sync(File file) override;
  bool Close(File file) override;
  bool Delete(const std::string& dos_path) override;
  std::optional<std::vector<FoundFile>> Search(
      const std::string& dos_dir, std::string_view suffix) override;

  /// Flushes a directory's entries to stable storage; `dos_dir` as Search
  /// takes it. False on failure.
  virtual bool SyncDir(const std::string& dos_dir);

  /// The system's text for why the last failed call above failed.
  virtual std::string Reason();
  /// True when the last failed call was a CreateNew whose name was taken.
  virtual bool Taken();
  /// True when the last Read stopped on an error rather than at the end.
  virtual bool ReadFailed();

  /// The time now.
  virtual LocalTime Now();

 private:
  void Failed(int error);

  std::string* diag_;
  int error_ = 0;
  bool taken_ = false;
  bool read_failed_ = false;
};

}  // namespace kivra::platform

#endif  // KIVRA_PLATFORM_SENDER_HOST_H_
