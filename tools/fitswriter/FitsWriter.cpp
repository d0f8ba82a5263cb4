#include "tools/fitswriter/FitsWriter.h"

#include <bit>
#include <cstring>
#include <fstream>
#include <stdexcept>

namespace nebulo::fits {

std::string Card(std::string_view text)
{
    std::string card(text.substr(0, kCardLength));
    card.resize(kCardLength, ' ');
    return card;
}

namespace {

std::string KeywordField(std::string_view keyword)
{
    std::string field(keyword.substr(0, 8));
    field.resize(8, ' ');
    return field + "= ";
}

std::string WithComment(std::string text, std::string_view comment)
{
    if (!comment.empty()) {
        text += " / ";
        text += comment;
    }
    return Card(text);
}

template <typename T> void AppendBigEndian(std::string& out, T value)
{
    unsigned char bytes[sizeof(T)];
    std::memcpy(bytes, &value, sizeof(T));
    if constexpr (std::endian::native == std::endian::little) {
        for (std::size_t i = sizeof(T); i-- > 0;) out.push_back(static_cast<char>(bytes[i]));
    } else {
        out.append(reinterpret_cast<const char*>(bytes), sizeof(T));
    }
}

template <typename T> std::string BigEndianData(std::span<const T> values)
{
    std::string out;
    out.reserve(values.size() * sizeof(T));
    for (T v : values) AppendBigEndian(out, v);
    return out;
}

} // namespace

std::string ValueCard(std::string_view keyword, std::string_view value, std::string_view comment)
{
    std::string text = KeywordField(keyword);
    if (value.size() < 20) text.append(20 - value.size(), ' ');
    text += value;
    return WithComment(std::move(text), comment);
}

std::string IntCard(std::string_view keyword, long long value, std::string_view comment)
{
    return ValueCard(keyword, std::to_string(value), comment);
}

std::string LogicalCard(std::string_view keyword, bool value, std::string_view comment)
{
    return ValueCard(keyword, value ? "T" : "F", comment);
}

std::string StringCard(std::string_view keyword, std::string_view text, std::string_view comment)
{
    std::string value(text);
    if (value.size() < 8) value.resize(8, ' ');
    return WithComment(KeywordField(keyword) + "'" + value + "'", comment);
}

std::string EndCard() { return Card("END"); }

std::vector<std::string> ImageCards(int bitpix, long long width, long long height)
{
    return {LogicalCard("SIMPLE", true), IntCard("BITPIX", bitpix), IntCard("NAXIS", 2), IntCard("NAXIS1", width),
            IntCard("NAXIS2", height)};
}

std::string Header(const std::vector<std::string>& cards, bool padBlock)
{
    std::string out;
    for (const auto& card : cards) out += Card(card);
    if (padBlock && out.size() % kBlockLength != 0) out.append(kBlockLength - out.size() % kBlockLength, ' ');
    return out;
}

std::string DataUint8(std::span<const std::uint8_t> values)
{
    return std::string(reinterpret_cast<const char*>(values.data()), values.size());
}
std::string DataInt16(std::span<const std::int16_t> values) { return BigEndianData(values); }
std::string DataInt32(std::span<const std::int32_t> values) { return BigEndianData(values); }
std::string DataFloat32(std::span<const float> values) { return BigEndianData(values); }
std::string DataFloat64(std::span<const double> values) { return BigEndianData(values); }

std::string PadData(std::string data)
{
    if (data.size() % kBlockLength != 0) data.append(kBlockLength - data.size() % kBlockLength, '\0');
    return data;
}

std::string ImageFile(int bitpix, long long width, long long height, const std::string& data,
                      const std::vector<std::string>& extraCards)
{
    auto cards = ImageCards(bitpix, width, height);
    cards.insert(cards.end(), extraCards.begin(), extraCards.end());
    cards.push_back(EndCard());
    return Header(cards) + PadData(data);
}

void WriteFile(const std::string& path, std::string_view bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) throw std::runtime_error("cannot write " + path);
}

} // namespace nebulo::fits
