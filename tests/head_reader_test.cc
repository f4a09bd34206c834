// Heads read side by side, in a real temporary directory.
#include "platform/head_reader.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/host_error.h"
#include "platform/posix_file_system.h"
#include "test_support.h"

namespace kivra::platform {
namespace {

using testing::TempDir;
using testing::WriteFile;

constexpr std::size_t kSize = 190;

// Files of every kind a head meets: each regular file's bytes name it, some
// are shorter than a header, one is empty; among them a FIFO, a
// directory, a link and a name that is gone.
struct Directory {
  explicit Directory(std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
      std::string name = std::to_string(i + 1) + ".MSG";
      names.push_back({name});
      std::string path = dir.path() + "/" + name;
      switch (i % 11) {
        case 3:
          ::mkfifo(path.c_str(), 0644);
          break;
        case 5:
          ::mkdir(path.c_str(), 0755);
          break;
        case 7:
          ::symlink("1.MSG", path.c_str());
          break;
        case 9:
          break;  // no such file
        case 10:
          WriteFile(path, "");
          break;
        default:
          WriteFile(path, name + std::string(i % 2 ? 300 : 20, 'x'));
          if (i % 11 == 2) ::chmod(path.c_str(), 0444);  // read as any other
      }
    }
    handle = *fs.OpenDir(Dir::Cwd(), dir.path(), nullptr);
  }
  ~Directory() { fs.CloseDir(handle); }
  TempDir dir;
  std::vector<FoundFile> names;
  PosixFileSystem fs;
  Dir handle;
};

// What each file's head is, read by itself.
struct Want {
  Refusal refusal;
  std::optional<std::size_t> size;
  int code;
};
Want WantOf(std::size_t i) {
  std::size_t name = std::to_string(i + 1).size() + 4;
  switch (i % 11) {
    case 3:
      return {Refusal::kNotRegular, std::size_t(0), -1};
    case 5:
      return {Refusal::kNotRegular, std::nullopt, EISDIR};
    case 7:
      return {Refusal::kNotRegular, std::nullopt, ELOOP};
    case 9:
      return {Refusal::kFailed, std::nullopt, ENOENT};
    case 10:
      return {Refusal::kNone, std::size_t(0), 0};
    default:
      return {Refusal::kNone, std::min(kSize, name + (i % 2 ? 300 : 20)), 0};
  }
}

void ExpectHeads(const Directory& d, const std::vector<Head>& heads,
                 const std::vector<char>& data) {
  for (std::size_t i = 0; i < heads.size(); ++i) {
    SCOPED_TRACE(d.names[i].name);
    Want want = WantOf(i);
    EXPECT_EQ(heads[i].refusal, want.refusal);
    EXPECT_EQ(heads[i].size, want.size);
    EXPECT_EQ(heads[i].error.code, want.code);
    EXPECT_EQ(heads[i].error.text,
              want.code ? ErrorText(want.code) : std::string());
    if (want.size && *want.size > 0) {
      std::string bytes(&data[i * kSize], *want.size);
      EXPECT_EQ(bytes.substr(0, d.names[i].name.size()), d.names[i].name);
    }
  }
}

TEST(HeadReaderTest, ErrorTexts) {
  EXPECT_EQ(ErrorText(-1), "not a regular file");
  EXPECT_EQ(ErrorText(ENOENT), "No such file or directory");
}

// One file at a time, as for a directory of a few messages.
TEST(HeadReaderTest, EachKindOfFile) {
  Directory d(22);
  std::vector<Head> heads(d.names.size());
  std::vector<char> data(d.names.size() * kSize);
  for (std::size_t i = 0; i < d.names.size(); ++i) {
    heads[i] =
        ReadHeadAt(d.fs, d.handle, d.names[i].name, &data[i * kSize], kSize);
    Head& h = heads[i];
    if (h.refusal != Refusal::kNone || !h.size) {
      h.error.text = ErrorText(h.error.code);
    }
  }
  ExpectHeads(d, heads, data);
}

// Batches large and small, one after another, by one thread and by four:
// each head is its own file's, in its own place, whichever thread read it.
TEST(HeadReaderTest, BatchesGiveEachFileItsHead) {
  const std::size_t n = HeadReader::kSharedFrom * 5 + 7;
  Directory d(n);
  for (unsigned threads : {1u, 4u}) {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    HeadReader reader(threads);
    for (std::size_t batch :
         {n, HeadReader::kSharedFrom, HeadReader::kSharedFrom - 1,
          HeadReader::kSharedFrom * 2 + 1, std::size_t(3)}) {
      SCOPED_TRACE("batches of " + std::to_string(batch));
      std::vector<Head> heads(n);
      std::vector<char> data(n * kSize, '\0');
      // What an earlier batch left is no part of this one.
      for (Head& h : heads) h.error.text = "left over from another batch";
      for (std::size_t first = 0; first < n; first += batch) {
        reader.ReadAll(d.fs, d.handle, &d.names[first],
                       std::min(batch, n - first), &data[first * kSize], kSize,
                       &heads[first]);
      }
      ExpectHeads(d, heads, data);
    }
  }
}

}  // namespace
}  // namespace kivra::platform
