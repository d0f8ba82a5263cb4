// The two text-to-number conversions of the header reader, each on a piece of a card taken as
// a text of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace nebulo {

struct TWholeNumber {
    bool ok;            // the text was an optional sign and digits, with leading blanks only
    std::int64_t value; // the digits read up to the first character that could not be taken
};

// Leading blanks are skipped, an optional sign follows, then decimal digits; the conversion
// succeeds only when the text ends right after the digits. "     " fails with 0, "  765" gives
// 765, "5-" fails with 5. The value saturates instead of wrapping for absurdly long digit runs.
TWholeNumber WholeNumberConversion(std::string_view text);

struct TRealNumber {
    bool ok;
    float value; // rounded to single precision; 0 when !ok
};

// Leading blanks are skipped, an optional sign, digits with an optional "." and fraction digits
// (at least one digit in all), then an optional exponent "E" or "e" with an optional sign and at
// least one digit. The text must end right there: a trailing blank fails. The decimal value is
// rounded to extended precision, then to single. A value beyond single precision fails too: it
// cannot be stored.
TRealNumber RealNumberConversion(std::string_view text);

// A header value taken the tolerant way: the text is cut before a "/" if one occurs and
// stripped of blanks at both ends before the real-number conversion.
TRealNumber HeaderRealValue(std::string_view text);

// A whole-number header value taken the same tolerant way (cut before a "/", stripped of blanks,
// then the whole-number conversion): how a FITS reader reads NAXIS, NAXISn, PCOUNT and GCOUNT
// wherever the value stands in columns 11 to 80.
TWholeNumber HeaderWholeValue(std::string_view text);

// A whole-number header value read exactly in 64 bits, the same tolerant way (cut before a "/",
// stripped of blanks): an optional sign, then decimal digits, and nothing else. None when the
// text is not that or the number lies beyond 64 bits. BLANK is read so ("-9223372036854775808"
// must be that very number).
std::optional<std::int64_t> HeaderInt64Value(std::string_view text);

} // namespace nebulo
