// File names shown as text: UTF-8 as UTF-8, every other byte as its Latin-1 character.
#include "platform/qt/NameText.h"

#include <gtest/gtest.h>

namespace nebulo {
namespace {

// Feeds byte strings to NameText and compares the result with the expected UTF-16 text. Valid
// UTF-8 sequences become one character each, and bytes outside them are converted singly.
TEST(NameText, Utf8AsItIsOtherBytesAsLatin1)
{
    struct Case {
        const char* what;
        std::string bytes;
        std::u16string text;
    };
    // A broken sequence must not swallow what follows it: E2 82 before a plain x gives three
    // characters, U+00E2, U+0082 and x. Overlong forms, surrogates and values beyond U+10FFFF
    // count as broken too, so their bytes also appear one by one.
    const Case cases[] = {
        {"plain", "M51.fit", u"M51.fit"},
        {"UTF-8 e acute", "caf\xC3\xA9.fit", u"caf\u00E9.fit"},
        {"Latin-1 e acute", "caf\xE9.fit", u"caf\u00E9.fit"},
        {"both in one name", "\xC3\xA9-\xE9", u"\u00E9-\u00E9"},
        {"three bytes", "\xE2\x82\xAC", u"\u20AC"},
        {"four bytes", "\xF0\x9F\x94\xAD.fit", u"\U0001F52D.fit"},
        {"cut short at the end", "a\xC3", u"a\u00C3"},
        {"cut short by a plain byte", "\xE2\x82x", u"\u00E2\u0082x"},
        {"stray continuation byte", "\x80", u"\u0080"},
        {"overlong slash", "\xC0\xAF", u"\u00C0\u00AF"},
        {"overlong three bytes", "\xE0\x80\xAF", u"\u00E0\u0080\u00AF"},
        {"surrogate", "\xED\xA0\x80", u"\u00ED\u00A0\u0080"},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", u"\u00F4\u0090\u0080\u0080"},
        {"byte FF", "\xFF\xFE", u"\u00FF\u00FE"},
        {"empty", "", u""},
    };
    for (const auto& c : cases) EXPECT_EQ(NameText(c.bytes), QString::fromStdU16String(c.text)) << c.what;
}

} // namespace
} // namespace nebulo
