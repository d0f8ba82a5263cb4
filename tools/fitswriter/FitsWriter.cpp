/*
 * Assembles FITS files as strings: card builders give 80-character cards, Header joins them and
 * fills the block with blanks, the Data functions turn samples into big-endian bytes and PadData
 * fills their last block with zeros. The functions for whole units join the two parts, with END
 * after the caller's extra cards. A file with extensions is the primary unit's string followed by
 * theirs, and WriteFile stores it. Declared sizes are not checked against the data.
 */
#include "tools/fitswriter/FitsWriter.h"

#include "platform/ByteOrder.h"

#include <fstream>
#include <stdexcept>

namespace nebulo::fits {

std::string Card(std::string_view text)
{
    std::string card(text.substr(0, kFitsCard));
    card.resize(kFitsCard, ' ');
    return card;
}

namespace {

// Fills columns 1 to 10: the keyword cut or padded to 8, then the value indicator, so the value
// starts in column 11.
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
    // Card cuts at column 80, so a long comment loses its end.
    return Card(text);
}

template <typename T> std::string BigEndianData(std::span<const T> values)
{
    std::string out(values.size() * sizeof(T), '\0');
    auto* bytes = reinterpret_cast<std::uint8_t*>(out.data());
    // Value i starts at byte i * sizeof(T), the third int16 at byte 4, high byte first whatever
    // the host's order.
    for (std::size_t i = 0; i < values.size(); ++i) StoreBigEndian(bytes + i * sizeof(T), values[i]);
    return out;
}

} // namespace

std::string ValueCard(std::string_view keyword, std::string_view value, std::string_view comment)
{
    std::string text = KeywordField(keyword);
    // Ten columns are taken, so 20 more end in column 30: "16" gets 18 blanks before it.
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
    // The blanks go inside the quotes: IMAGE becomes 'IMAGE   '.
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
    // Extra cards may come in shorter than 80 characters; Card fills them, so the next one starts
    // on a card boundary.
    for (const auto& card : cards) out += Card(card);
    // Six cards are 480 bytes and get 2400 blanks; a header that already ends on a block gets
    // none.
    if (padBlock && out.size() % kFitsBlock != 0) out.append(kFitsBlock - out.size() % kFitsBlock, ' ');
    return out;
}

std::string DataUint8(std::span<const std::uint8_t> values)
{
    return std::string(reinterpret_cast<const char*>(values.data()), values.size());
}
std::string DataInt16(std::span<const std::int16_t> values) { return BigEndianData(values); }
std::string DataInt32(std::span<const std::int32_t> values) { return BigEndianData(values); }
std::string DataInt64(std::span<const std::int64_t> values) { return BigEndianData(values); }
std::string DataFloat32(std::span<const float> values) { return BigEndianData(values); }
std::string DataFloat64(std::span<const double> values) { return BigEndianData(values); }

std::string PadData(std::string data)
{
    // 4800 bytes reach 1920 into the second block and get 960 zeros; empty data stays empty, so a
    // unit without data is its header alone.
    if (data.size() % kFitsBlock != 0) data.append(kFitsBlock - data.size() % kFitsBlock, '\0');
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

namespace {

std::vector<std::string> AxisCards(int bitpix, const std::vector<long long>& axes)
{
    std::vector<std::string> cards{IntCard("BITPIX", bitpix), IntCard("NAXIS", static_cast<long long>(axes.size()))};
    for (std::size_t i = 0; i < axes.size(); ++i) cards.push_back(IntCard("NAXIS" + std::to_string(i + 1), axes[i]));
    return cards;
}

std::string Hdu(std::vector<std::string> cards, const std::vector<std::string>& extraCards, const std::string& data)
{
    cards.insert(cards.end(), extraCards.begin(), extraCards.end());
    cards.push_back(EndCard());
    return Header(cards) + PadData(data);
}

} // namespace

std::string PrimaryImage(int bitpix, const std::vector<long long>& axes, const std::string& data,
                         const std::vector<std::string>& extraCards)
{
    auto cards = AxisCards(bitpix, axes);
    // SIMPLE has to be the first card of the file, ahead of those AxisCards gives.
    cards.insert(cards.begin(), LogicalCard("SIMPLE", true));
    return Hdu(cards, extraCards, data);
}

std::string EmptyPrimary(const std::vector<std::string>& extraCards)
{
    return Hdu({LogicalCard("SIMPLE", true), IntCard("BITPIX", 8), IntCard("NAXIS", 0), LogicalCard("EXTEND", true)},
               extraCards, "");
}

std::string ImageExtension(int bitpix, const std::vector<long long>& axes, const std::string& data,
                           const std::vector<std::string>& extraCards)
{
    auto cards = AxisCards(bitpix, axes);
    cards.insert(cards.begin(), StringCard("XTENSION", "IMAGE"));
    // PCOUNT and GCOUNT have to follow the last NAXISn directly, so they go in before the extra
    // cards.
    cards.push_back(IntCard("PCOUNT", 0));
    cards.push_back(IntCard("GCOUNT", 1));
    return Hdu(cards, extraCards, data);
}

std::string TableExtension(long long rowBytes, long long rows, const std::string& data,
                           const std::vector<std::string>& extraCards, long long pcount)
{
    // TFIELDS is fixed at 1, so extraCards describe that single column; pcount declares the heap
    // bytes that follow the rows.
    std::vector<std::string> cards{StringCard("XTENSION", "BINTABLE"), IntCard("BITPIX", 8), IntCard("NAXIS", 2),
                                   IntCard("NAXIS1", rowBytes),       IntCard("NAXIS2", rows), IntCard("PCOUNT", pcount),
                                   IntCard("GCOUNT", 1),              IntCard("TFIELDS", 1)};
    return Hdu(cards, extraCards, data);
}

void WriteFile(const std::string& path, std::string_view bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Closing flushes the buffer, so the check after it also catches a write that fails only then,
    // as well as a file that never opened.
    out.close();
    if (!out) throw std::runtime_error("cannot write " + path);
}

} // namespace nebulo::fits
