// The picture on a screen of two device pixels per pixel (run with QT_SCALE_FACTOR=2): 100 % is
// one frame pixel on one device pixel, and the fitted picture is made at the device pixels, not
// made at half the size and doubled by the toolkit.
#include "app/ViewChoices.h"
#include "raster/ZoomPicture.h"
#include "tests/windows/Frames.h"
#include "tests/windows/WindowFixture.h"

#include <QScrollBar>

namespace nebulo {
namespace {

class HighDensity : public test::WindowTest {
protected:
    void SetUp() override
    {
        dir.Write("medium.fit", test::XorFrame(1000, 700));
        Open(dir.Path());
        if (HauptForm->devicePixelRatioF() != 2.0) GTEST_SKIP() << "not run with QT_SCALE_FACTOR=2";
    }
    static TImage& Bild() { return *HauptForm->Bild; }
    // What the area shows, in device pixels.
    static QImage DeviceShot()
    {
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(Bild().viewport(), &leave);
        const QImage shot = Bild().viewport()->grab().toImage().convertToFormat(QImage::Format_RGB888);
        EXPECT_EQ(shot.devicePixelRatio(), 2.0);
        return shot;
    }
    // The frame's picture (RGB) made at width x height device pixels, as a whole.
    static QImage Made(QSize size)
    {
        const QImage picture = Bild().Picture().convertToFormat(QImage::Format_RGB888);
        TZoomSource source;
        SetZoomSource(TRgbView{picture.constBits(), picture.bytesPerLine(), picture.width(), picture.height()}, source);
        QImage made(size, QImage::Format_RGB888);
        RenderZoomed(source, size.width(), size.height(), {0, 0, size.width(), size.height()}, made.bits(), made.bytesPerLine());
        return made;
    }
};

TEST_F(HighDensity, FittedAtDevicePixelsAndOwnSizeOnePixelEach)
{
    Select("medium.fit");
    // The area of 371 x 289 holds 742 x 578 device pixels: 1000 x 700 fits as 742 x 519 (519.4).
    ASSERT_TRUE(Bild().Fitted());
    EXPECT_EQ(Bild().ShownSize(), QSize(742, 519));
    const QImage fitted = DeviceShot();
    EXPECT_EQ(fitted.copy(0, 0, 742, 519), Made({742, 519})) << "every device pixel an area average of its own";

    // 100 %: the frame's pixels one for one on the device pixels.
    QTest::keyClick(HauptForm->FileListBox, Qt::Key_1);
    EXPECT_EQ(Bild().ShownSize(), QSize(1000, 700));
    Bild().horizontalScrollBar()->setValue(0);
    Bild().verticalScrollBar()->setValue(0);
    QCoreApplication::processEvents();
    const QImage own = DeviceShot();
    const QImage picture = Bild().Picture().convertToFormat(QImage::Format_RGB888);
    const QSize seen = own.size().boundedTo(picture.size());
    ASSERT_GT(seen.width(), 600);
    EXPECT_EQ(own.copy(QRect({0, 0}, seen)), picture.copy(QRect({0, 0}, seen)));

    // The pixel under the pointer: logical (100, 60) covers device pixels 200..201 and 120..121.
    QTest::mouseMove(Bild().viewport(), {100, 60});
    EXPECT_EQ(Bild().ReadoutShown(), "X 201  Y 121  Value 176"); // 200 xor 120
}

} // namespace
} // namespace nebulo
