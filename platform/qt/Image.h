// The image area: shows the frame's picture fitted into the area or at a zoom the user chooses,
// with the frame pixel under the pointer told in a line drawn over its bottom edge.
#pragma once

#include "raster/ZoomPicture.h"

#include <QAbstractScrollArea>
#include <QImage>

#include <functional>
#include <vector>

namespace nebulo {

// A picture of size whose pixels (format, bytesPerPixel) lie on large pages, uninitialised: some
// tens of megabytes written at once. Raises std::bad_alloc when there is no memory for it.
QImage NewPicture(QSize size, QImage::Format format, int bytesPerPixel);

// A widget that shows a picture (one pixel for each frame pixel) from its top-left corner, at a
// scale in device pixels per picture pixel (the screen's own pixels, so that 100 % shows one
// picture pixel on one pixel of the screen whatever the toolkit's scale factor):
// - fitted (the view at start): a picture that fits the area is drawn at its own size; a larger
//   one is shown whole, scaled down with its proportions kept to the largest size that fits
//   (FitWithin); resizing the area fits it again;
// - a fixed scale from 1/32 to 32 (the ladder of ZoomView.h): above 100 % each picture pixel is a
//   sharp square, below it the area averages of ScaleDownRgb; scroll bars where the picture is
//   larger than the area.
// Only the part that the area shows is made. The wheel zooms by one step about the point under
// the pointer, which stays under it (with or without Ctrl); Shift with the wheel, a sideways
// wheel, the scroll bars and dragging the picture with the left button move it. A double click
// with the left button switches between the fitted view and 100 %, centred on the point clicked.
// The view chosen holds for every later picture, which starts at its top-left corner.
//
// It keeps its own copy of the picture handed to it (palette pictures as they are, others as RGB,
// 3 bytes a pixel), so the caller may change or release its image afterwards. With no picture (or
// an empty one) it draws nothing and the parent's background shows through; so it does around a
// picture that does not fill the area. It never takes the keyboard focus.
class TImage : public QAbstractScrollArea {
public:
    explicit TImage(QWidget* parent = nullptr);

    // The picture handed over, as the image area keeps it (QImage::Format_Indexed8 with its
    // colour table, or QImage::Format_RGB888).
    const QImage& Picture() const;
    // Replaces the picture by a copy of picture and redraws; a null image removes it.
    void SetPicture(const QImage& picture);
    // The same without the copy, for a picture of palette indices or RGB888 that owns its pixels
    // and that the caller gives up.
    void TakePicture(QImage&& picture);
    // A frame of size whose picture makePicture makes (a picture of palette indices or RGB888, as
    // TakePicture takes it) only when a view or Picture() first needs its pixels; firstHalving is
    // that picture halved (RGB, rows of size width / 2 x 3 bytes, each pixel the mean of a 2 x 2
    // block rounded halves up), from which the reduced views are made meanwhile. Without it (an
    // odd side, or the wrong size) the picture is made at once. keepPlace: the same frame drawn
    // anew (another scale) keeps the part shown where the size is the same, rather than
    // starting at the top-left corner.
    void TakeFrame(QSize size, std::function<QImage()> makePicture, TLargeBytes firstHalving, bool keepPlace = false);

    // Whether the fitted view is chosen, and the scale shown (the fitted scale in the fitted view).
    bool Fitted() const { return fitted_; }
    double Scale() const;
    // Chooses the fitted view, or 100 % from the picture's top-left corner.
    void SetFitted(bool fitted);
    // Chooses the view without moving the picture from its top-left corner: fitted, or scale.
    void SetZoom(bool fitted, double scale);
    // Zooms to scale (clamped to the ladder's ends) keeping the picture point under anchor (a
    // point of the area, in its own coordinates) where it is; a scale equal to the fitted one
    // chooses the fitted view.
    void ZoomAbout(double scale, QPointF anchor);
    // One step of the ladder in or out, about the area's centre; 100 % about the centre.
    void ZoomIn();
    void ZoomOut();
    void ShowOwnSize();

    // The size of the whole picture at the present scale, in device pixels; 0 x 0 without a
    // picture or before the area has a size.
    QSize ShownSize() const;
    // The picture pixel (from 0) whose area holds the area's point at (in its own coordinates):
    // false where the point shows no picture.
    bool PixelAt(QPointF at, QPoint& pixel) const;
    // Circles drawn over the picture (the measured stars): centres in picture pixels (0, 0 the
    // top-left corner of the first pixel), radii in picture pixels (drawn at least 4 device
    // pixels wide). They stay until set again; none by default.
    struct TMark {
        double x = 0, y = 0, radius = 0;
    };
    void SetMarks(std::vector<TMark> marks);
    const std::vector<TMark>& Marks() const { return marks_; }

    // The line drawn over the bottom edge while the pointer is over the picture ("" when none).
    const QString& ReadoutShown() const { return readout_; }

    // Called with the picture pixel under the pointer, 1-based (x the column, y the row), for the
    // text of the line at the bottom edge.
    std::function<QString(int x, int y)> OnReadout;
    // Called after the user changed the zoom (wheel, double click, the steps above).
    std::function<void()> OnZoomChanged;
    // Called for the area's context menu (right button), with the point in global coordinates.
    std::function<void(QPoint global)> OnContextMenu;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    bool viewportEvent(QEvent* event) override;

private:
    void PictureChanged();
    void SourceFromPicture();
    void MakePicture(); // the frame's picture where TakeFrame left it to be made
    void TakeFrameAnew(QSize size, std::function<QImage()> makePicture, TLargeBytes firstHalving);
    // The scroll bars of the view and the picture's size against the area's.
    void UpdateScrollBars();
    bool Scrollable() const;
    double Ratio() const;   // device pixels per pixel of the area's coordinates
    QSize AreaSize() const; // the area in device pixels
    QSize AreaFor(QSize shown) const; // ... once the scroll bars a picture of shown pixels needs are there
    double FittedScale() const;
    QPoint Offset() const; // the shown pixel at the area's top-left corner
    void SetReadout(const QString& text);
    QRect ReadoutRect() const;
    void FollowPointer(QPointF at);
    void Zoomed();

    QImage picture_;
    QSize frame_;                         // the frame's size, also before its picture is made
    std::function<QImage()> makePicture_; // makes picture_ when it is still to be made
    TZoomSource source_;
    QImage shown_;       // the part of the shown picture last made
    QSize shownSize_;    // ... of the whole picture of this size
    QPoint shownOffset_; // ... from this shown pixel
    bool fitted_ = true;
    double scale_ = 1.0; // when not fitted
    bool dragging_ = false;
    QPoint dragFrom_;   // where the drag began, in the area
    QPoint dragScroll_; // the scroll bars' values then
    double wheelTurn_ = 0; // wheel turned but not yet a whole step (fine-grained wheels)
    QString readout_;
    std::vector<TMark> marks_;
    // The last zoom about a point: where in the area, the frame point kept there, and the place
    // and scale it left (a step from the same place and scale keeps the same frame point).
    QPointF anchorAt_{-1, -1};
    QPointF anchorFrame_;
    QPoint anchorOffset_;
    double anchorScale_ = 0;
};

} // namespace nebulo
