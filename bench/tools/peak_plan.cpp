// Prints the peak, in bytes, that the memory check asks room for (the tables
// of memory_plan.h and its margin) for a data set of N taxa and the given
// dendrix options:
//   peak_plan N [OPTION...]
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/memory_plan.h"
#include "app/options.h"
#include "app/settings.h"

int main(int argc, char** argv) {
  using namespace dendrix;
  if (argc < 2) {
    std::fprintf(stderr, "usage: peak_plan N [OPTION...]\n");
    return 2;
  }
  const std::size_t n = std::strtoul(argv[1], nullptr, 10);
  std::vector<char*> args{argv[0]};
  for (int i = 2; i < argc; ++i) args.push_back(argv[i]);
  Options options;
  Get_Input_CommandLine(&options, static_cast<int>(args.size()), args.data());
  std::printf("%.0f\n", datasetPeakBytes(&options, n));
  return 0;
}
