#include "platform/qt/Bitmap.h"

#include "platform/Bytes.h"
#include "platform/Errors.h"

#include <QBuffer>
#include <QByteArray>
#include <QImageReader>

#include <cstdint>
#include <span>

namespace nebulo {

namespace {

constexpr std::size_t kFileHeaderSize = 14;
constexpr std::size_t kInfoHeaderSize = 40; // the smallest information header that has a width field
constexpr std::size_t kWidthOffset = kFileHeaderSize + 4;

// A BMP file header followed by an information header of 40 bytes or more whose width is 0.
bool DeclaresWidthZero(std::span<const std::uint8_t> bytes)
{
    return bytes.size() >= kFileHeaderSize + kInfoHeaderSize && bytes[0] == 'B' && bytes[1] == 'M' &&
           LittleEndian32(bytes, kFileHeaderSize) >= kInfoHeaderSize && LittleEndian32(bytes, kWidthOffset) == 0;
}

} // namespace

QImage DecodeBitmap(const TMemoryStream& stream)
{
    const auto bytes = stream.Bytes();
    if (DeclaresWidthZero(bytes)) return {};

    QByteArray data = QByteArray::fromRawData(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<qsizetype>(bytes.size()));
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "BMP");
    QImage picture = reader.read();
    if (picture.isNull()) throw InvalidBitmap();
    return picture; // the reader decodes into memory of its own, never into the stream's bytes
}

} // namespace nebulo
