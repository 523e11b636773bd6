// The distances of an alignment file as the driver computes them, each
// printed as the 16 hex digits of its bits, one row per line: the C++ side
// the Python module's matrices are compared with, bit for bit.
//
// Usage: matrix_bits FILE [NAME=VALUE | NAME]...   (long option names, as the
// module's settings take them; format=S reads a sequential PHYLIP file)
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/alignment_passes.h"
#include "app/options.h"
#include "app/settings.h"
#include "core/fatal.h"
#include "core/input_file.h"
#include "core/log.h"
#include "core/matrix.h"
#include "core/run_scope.h"
#include "tree/tree.h"

int main(int argc, char** argv) {
  using namespace dendrix;
  if (argc < 2) {
    std::fputs("usage: matrix_bits FILE [NAME=VALUE | NAME]...\n", stderr);
    return 2;
  }
  try {
    // Standard output holds the bits alone: warnings go to standard error.
    RunScope scope;
    scope.level.quiet = true;
    scope.warning = [](const std::string& message) {
      std::fprintf(stderr, "Warning: %s\n", message.c_str());
    };
    RunScopeGuard inScope(&scope);
    std::vector<NamedOption> named{{"quiet", std::nullopt}};
    for (int k = 2; k < argc; ++k) {
      const std::string word = argv[k];
      const std::size_t equals = word.find('=');
      if (equals == std::string::npos)
        named.push_back({word, std::nullopt});
      else
        named.push_back({word.substr(0, equals), word.substr(equals + 1)});
    }
    const Options options = settingsOf(named);
    AlignmentRun run;
    InputFile* scoring =
        options.inputScoringName.empty() ? nullptr : openInput(options.inputScoringName);
    prepareAlignmentRun(&options, scoring, run);
    closeInput(scoring);
    InputFile* in = openInput(argv[1]);
    AlignmentSet alignment;
    set* species = new set;
    int n = 0;
    readAlignment(&options, in, run, alignment, n, species, 1);
    const DoubleMatrix D = alignmentDistances(&options, run, alignment, nullptr, run.model);
    for (std::size_t i = 0; i < D.order; ++i) {
      for (std::size_t j = 0; j < D.order; ++j) {
        std::uint64_t bits = 0;
        std::memcpy(&bits, &D[i][j], sizeof bits);
        std::printf("%s%016" PRIx64, j ? " " : "", bits);
      }
      std::printf("\n");
    }
    closeInput(in);
    releaseAlignment(alignment);
    releaseAlignmentRun(run);
    freeSet(species);
  } catch (const FatalError& error) {
    std::fputs(error.report().c_str(), stderr);
    return error.status;
  }
  return 0;
}
