// What nebulo-info writes to its outputs (a PGM of the samples, a PNG of the picture), and the
// check that no output names an input or another output. The files themselves are written by
// TOutputFile.
#pragma once

#include "app/flow/SelectionFlow.h"
#include "platform/OutputFile.h"

#include <string>
#include <vector>

namespace nebulo {

// True when path names the same file as one of others (the same file on disk, or the same
// place when it does not exist yet). "-", standard output, is the same only as another "-".
bool NamesSameFile(const std::string& path, const std::vector<std::string>& others);

// The sample stream as a binary 16-bit PGM: "P5", width, height, 65535, samples big-endian.
std::string PgmBytes(const TSelection& selection);

// The display picture as PNG, decoded from the bitmap by the viewer's bitmap decoder. Raises
// OutputError when the picture is empty (a frame narrower than 4 display columns).
std::string PngBytes(const TSelection& selection);

} // namespace nebulo
