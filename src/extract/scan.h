// The netmail scan: cuts the part text of every transfer message into a
// part file in the current directory.
#ifndef KIVRA_EXTRACT_SCAN_H_
#define KIVRA_EXTRACT_SCAN_H_

#include <string>
#include <string_view>

#include "extract/msg_header.h"
#include "extract/part_list.h"
#include "platform/host.h"
#include "run/buffers.h"
#include "run/setup.h"
#include "run/switches.h"

namespace kivra::extract {

/// Walks NET_MAIL + "*.MSG" and reports every message file on the console:
/// "Checking: " + name, "  contains " + part name for a transfer message,
/// and " start not found", " table not found", " stop not found" for missing
/// markers. Writes the part files, lists them in `list`, and with /K deletes
/// each message whose part file still holds what was cut from it once the
/// scan is over. Leaves the last "Checking: " unfinished. May end the run
/// with "Too many files -- KIVRA limit is 26".
void GET_FILES(platform::Host& host, const run::Switches& sw,
               const run::Setup& setup, run::Buffers& buffers, PartList* list);

/// True when `m` was written by this system's operator: origin net and node
/// equal the own address as numbers, and the trimmed sender equals the
/// trimmed operator's name, case and all.
bool ADDRESSES_MATCH(const MSG& m, const run::Setup& setup);

/// The part name a subject gives: from its 11th character, at most 12, and
/// of that only what follows the last ':', '\' or '/'.
std::string PartName(std::string_view subject);

/// Rebuilds line ends: every non-empty piece between CR or LF bytes becomes
/// a line of at most 255 characters ending in CR LF as far as they allow.
std::string WRITEOUT(std::string_view text);

}  // namespace kivra::extract

#endif  // KIVRA_EXTRACT_SCAN_H_
