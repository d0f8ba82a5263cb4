// The one part of nebulo-info that needs Qt: the display bitmap decoded by the viewer's own
// bitmap decoder, saved as PNG.
#include "tools/nebulo-info/Output.h"

#include "platform/qt/Bitmap.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>

namespace nebulo {

std::string PngBytes(const TSelection& selection)
{
    const QImage picture = DecodeBitmap(selection.bitmap);
    if (picture.isNull())
        throw OutputError("the picture is empty (the frame is narrower than 4 display columns); no PNG written");
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!picture.save(&buffer, "PNG")) throw OutputError("cannot encode the picture as PNG");
    return png.toStdString();
}

} // namespace nebulo
