// The image area: shows a picture whole, scaled down to fit where it is larger, or at its own
// size with scroll bars.
#pragma once

#include <QAbstractScrollArea>
#include <QImage>

namespace nebulo {

// A widget that shows a picture from its top-left corner, in one of two views:
// - fitted (the view at start): a picture that fits the area is drawn at its own size,
//   unscaled; a larger one (in either direction) is shown whole, scaled down with its
//   proportions kept to the largest size that fits (FitWithin), by area averaging
//   (ScaleDownRgb); resizing the area fits it again;
// - own size: the picture unscaled, with scroll bars where it is larger than the area; the user
//   scrolls with them, with the wheel, or by dragging the picture with the left mouse button.
// A double click with the left button on a picture switches between the two views; the view
// chosen stays for every later picture until it is switched again. A new picture starts at its
// top-left corner.
//
// It keeps its own copy of the picture handed to it (converted to RGB, 3 bytes a pixel, once),
// so the caller may change or release its image afterwards. With no picture (or an empty one) it
// draws nothing and the parent's background shows through; so it does around a picture that
// does not fill the area. It never takes the keyboard focus.
class TImage : public QAbstractScrollArea {
public:
    explicit TImage(QWidget* parent = nullptr);

    // The picture handed over, as the image area keeps it (QImage::Format_RGB888).
    const QImage& Picture() const { return picture_; }
    // Replaces the picture by a copy of picture and redraws; a null image removes it.
    void SetPicture(const QImage& picture);

    // Whether the fitted view is chosen (else the own-size view).
    bool Fitted() const { return fitted_; }
    // Chooses the view, as a double click does, from the picture's top-left corner.
    void SetFitted(bool fitted);

    // The size the picture is drawn at: in the fitted view the fitted size, else its own; 0 x 0
    // without a picture or before the area has a size.
    QSize ShownSize() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    // The scroll bars of the view and the picture's size against the area's.
    void UpdateScrollBars();
    // The picture as the fitted view draws it, scaled once per size of the area.
    const QImage& FittedPicture();
    bool Scrollable() const;

    QImage picture_;
    QImage scaled_; // the picture scaled to fit the area, made when first drawn at that size
    bool fitted_ = true;
    bool dragging_ = false;
    QPoint dragFrom_;   // where the drag began, in the area
    QPoint dragScroll_; // the scroll bars' values then
};

} // namespace nebulo
