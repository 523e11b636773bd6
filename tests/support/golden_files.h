// Golden files under tests/data: the bytes a run must give.
#pragma once

#include <string>

namespace dendrix::testing {

// Expects the golden file at `relativePath` (under tests/data) to hold
// exactly `actual`. With DENDRIX_UPDATE_GOLDENS set (and not 0) it writes
// `actual` there instead, for a deliberate change of output.
void expectGolden(const std::string& relativePath, const std::string& actual);

// Whether the goldens are being rewritten rather than compared.
bool updatingGoldens();

// The full path of a file under tests/data.
std::string testDataPath(const std::string& relativePath);

}  // namespace dendrix::testing
