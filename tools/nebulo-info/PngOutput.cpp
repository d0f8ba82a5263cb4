// nebulo-info's PNG module: the display bitmap decoded by the viewer's own bitmap decoder (Qt's
// BMP reader), saved as PNG.
#include "tools/nebulo-info/PngModule.h"

#include "platform/MemoryStream.h"
#include "platform/qt/Bitmap.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>

#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

namespace {

int Fail(const std::string& message, char* error, std::size_t errorSize)
{
    // With no room at all the message is dropped, since errorSize - 1 would wrap around. strncpy
    // leaves a message that is too long unterminated, so the last byte is set by hand.
    if (errorSize > 0) {
        std::strncpy(error, message.c_str(), errorSize - 1);
        error[errorSize - 1] = '\0';
    }
    return 1;
}

} // namespace

// C linkage keeps the name unmangled and default visibility exports it, so the symbol can be
// looked up by name once the module is loaded.
extern "C" __attribute__((visibility("default"))) int NebuloEncodePng(const unsigned char* bmp, std::size_t size,
                                                                       unsigned char** png, std::size_t* pngSize,
                                                                       char* error, std::size_t errorSize)
{
    // Exceptions must not cross the C interface, so standard ones become a message and a result of
    // 1.
    try {
        nebulo::TMemoryStream stream;
        stream.Write(bmp, size);
        const QImage picture = nebulo::DecodeBitmap(stream);
        if (picture.isNull())
            return Fail("the picture is empty (the frame is narrower than 4 display columns); no PNG written", error,
                        errorSize);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        if (!picture.save(&buffer, "PNG")) return Fail("cannot encode the picture as PNG", error, errorSize);
        *pngSize = static_cast<std::size_t>(bytes.size());
        *png = static_cast<unsigned char*>(std::malloc(*pngSize));
        // The PNG is copied to malloc memory because the QByteArray dies on return; the caller
        // then owns that copy.
        if (*png == nullptr) return Fail("out of memory", error, errorSize);
        std::memcpy(*png, bytes.constData(), *pngSize);
        return 0;
    } catch (const std::exception& e) {
        return Fail(e.what(), error, errorSize);
    }
}

// Pairs with the malloc in NebuloEncodePng, so allocation and release stay in one module; null is
// accepted.
extern "C" __attribute__((visibility("default"))) void NebuloReleasePng(unsigned char* png) { std::free(png); }
