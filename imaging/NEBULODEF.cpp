/*
 * Defines the namespace's shared header lines, their count and stretch table.
 */
#include "imaging/NEBULODEF.h"

namespace nebulo {

THeaderLines HeaderLines(kHeaderTableStart);
std::size_t HeaderLineCount = 0;
TStretchTable StretchTable{};

} // namespace nebulo
