// A header card's text value, as FITS writes it: the characters between two apostrophes, an
// apostrophe inside written twice, the blanks at its end not part of it. The header readers, the
// tile-compressed table's check and the world coordinates all read it this one way.
#pragma once

#include <string>
#include <string_view>

namespace nebulo {

struct TCardText {
    bool quoted = false; // the value begins with an apostrophe (after blanks)
    bool closed = false; // ... and its closing apostrophe stands within the field
    std::string text;    // the text (up to the field's end where it is not closed)
};

// The text value of field (I: a card's bytes from column 11, the value and comment).
inline TCardText ReadCardText(std::string_view field)
{
    TCardText value;
    std::size_t i = field.find_first_not_of(' ');
    if (i == std::string_view::npos || field[i] != '\'') return value;
    value.quoted = true;
    for (++i; i < field.size(); ++i) {
        if (field[i] == '\'') {
            if (i + 1 < field.size() && field[i + 1] == '\'') {
                value.text.push_back('\'');
                ++i;
                continue;
            }
            value.closed = true;
            break;
        }
        value.text.push_back(field[i]);
    }
    while (!value.text.empty() && value.text.back() == ' ') value.text.pop_back();
    return value;
}

} // namespace nebulo
