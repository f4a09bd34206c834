#include "extract/scan.h"

#include <algorithm>
#include <map>
#include <vector>

#include "extract/transfer_format.h"
#include "platform/strings.h"
#include "run/abort.h"

namespace kivra::extract {

namespace {

constexpr std::size_t kLineMax = 255;

// A message whose part file was written in full under /K. It is deleted
// only once the scan is over, and only while its part file still holds what
// was cut from it: a later message of the same part name may replace it.
struct HeldDeletion {
  std::string message;  // NET_MAIL + its name
  std::string part_key;
  std::string bytes;
};

class Deletions {
 public:
  void Hold(std::string message, const std::string& key, std::string bytes) {
    held_.push_back({std::move(message), key, std::move(bytes)});
  }
  // What a part file now holds, after each write (or attempt) of this run.
  void Wrote(const std::string& key, std::string bytes, bool complete) {
    current_[key] =
        complete ? std::optional<std::string>(std::move(bytes)) : std::nullopt;
  }
  void Carry(platform::Host& host) {
    for (const HeldDeletion& d : held_) {
      const std::optional<std::string>& now = current_[d.part_key];
      if (now && *now == d.bytes) host.Delete(d.message);
    }
    held_.clear();
  }

 private:
  std::vector<HeldDeletion> held_;
  std::map<std::string, std::optional<std::string>> current_;
};

// Part names that differ only in case name the same file.
std::string PartKey(std::string_view name) { return platform::STUPCASE(name); }

}  // namespace

bool ADDRESSES_MATCH(const MSG& m, const run::Setup& setup) {
  return static_cast<long>(m.ORIG_NET) == static_cast<long>(setup.own.NET) &&
         static_cast<long>(m.ORIG) == static_cast<long>(setup.own.NODE) &&
         platform::TRIM(m.From()) == platform::TRIM(setup.NAME);
}

std::string PartName(std::string_view subject) {
  std::string_view rest = subject.size() > kSubjectPrefix.size()
                              ? subject.substr(kSubjectPrefix.size())
                              : std::string_view();
  return std::string(platform::JustName(rest.substr(0, kPartNameMax)));
}

std::string WRITEOUT(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 32 + 2);
  std::size_t line_start = out.size();
  auto end_line = [&] {
    std::size_t len = out.size() - line_start;
    if (len == 0) return;
    if (len < kLineMax) out += '\r';
    if (len + 1 < kLineMax) out += '\n';
    line_start = out.size();
  };
  for (char c : text) {
    if (c == '\r' || c == '\n') {
      end_line();
    } else if (out.size() - line_start < kLineMax) {
      out += c;
    }
  }
  end_line();
  return out;
}

void GET_FILES(platform::Host& host, const run::Switches& sw,
               const run::Setup& setup, run::Buffers& buffers, PartList* list) {
  list->NAMES.clear();
  Deletions deletions;
  auto found = host.Search(setup.NET_MAIL, ".MSG");
  if (!found) {
    host.Diag("cannot read netmail directory " + host.HostPath(setup.NET_MAIL));
  }
  host.Write("Checking: ");
  for (const platform::FoundFile& f :
       found ? *found : std::vector<platform::FoundFile>()) {
    std::string path = setup.NET_MAIL + f.name;
    platform::File msg = host.OpenFound(f);
    host.WriteName(f.name);
    if (msg == platform::kNoFile) {
      host.Write("\nChecking: ");
      continue;
    }
    MSG m;
    READ_HEADER(host, msg, &m);
    std::string subject = m.Subject();
    bool own = ADDRESSES_MATCH(m, setup) && !sw.FORCEIT;
    std::string fnm = PartName(subject);
    std::optional<std::uint64_t> size;
    bool transfer =
        !own && subject.compare(0, kSubjectPrefix.size(), kSubjectPrefix) == 0;
    // A message marked read-only is passed over as one that did not open;
    // the line on the console is the same, so only a transfer message needs
    // the test. Its size Z is taken from the open file then: most messages
    // are decided on their header, with no more than the open and one read.
    if (transfer) size = host.SharedSize(msg);
    if (!transfer || !size || *size > buffers.OSIZE) {
      host.Close(msg);
      host.Write("\nChecking: ");
      continue;
    }
    host.Write("  contains ");
    host.WriteName(fnm);
    std::size_t want =
        *size > kHeaderSize ? static_cast<std::size_t>(*size) - kHeaderSize : 0;
    std::size_t numread = host.Read(msg, buffers.OBUF.get(), want);
    host.Close(msg);

    std::string_view text(buffers.OBUF.get(), numread);
    std::size_t start = platform::kNotFound;
    if (platform::BMSEARCH(text, kBeginMarker) == platform::kNotFound) {
      host.Write(" start not found\n");
    } else {
      start = platform::BMSEARCH(text, kTableWord);
      host.Write(start == platform::kNotFound ? " table not found\n" : "\n");
    }
    std::size_t stop = platform::BMSEARCH(text, kEndMarker);
    if (stop == platform::kNotFound) host.Write(" stop not found\n");
    if (start == platform::kNotFound || stop == platform::kNotFound) {
      host.Write("Checking: ");
      continue;
    }

    // A name from outside may not plant hidden files or control bytes.
    platform::File part = platform::IsUnsafeName(fnm)
                              ? platform::kNoFile
                              : host.CreateReplacing(fnm);
    if (part == platform::kNoFile) {
      // The old part file of that name may be gone as well: a message cut
      // into it earlier is kept.
      if (sw.ERASEIT && !fnm.empty()) {
        deletions.Wrote(PartKey(fnm), std::string(), false);
      }
      host.Write("Checking: ");
      continue;
    }
    if (!ADD_NAME(*list, fnm)) {
      host.Close(part);
      deletions.Wrote(PartKey(fnm), std::string(), true);  // left empty
      deletions.Carry(host);
      run::ABORT(host, kTooManyFiles);
    }
    std::string_view cut =
        stop > start ? text.substr(start, stop - start) : std::string_view();
    std::string rebuilt;
    if (sw.ADDCRS) {
      rebuilt = WRITEOUT(cut);
      cut = rebuilt;
    }
    bool complete = host.WriteFile(part, cut.data(), cut.size());
    if (complete && sw.ERASEIT) complete = host.Sync(part);
    complete = host.Close(part) && complete;
    if (sw.ERASEIT) {
      if (complete) deletions.Hold(path, PartKey(fnm), std::string(cut));
      deletions.Wrote(PartKey(fnm), std::string(cut), complete);
    }
    host.Write("Checking: ");
  }
  deletions.Carry(host);
  REMOVE_REPEATS(*list);
}

}  // namespace kivra::extract
