#include "run/driver.h"

#include <cstdio>

namespace dendrix {

int runDendrix(int, char**) {
  std::puts("dendrix: driver not built yet");
  return 1;
}

}  // namespace dendrix
