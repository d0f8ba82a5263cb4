// What nebulo-info writes to its outputs (a PGM of the samples, a PNG of the picture). The files
// themselves are written by TOutputFile, which also has the check that no output names an input
// or another output (NamesSameFile).
#pragma once

#include "app/flow/SelectionFlow.h"
#include "platform/OutputFile.h"

#include <string>
#include <vector>

namespace nebulo {

// The sample stream as a binary 16-bit PGM: "P5", width, height, 65535, samples big-endian.
std::string PgmBytes(const TSelection& selection);

// The display picture as PNG, decoded from the bitmap by the viewer's bitmap decoder. Raises
// OutputError when the picture is empty (a frame narrower than 4 display columns).
std::string PngBytes(const TSelection& selection);

} // namespace nebulo
