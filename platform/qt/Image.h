// The image area: shows a picture at its own size from the top-left corner.
#pragma once

#include <QImage>
#include <QWidget>

namespace nebulo {

// A widget that draws its picture with the picture's top-left corner on its own, neither
// stretched nor centred, cut off at its edges. It keeps its own copy of the picture handed to
// it, so the caller may change or release its image afterwards. With no picture (or an empty
// one) it draws nothing and the parent's background shows through. It takes no focus.
class TImage : public QWidget {
public:
    explicit TImage(QWidget* parent = nullptr);

    const QImage& Picture() const { return picture_; }
    // Replaces the picture by a copy of picture and redraws; a null image removes it.
    void SetPicture(const QImage& picture);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage picture_;
};

} // namespace nebulo
