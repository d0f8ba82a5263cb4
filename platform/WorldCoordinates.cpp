#include "platform/WorldCoordinates.h"

#include "platform/CardText.h"
#include "platform/FitsFacts.h"

#include <wcslib/wcs.h>
#include <wcslib/wcsfix.h>
#include <wcslib/wcshdr.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace nebulo {

namespace {

constexpr std::size_t kCard = kFitsCard;

// The cards of header up to and including END (END's block may hold anything after it).
std::string CardsToEnd(std::string_view header)
{
    std::string cards;
    for (std::size_t at = 0; at + kCard <= header.size(); at += kCard) {
        const std::string_view card = header.substr(at, kCard);
        const std::size_t start = cards.size();
        cards.append(card);
        // A header's cards hold printable ASCII only; wcslib's card scanner does not end on
        // other bytes (a NUL kept it turning for ever), so any other byte is read as a blank.
        for (std::size_t i = start; i < cards.size(); ++i)
            if (cards[i] < 0x20 || cards[i] > 0x7e) cards[i] = ' ';
        // A text value whose quotes do not close on its own card is not given to wcslib at all
        // (its card scanner then copies past the end of its buffers): the card is read as blank.
        if (cards.compare(start + 8, 2, "= ") == 0) {
            const TCardText value = ReadCardText(std::string_view(cards).substr(start + 10, kCard - 10));
            if (value.quoted && !value.closed) cards.replace(start, kCard, kCard, ' ');
        }
        // The header ends at its END keyword, whatever the rest of that card holds.
        if (card.starts_with("END     ")) break;
    }
    return cards;
}

// NAXISn of the header (I: its cards; O: the lengths of axes 1..NAXIS, 0 where a card is missing).
std::vector<int> AxisLengths(std::string_view cards)
{
    auto value = [&](std::string_view keyword) -> long long {
        for (std::size_t at = 0; at + kCard <= cards.size(); at += kCard) {
            const std::string_view card = cards.substr(at, kCard);
            const std::string_view name = card.substr(0, 8);
            if (name.substr(0, keyword.size()) != keyword || name.find_first_not_of(' ', keyword.size()) != std::string_view::npos)
                continue;
            if (card.substr(8, 2) != "= ") return -1;
            std::string_view text = card.substr(10);
            text = text.substr(0, text.find('/'));
            const auto first = text.find_first_not_of(' ');
            if (first == std::string_view::npos) return -1;
            text = text.substr(first);
            long long n = -1;
            const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), n);
            if (error != std::errc() || text.find_first_not_of(' ', static_cast<std::size_t>(end - text.data())) != std::string_view::npos)
                return -1;
            return n;
        }
        return -1;
    };
    const long long naxis = value("NAXIS");
    std::vector<int> lengths;
    for (long long i = 1; i <= std::min<long long>(naxis, 99); ++i) {
        const long long n = value("NAXIS" + std::to_string(i));
        lengths.push_back(n > 0 && n <= INT32_MAX ? static_cast<int>(n) : 0);
    }
    return lengths;
}

std::string AxisName(const char* type)
{
    std::string name(type);
    while (!name.empty() && (name.back() == ' ' || name.back() == '-')) name.pop_back();
    return name;
}

// value with decimals digits after a ".", whatever the locale.
std::string Fixed(double value, int decimals, bool sign = false)
{
    std::array<char, 64> text{};
    char* out = text.data();
    if (sign && !std::signbit(value)) *out++ = '+';
    const auto result = std::to_chars(out, text.data() + text.size(), value, std::chars_format::fixed, decimals);
    return std::string(text.data(), result.ptr);
}

// n as at least two digits.
std::string TwoDigits(std::int64_t n)
{
    return (n < 10 ? "0" : "") + std::to_string(n);
}

} // namespace

struct TWorldCoordinates::State {
    wcsprm* all = nullptr; // the descriptions wcspih found (count of them), freed by wcsvfree
    int count = 0;
    wcsprm* wcs = nullptr;  // the primary one, set up, when it has a celestial pair
    bool equatorial = false;
    std::string longitudeName, latitudeName;
    mutable std::vector<double> pixel, image, world; // room for one point: wcsp2s works per axis

    ~State()
    {
        if (all != nullptr) wcsvfree(&count, &all);
    }
};

TWorldCoordinates::TWorldCoordinates() : state_(std::make_unique<State>()) {}
TWorldCoordinates::~TWorldCoordinates() = default;
TWorldCoordinates::TWorldCoordinates(TWorldCoordinates&&) noexcept = default;
TWorldCoordinates& TWorldCoordinates::operator=(TWorldCoordinates&&) noexcept = default;

bool TWorldCoordinates::Read(std::string_view header)
{
    state_ = std::make_unique<State>();
    State& s = *state_;
    std::string cards = CardsToEnd(header);
    if (cards.empty()) return false;
    int rejected = 0;
    // ctrl 0: wcspih reports nothing; the cards it cannot take are simply not used.
    if (wcspih(cards.data(), static_cast<int>(cards.size() / kCard), WCSHDR_all, 0, &rejected, &s.count, &s.all) != 0)
        return false;
    wcsprm* chosen = nullptr;
    for (int i = 0; i < s.count; ++i)
        if (s.all[i].alt[0] == ' ' || s.all[i].alt[0] == '\0') chosen = &s.all[i];
    if (chosen == nullptr) return false;

    // The fixes a reader of the field applies to every header: dates, units, deprecated
    // projection codes (NCP as SIN, GLS as SFL), spectral types, cylindrical projections whose
    // reference lies off the equator (which needs the image's size).
    std::vector<int> lengths = AxisLengths(cards);
    lengths.resize(static_cast<std::size_t>(std::max(chosen->naxis, 0)), 0);
    const bool sized = !lengths.empty() && std::all_of(lengths.begin(), lengths.end(), [](int n) { return n > 0; });
    std::array<int, NWCSFIX> fixed{};
    wcsfix(0, sized ? lengths.data() : nullptr, chosen, fixed.data());

    if (wcsset(chosen) != 0 || chosen->lng < 0 || chosen->lat < 0 || chosen->naxis < 2) return false;
    s.wcs = chosen;
    s.longitudeName = AxisName(chosen->lngtyp);
    s.latitudeName = AxisName(chosen->lattyp);
    s.equatorial = s.longitudeName == "RA" && s.latitudeName == "DEC";
    const auto n = static_cast<std::size_t>(chosen->naxis);
    s.pixel.assign(n, 1.0);
    s.image.assign(n, 0.0);
    s.world.assign(n, 0.0);
    return true;
}

bool TWorldCoordinates::Celestial() const { return state_->wcs != nullptr; }
bool TWorldCoordinates::Equatorial() const { return state_->equatorial; }
const std::string& TWorldCoordinates::LongitudeName() const { return state_->longitudeName; }
const std::string& TWorldCoordinates::LatitudeName() const { return state_->latitudeName; }

bool TWorldCoordinates::PixelToSky(double x, double y, double& longitude, double& latitude) const
{
    const State& s = *state_;
    if (s.wcs == nullptr) return false;
    std::fill(s.pixel.begin(), s.pixel.end(), 1.0); // further axes: the first plane
    s.pixel[0] = x;
    s.pixel[1] = y;
    double phi = 0, theta = 0;
    int status = 0;
    if (wcsp2s(s.wcs, 1, s.wcs->naxis, s.pixel.data(), s.image.data(), &phi, &theta, s.world.data(), &status) != 0 ||
        status != 0)
        return false;
    longitude = s.world[static_cast<std::size_t>(s.wcs->lng)];
    latitude = s.world[static_cast<std::size_t>(s.wcs->lat)];
    if (!std::isfinite(longitude) || !std::isfinite(latitude)) return false;
    if (s.equatorial) {
        longitude = std::fmod(longitude, 360.0);
        if (longitude < 0) longitude += 360.0;
        if (longitude >= 360.0) longitude = 0.0;
    }
    return true;
}

std::string SkyWords(const TWorldCoordinates& world, double longitude, double latitude)
{
    if (!world.Equatorial()) {
        // A value that rounds to 0 prints as 0, not "-0.00000".
        auto zeroed = [](double v) { return std::fabs(v) < 0.5e-5 ? 0.0 : v; };
        return world.LongitudeName() + " " + Fixed(zeroed(longitude), 5) + "  " + world.LatitudeName() + " " +
               Fixed(zeroed(latitude), 5);
    }

    // Rounded once, as a whole count of the last digit's unit: carries run into minutes, hours
    // and degrees, never "60.000".
    std::int64_t ms = std::llround(longitude / 15.0 * 3600.0 * 1000.0);
    if (ms >= std::int64_t{24} * 3600 * 1000) ms -= std::int64_t{24} * 3600 * 1000;
    if (ms < 0) ms = 0;
    const std::int64_t hours = ms / 3600000, minutes = ms / 60000 % 60, seconds = ms / 1000 % 60, milli = ms % 1000;
    std::string millis = std::to_string(milli);
    millis.insert(0, 3 - millis.size(), '0');

    const bool south = latitude < 0;
    const std::int64_t cs = std::llround(std::fabs(latitude) * 3600.0 * 100.0);
    const std::int64_t degrees = cs / 360000, arcminutes = cs / 6000 % 60, arcseconds = cs / 100 % 60, centi = cs % 100;
    return "RA " + TwoDigits(hours) + ":" + TwoDigits(minutes) + ":" + TwoDigits(seconds) + "." + millis + "  Dec " +
           (south && cs > 0 ? "-" : "+") + TwoDigits(degrees) + ":" + TwoDigits(arcminutes) + ":" + TwoDigits(arcseconds) +
           "." + TwoDigits(centi);
}

std::string SkyDegrees(double longitude, double latitude)
{
    // -0 after rounding prints as 0, with its sign for the latitude: "+0.00000000".
    auto zeroed = [](double v) { return std::fabs(v) < 0.5e-8 ? 0.0 : v; };
    return "(" + Fixed(zeroed(longitude), 8) + " " + Fixed(zeroed(latitude), 8, true) + ")";
}

} // namespace nebulo
