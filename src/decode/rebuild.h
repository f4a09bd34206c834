// Set rebuilding: the part files, set by set, back into the files sent.
#ifndef KIVRA_DECODE_REBUILD_H_
#define KIVRA_DECODE_REBUILD_H_

#include <string>
#include <string_view>

#include "decode/line_decoder.h"
#include "decode/text_file.h"
#include "extract/part_list.h"
#include "platform/host.h"
#include "run/buffers.h"
#include "run/setup.h"
#include "run/switches.h"

namespace kivra::decode {

constexpr std::size_t kHeaderLineMax = 255;
constexpr std::size_t kOutputNameMax = 79;
constexpr char kNoSet = 'a' - 1;  // PART between sets

/// The set in hand.
struct SetState {
  explicit SetState(platform::Host& host) : OUTF(host) {}
  char PART = kNoSet;  // letter of the part in hand, 'a' for a first part
  Output OUTF;
  std::string OFNAME;
};

/// Reads the part files of `list` in order and rebuilds each set into its
/// file in FILES_DIR, reporting "Building: " + path per set and one line per
/// faulty part. Begins with an empty line on the console.
void DECODE(platform::Host& host, const run::Switches& sw,
            const run::Setup& setup, run::Buffers& buffers,
            const extract::PartList& list);

/// Reads the three table lines, all of them even when one is wrong. On a
/// bad table writes BEL + "table bad, skipping file " and returns false.
bool GETTABLE(platform::Host& host, TextFile& part);

/// Reads the "begin 644 " line, finds a free output name and creates the
/// output file, writing "Building: " + its name. On failure writes BEL + the
/// error, unfinished for the part name, and returns false.
bool GETOUTFILE(platform::Host& host, const run::Switches& sw,
                const run::Setup& setup, TextFile& part, SetState& set);

}  // namespace kivra::decode

#endif  // KIVRA_DECODE_REBUILD_H_
