// File names and paths shown as text.
#pragma once

#include <QString>

#include <string_view>

namespace nebulo {

// The text that shows name, whatever bytes it holds: valid UTF-8 as the characters it encodes,
// and every byte that is not part of a valid UTF-8 sequence as the Latin-1 character of that
// byte (0xE9 as "é"), so that a name from an old disk reads as it did there. Only for showing:
// the text need not lead back to the bytes (the UTF-8 "é" and the Latin-1 byte read alike).
QString NameText(std::string_view name);

} // namespace nebulo
