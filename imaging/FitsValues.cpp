/*
 * Turns header text into numbers by scanning it character by character, and reports failure in the
 * result. The two Conversion functions want the text to end right after the number, while the
 * Header functions first pass it through ValueField, which drops a slash with what follows it and
 * the blanks at both ends. HeaderInt64Value parses by itself instead of using
 * WholeNumberConversion, whose value stops growing at a cap and so is not exact over 64 bits.
 */
#include "imaging/FitsValues.h"

#include <charconv>
#include <cmath>
#include <string>

namespace nebulo {

namespace {
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
} // namespace

TWholeNumber WholeNumberConversion(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size() && text[i] == ' ') ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    const std::size_t firstDigit = i;
    std::int64_t magnitude = 0;
    constexpr std::int64_t kCap = std::int64_t{1} << 40; // far beyond any FITS field; no overflow
    for (; i < text.size() && IsDigit(text[i]); ++i) {
        // The cap is tested before the multiplication, so the value stays under 2^40 * 10 and
        // cannot wrap. Digits past it are still scanned, which lets a very long run succeed with a
        // saturated value.
        if (magnitude < kCap) magnitude = magnitude * 10 + (text[i] - '0');
    }
    // A sign alone fails because i has not moved past firstDigit.
    const bool ok = i > firstDigit && i == text.size();
    return {ok, negative ? -magnitude : magnitude};
}

TRealNumber RealNumberConversion(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size() && text[i] == ' ') ++i;
    std::size_t start = i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    // from_chars takes no leading "+"; it is dropped after the syntax check below.
    const bool plus = start < text.size() && text[start] == '+';
    // Digits on both sides of the point share one count, so "5." and ".5" pass and "." fails.
    std::size_t digits = 0;
    for (; i < text.size() && IsDigit(text[i]); ++i) ++digits;
    if (i < text.size() && text[i] == '.') {
        ++i;
        for (; i < text.size() && IsDigit(text[i]); ++i) ++digits;
    }
    if (digits == 0) return {false, 0.0f};
    if (i < text.size() && (text[i] == 'E' || text[i] == 'e')) {
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
        std::size_t exponentDigits = 0;
        for (; i < text.size() && IsDigit(text[i]); ++i) ++exponentDigits;
        if (exponentDigits == 0) return {false, 0.0f};
    }
    if (i != text.size()) return {false, 0.0f};

    if (plus) ++start;
    const std::string number(text.substr(start));
    long double extended = 0.0L;
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), extended);
    // from_chars gives the same error for both directions and leaves extended unchanged, so the
    // sign of the written exponent decides: "1e-9999" becomes 0, "1e9999" fails.
    if (error == std::errc::result_out_of_range) {
        // Too small for extended precision is 0; too large cannot be stored at all.
        const bool tiny = number.find_first_of("eE") != std::string::npos &&
                          number.find('-', number.find_first_of("eE")) != std::string::npos;
        if (!tiny) return {false, 0.0f};
        return {true, number.front() == '-' ? -0.0f : 0.0f};
    }
    if (error != std::errc() || end != number.data() + number.size()) return {false, 0.0f};
    const float single = static_cast<float>(extended);
    // "1e39" fits the extended type but turns infinite as a single, so it is refused.
    if (std::isinf(single)) return {false, 0.0f};
    return {true, single};
}

namespace {

// text cut before a "/" and stripped of blanks at both ends; empty when nothing is left.
std::string_view ValueField(std::string_view text)
{
    if (const auto slash = text.find('/'); slash != std::string_view::npos) text = text.substr(0, slash);
    const auto first = text.find_first_not_of(' ');
    // Needed before the substr below, which throws when its start is npos.
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(' ');
    return text.substr(first, last - first + 1);
}

} // namespace

TRealNumber HeaderRealValue(std::string_view text)
{
    const std::string_view field = ValueField(text);
    if (field.empty()) return {false, 0.0f};
    return RealNumberConversion(field);
}

TWholeNumber HeaderWholeValue(std::string_view text) { return WholeNumberConversion(ValueField(text)); }

std::optional<std::int64_t> HeaderInt64Value(std::string_view text)
{
    std::string_view field = ValueField(text);
    const bool plus = field.starts_with('+');
    if (plus) field.remove_prefix(1); // from_chars takes a minus sign only
    // Once a plus has been dropped, a minus is not accepted as well: "+-5" fails at the digit
    // test.
    const std::size_t firstDigit = !plus && field.starts_with('-') ? 1 : 0;
    if (field.size() <= firstDigit || !IsDigit(field[firstDigit])) return std::nullopt;
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), value);
    if (error != std::errc() || end != field.data() + field.size()) return std::nullopt;
    return value;
}

} // namespace nebulo
