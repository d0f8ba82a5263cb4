// The fonts of the windows by the names they are designed with.
#pragma once

#include <QFont>

namespace nebulo {

// A font of family with a character height of pixelSize pixels. The windows are designed with
// "MS Sans Serif" and "Courier New", which Linux does not have; where the family is missing the
// font falls back to a face of the same metrics that fonts-liberation installs ("Liberation Sans"
// for "MS Sans Serif", "Liberation Mono" for "Courier New"), rather than to whatever face
// fontconfig would pick for the unknown name.
QFont PixelFont(const QString& family, int pixelSize, bool bold = false);

} // namespace nebulo
