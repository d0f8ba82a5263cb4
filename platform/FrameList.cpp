/*
 * Selects and orders file names by their decoded text while keeping their original bytes.
 * ListFrames takes the plain files from ListFolder, drops those that NameMatchesMask rejects and
 * passes the rest to SortListedNames. Matching and sorting share Text, which decodes bytes through
 * NextCharacter and can fold case, so both see a name the same way.
 */
#include "platform/FrameList.h"

#include "platform/Folders.h"

#include <algorithm>
#include <cstdint>

namespace nebulo {

namespace {

// The character that the valid UTF-8 sequence at the start of bytes encodes and its length; a
// byte that starts none is a Latin-1 character of its own.
char32_t NextCharacter(std::string_view& bytes)
{
    // The caller must pass at least one byte. Bytes C3 A9 decode to E9, and a lone E9 before "."
    // fails as a three-byte sequence and stands for E9 itself, so both spellings give the same
    // character.
    const auto lead = static_cast<std::uint8_t>(bytes[0]);
    std::size_t length = 0;
    char32_t character = 0, least = 0;
    if (lead < 0x80) {
        length = 1;
        character = lead;
    } else if ((lead & 0xE0) == 0xC0) {
        length = 2, character = lead & 0x1Fu, least = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, character = lead & 0x0Fu, least = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, character = lead & 0x07u, least = 0x10000;
    }
    bool valid = length > 0 && bytes.size() >= length;
    for (std::size_t i = 1; valid && i < length; ++i) {
        const auto next = static_cast<std::uint8_t>(bytes[i]);
        valid = (next & 0xC0) == 0x80;
        character = (character << 6) | (next & 0x3Fu);
    }
    // The lower bound rejects overlong forms: C0 AF would decode to 2F, below 80. Surrogates and
    // values above 10FFFF are refused as well.
    if (valid && length > 1)
        valid = character >= least && character <= 0x10FFFF && !(character >= 0xD800 && character <= 0xDFFF);
    if (!valid) {
        character = lead;
        length = 1;
    }
    // At least one byte goes each time, which is what ends the loop in Text.
    bytes.remove_prefix(length);
    return character;
}

// The name's text as UTF-16 code units (the list compares those), folded or not.
std::u16string Text(std::string_view name, bool folded)
{
    std::u16string text;
    text.reserve(name.size());
    while (!name.empty()) {
        char32_t c = NextCharacter(name);
        // Capitals lie 0x20 below their small letters in both ranges; D7 is the multiplication
        // sign and has no small form.
        if (folded && ((c >= U'A' && c <= U'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7))) c += 0x20;
        if (c > 0xFFFF) {
            // For 1F600 the remainder is F600, which gives the surrogate pair D83D DE00.
            c -= 0x10000;
            text.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
            text.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
        } else {
            text.push_back(static_cast<char16_t>(c));
        }
    }
    return text;
}

// Wildcard match of a whole name against one pattern, both folded: on a mismatch after a "*"
// that "*" swallows one more character.
bool MatchesPattern(std::u16string_view name, std::u16string_view pattern)
{
    std::size_t n = 0, p = 0, resume = 0;
    std::size_t star = std::u16string_view::npos;
    while (n < name.size()) {
        if (p < pattern.size() && (pattern[p] == u'?' || pattern[p] == name[n])) {
            ++n;
            ++p;
        } else if (p < pattern.size() && pattern[p] == u'*') {
            star = p++;
            resume = n;
        } else if (star != std::u16string_view::npos) {
            // Only the latest "*" needs retrying. For "*.gz" against "a.g.gz", the try at the
            // first "." fails on "z", so matching resumes one character later and succeeds from
            // the second ".".
            p = star + 1;
            n = ++resume;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == u'*') ++p;
    return p == pattern.size();
}

} // namespace

bool NameMatchesMask(std::string_view name, std::string_view mask)
{
    const std::u16string folded = Text(name, true);
    bool anyPattern = false;
    while (true) {
        const std::size_t end = std::min(mask.find(';'), mask.size());
        std::string_view part = mask.substr(0, end);
        while (!part.empty() && (part.front() == ' ' || part.front() == '\t')) part.remove_prefix(1);
        while (!part.empty() && (part.back() == ' ' || part.back() == '\t')) part.remove_suffix(1);
        if (!part.empty()) {
            // A mask of only blanks and semicolons leaves this false and so matches every name.
            anyPattern = true;
            const std::u16string pattern = Text(part, true);
            if (MatchesPattern(folded, pattern)) return true;
            // The pattern "m31.*" is tried again as "m31", so a name without an ending matches
            // too.
            if (pattern.size() >= 2 && pattern.ends_with(u".*") &&
                MatchesPattern(folded, std::u16string_view(pattern).substr(0, pattern.size() - 2)))
                return true;
        }
        if (end == mask.size()) break;
        mask.remove_prefix(end + 1);
    }
    return !anyPattern;
}

void SortListedNames(std::vector<std::string>& names)
{
    struct Keyed {
        std::u16string folded, text;
        std::string bytes;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(names.size());
    // The keys are built once per name rather than in each comparison. Braced initializers run
    // left to right, so both texts are made before the name is moved away.
    for (auto& name : names) keyed.push_back({Text(name, true), Text(name, false), std::move(name)});
    // "A.fit" and "a.fit" tie when folded, and the text then puts "A.fit" first. Bytes decide
    // between UTF-8 and Latin-1 spellings of one text, so only identical names compare equal and
    // the result does not depend on the input order.
    std::sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
        if (a.folded != b.folded) return a.folded < b.folded;
        if (a.text != b.text) return a.text < b.text;
        return a.bytes < b.bytes;
    });
    for (std::size_t i = 0; i < names.size(); ++i) names[i] = std::move(keyed[i].bytes);
}

std::vector<std::string> ListFrames(const std::string& folder, std::string_view mask)
{
    std::vector<std::string> names;
    // A folder that cannot be read gives an empty list here, just like one without matching files.
    for (auto& name : ListFolder(folder, TEntryKind::Files))
        if (NameMatchesMask(name, mask)) names.push_back(std::move(name));
    SortListedNames(names);
    return names;
}

} // namespace nebulo
