#include "platform/qt/Fonts.h"

#include <QStringList>

#include <array>

namespace nebulo {

namespace {

struct StandIn {
    const char16_t* family;
    const char16_t* face; // installed by fonts-liberation
    QFont::StyleHint hint;
};

constexpr std::array kStandIns{
    StandIn{u"MS Sans Serif", u"Liberation Sans", QFont::SansSerif},
    StandIn{u"Courier New", u"Liberation Mono", QFont::TypeWriter},
};

} // namespace

QFont PixelFont(const QString& family, int pixelSize, bool bold)
{
    QFont font;
    QStringList families{family};
    for (const StandIn& standIn : kStandIns) {
        if (family.compare(QString::fromUtf16(standIn.family), Qt::CaseInsensitive) != 0) continue;
        // Qt tries the families in turn and takes the first it has, so the designed face wins
        // where it is installed.
        families.append(QString::fromUtf16(standIn.face));
        font.setStyleHint(standIn.hint);
    }
    font.setFamilies(families);
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    return font;
}

} // namespace nebulo
