#include "platform/qt/NameText.h"

#include <cstdint>

namespace nebulo {

namespace {

// The length of the valid UTF-8 sequence at the start of bytes and the character it encodes; 0
// when it does not start with one (a stray continuation byte, a sequence cut short, an overlong
// form, a surrogate, or a value beyond U+10FFFF).
std::size_t Utf8Sequence(std::string_view bytes, char32_t& character)
{
    const auto lead = static_cast<std::uint8_t>(bytes[0]);
    std::size_t length = 0;
    char32_t least = 0; // the smallest value a sequence of that length may encode
    if (lead < 0x80) {
        character = lead;
        return 1;
    } else if ((lead & 0xE0) == 0xC0) {
        length = 2;
        character = lead & 0x1Fu;
        least = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        character = lead & 0x0Fu;
        least = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        character = lead & 0x07u;
        least = 0x10000;
    } else {
        return 0;
    }
    if (bytes.size() < length) return 0;
    for (std::size_t i = 1; i < length; ++i) {
        const auto next = static_cast<std::uint8_t>(bytes[i]);
        if ((next & 0xC0) != 0x80) return 0;
        character = (character << 6) | (next & 0x3Fu);
    }
    if (character < least || character > 0x10FFFF || (character >= 0xD800 && character <= 0xDFFF)) return 0;
    return length;
}

} // namespace

QString NameText(std::string_view name)
{
    QString text;
    text.reserve(static_cast<qsizetype>(name.size()));
    while (!name.empty()) {
        char32_t character = 0;
        std::size_t length = Utf8Sequence(name, character);
        if (length == 0) {
            character = static_cast<std::uint8_t>(name[0]); // Latin-1: the byte is the code point
            length = 1;
        }
        if (character > 0xFFFF) {
            const QChar pair[2] = {QChar::highSurrogate(character), QChar::lowSurrogate(character)};
            text.append(pair, 2);
        } else {
            text.append(QChar(static_cast<char16_t>(character)));
        }
        name.remove_prefix(length);
    }
    return text;
}

} // namespace nebulo
