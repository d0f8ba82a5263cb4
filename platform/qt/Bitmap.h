// The bitmap decoder: turns the bitmap stream of a selection into the picture of the image area.
#pragma once

#include "platform/MemoryStream.h"

#include <QImage>

namespace nebulo {

// Decodes the Windows BMP image that stream holds from offset 0 to its end (the stream's
// position is neither used nor moved) with Qt's BMP reader; bytes behind the declared image are
// ignored. A bitmap that declares a width of 0, as the display bitmap of a frame narrower than
// four display columns does, gives an empty (null) picture: Qt refuses such a header, so it is
// recognised here before Qt sees it. Anything else that Qt cannot decode raises InvalidBitmap.
QImage DecodeBitmap(const TMemoryStream& stream);

} // namespace nebulo
