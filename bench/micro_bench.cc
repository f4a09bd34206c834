// Micro-benchmarks of the hot code: the line decoder, the text reader,
// line-end rebuilding and the marker search.
#include <benchmark/benchmark.h>

#include "decode/line_decoder.h"
#include "decode/text_file.h"
#include "extract/scan.h"
#include "format/transfer_format.h"
#include "platform/host.h"
#include "platform/strings.h"
#include "test_support.h"

namespace {

using namespace kivra;

// The fixed seed 3 gives the same lines on each call, so runs can be compared. Each line holds 45
// data bytes, which uuencode as one length character and 60 others, 61 in all.
std::vector<std::string> DataLines(std::size_t n) {
  std::string data = testing::RandomBytes(n * 45, 3);
  std::vector<std::string> lines;
  for (std::size_t i = 0; i < n; ++i)
    lines.push_back(testing::EncodeLine(data.substr(i * 45, 45)));
  return lines;
}

// CODE over full data lines: bytes of encoded input per second.
void BM_Code(benchmark::State& state) {
  std::vector<std::string> lines = DataLines(4096);
  unsigned char out[90];
  decode::FullLines way = decode::FastestFullLines();
  // Summed inside the loop, so it already covers all iterations and is not multiplied by their
  // number below. One pass adds 4096 lines of 63 bytes, 258048.
  std::size_t in = 0;
  for (auto _ : state) {
    for (const std::string& l : lines) {
      benchmark::DoNotOptimize(decode::CODE(l, 45, out, way));
      in += l.size() + 2;  // with its line end
    }
    // Makes the compiler count the bytes stored in memory as used, so the stores cannot be
    // dropped.
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(in));
}
BENCHMARK(BM_Code);

// A part file of a large set, read from the page cache: the text reader
// and DODECODE together, with the output file written.
struct PartFixture {
  // Members are destroyed in reverse order, so the host goes before the console string and the
  // directory it was made with.
  testing::TempDir dir;
  std::string console;
  std::unique_ptr<platform::Host> host;
  std::vector<char> buf = std::vector<char>(45495);
  std::size_t size = 0;

  explicit PartFixture(std::size_t lines, const std::string& eol) {
    std::string text;
    for (const std::string& l : DataLines(lines)) text += l + eol;
    text += "end" + eol;
    // Counts line ends and the closing line: 20000 lines with CR LF give 20000 * 63 + 5 = 1260005
    // bytes.
    size = text.size();
    testing::WriteFile(dir.path() + "/P", text);
    host = std::make_unique<platform::Host>(
        testing::Captured(dir.path(), &console));
  }
};

void BM_DecodePart(benchmark::State& state) {
  PartFixture f(20000, "\r\n");
  // Opening the part and creating and abandoning the output are timed too; only the fixture is
  // built outside the loop.
  for (auto _ : state) {
    decode::TextFile part(*f.host, f.buf.data(), f.buf.size());
    part.Open("P");
    decode::OutputFile out(*f.host);
    out.Create("OUT");
    decode::DODECODE(*f.host, part, out, decode::FastestFullLines());
    out.Abandon(false);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.size));
}
BENCHMARK(BM_DecodePart);

// Reads the same file through the same size of buffer as BM_DecodePart, but neither decodes nor
// writes, so the gap between the two is the cost of those steps.
void BM_TextReader(benchmark::State& state) {
  PartFixture f(20000, "\r\n");
  std::string line;
  for (auto _ : state) {
    decode::TextFile part(*f.host, f.buf.data(), f.buf.size());
    part.Open("P");
    while (!part.AtEnd()) part.ReadLine(85, &line);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.size));
}
BENCHMARK(BM_TextReader);

std::string MessageText() {
  std::string text =
      "\x01MSGID: 1:100/7 1\rSome prose first.\r*** TARVEX BEGIN\r";
  text += testing::TableLines("\n") + "begin 644 X\n";
  // 480 lines of 62 bytes come to 29760, below the 32000 of kMessageBufferSize. They end in a bare
  // LF, while the text around the part ends its lines in CR.
  for (const std::string& l : DataLines(480)) text += l + "\n";
  return text + "end\n*** TARVEX END\r";
}

void BM_Writeout(benchmark::State& state) {
  std::string text = MessageText();
  for (auto _ : state) benchmark::DoNotOptimize(extract::WRITEOUT(text));
  state.SetBytesProcessed(
      static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_Writeout);

void BM_MarkerSearch(benchmark::State& state) {
  std::string text = MessageText();
  for (auto _ : state) {
    benchmark::DoNotOptimize(platform::BMSEARCH(text, format::kBeginMarker));
    benchmark::DoNotOptimize(platform::BMSEARCH(text, format::kTableWord));
    benchmark::DoNotOptimize(platform::BMSEARCH(text, format::kEndMarker));
  }
  // Counts the text once though three searches run over it, so the rate is that of the three
  // together.
  state.SetBytesProcessed(
      static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_MarkerSearch);

}  // namespace

BENCHMARK_MAIN();
