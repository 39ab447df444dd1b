// vep-bench bufread: reading through TIEBufferedReadStream a few bytes at a time,
// as the format readers and probes do.
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/bench.h"
#include "imaging/core/ravovirov/streams.h"
#include "platform/sysutils.h"

namespace {
int bufreadBench(const std::vector<std::string>& args) {
  // Text that is not a number becomes -1 here and so ends in the same usage error as zero or a
  // negative size.
  const int mib = args.empty() ? 64 : StrToIntDef(args[0], -1);
  if (mib <= 0) {
    std::fprintf(stderr, "bufread: the size takes a positive number of MiB\n");
    return 2;
  }
  TMemoryStream source;
  source.SetSize(int64_t(mib) << 20);
  // Writes one byte in every 4096, so that the buffer's pages are touched before timing starts
  // instead of during the first run.
  for (int64_t i = 0; i < source.Size(); i += 4096) source.Memory()[i] = uint8_t(i >> 12);

  // The chunk must lie between 1 and 16, the size of the buffer. Rewinding the source and making a
  // new reader gives each run the whole stream from its start.
  auto run = [&](int64_t chunk) {
    source.SetPosition(0);
    TIEBufferedReadStream in(source, 8192, false);
    uint8_t buffer[16];
    uint64_t sum = 0;
    const auto start = std::chrono::steady_clock::now();
    // Uses the count really read, since the last read may be short; with 1-byte chunks both terms
    // are the same byte.
    for (int64_t got; (got = in.Read(buffer, chunk)) > 0;) sum += buffer[0] + buffer[got - 1];
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (sum == 1) std::fprintf(stderr, " ");  // keeps the loop from being optimised away
    return double(source.Size()) / (1 << 20) / seconds;
  };
  vep::bench::figure("bufread_1byte", run(1), "MiB/s");
  vep::bench::figure("bufread_4bytes", run(4), "MiB/s");
  vep::bench::figure("bufread_16bytes", run(16), "MiB/s");
  return 0;
}
}  // namespace

VEP_BENCH("bufread", "bufread [MiB]  -- buffered stream reads of 1, 4 and 16 bytes", bufreadBench);
