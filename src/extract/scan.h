// The netmail scan: cuts the part text of every transfer message into a
// part file in the current directory.
#ifndef KIVRA_EXTRACT_SCAN_H_
#define KIVRA_EXTRACT_SCAN_H_

#include <optional>
#include <string>
#include <string_view>

#include "common/buffers.h"
#include "common/outcome.h"
#include "common/setup.h"
#include "common/switches.h"
#include "extract/deletion_ledger.h"
#include "extract/part_list.h"
#include "format/msg_header.h"
#include "platform/host.h"

namespace kivra::extract {

/// Walks NET_MAIL + "*.MSG" and reports every message file on the console:
/// "Checking: " + name, "  contains " + part name for a transfer message,
/// and " start not found", " table not found", " stop not found" for missing
/// markers. Writes the part files and lists them in `list`; with /K notes
/// in `ledger` what each transfer message gave, for the deletions, which
/// come after set rebuilding. Leaves the last "Checking: " unfinished.
/// Host failures go to standard error and set `outcome`.
void GET_FILES(platform::Host& host, const common::Switches& sw,
               const common::Setup& setup, common::Buffers& buffers,
               PartList* list, DeletionLedger* ledger,
               common::Outcome* outcome);

/// True when `m` was written by this system's operator: origin net and node
/// equal the own address as numbers, and the trimmed sender equals the
/// trimmed operator's name, case and all.
bool ADDRESSES_MATCH(const format::MSG& m, const common::Setup& setup);

/// True when `m` is addressed to this system: its destination net and node
/// (the header holds no zone or point) equal those of an AKA entry of the
/// setup that is not 0/0, or are 0/0 themselves (a header that does not
/// say). Without a setup only 0/0 is this system.
bool ADDRESSED_HERE(const format::MSG& m, const common::Setup& setup);

/// "NET/NODE" of the destination, as the 16-bit words hold them.
std::string Destination(const format::MSG& m);

/// The part name a subject gives: from its 11th character, at most 12, and
/// of that only what follows the last ':', '\' or '/'.
std::string PartName(std::string_view subject);

/// Where the part text lies in a message's text: from the first "table" to
/// the first end marker, when the begin marker is there too.
struct PartText {
  bool begin = false;                          // the begin marker is there
  std::size_t start = std::string_view::npos;  // of "table", after a begin
  std::size_t stop = std::string_view::npos;   // of the end marker
  bool found() const {
    return start != std::string_view::npos && stop != std::string_view::npos;
  }
  /// The part text itself; empty when the end marker comes first.
  std::string_view Of(std::string_view text) const;
};
PartText CutPartText(std::string_view text);

/// The first line in front of the begin marker that starts with the
/// KIVRA-PART prefix, without its line end; nullopt when there is none or
/// no begin marker.
std::optional<std::string_view> FindPartLine(std::string_view text);

/// True when the subject starts with the transfer prefix.
bool IsTransferSubject(std::string_view subject);

/// Rebuilds line ends: every non-empty piece between CR or LF bytes becomes
/// a line of at most 255 characters ending in CR LF as far as they allow.
std::string WRITEOUT(std::string_view text);

}  // namespace kivra::extract

#endif  // KIVRA_EXTRACT_SCAN_H_
