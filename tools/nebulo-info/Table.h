// nebulo-info --table: a night's table of frames, measured on every core.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace nebulo {

// The frames that paths (I) name: a file as it stands, a folder as its frames in the file list's
// order under the FITS filter (FrameList.h).
std::vector<std::string> TableFrames(const std::vector<std::string>& paths);

// Prints the header row and one row for each of frames (I), in their order, to standard output,
// fields separated by separator (I); the frames are measured one per core at a time (at most
// workers (I) at a time where it is above 0), each on one thread in a worker process of its own (a
// frame that ends its worker gets a row saying so), with a progress line on standard error where
// that is a terminal. Gives 0 when every frame was shown, else 1.
int PrintNightTable(const std::vector<std::string>& frames, char separator, std::int32_t workers = 0);

} // namespace nebulo
