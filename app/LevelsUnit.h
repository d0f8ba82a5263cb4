// The Levels window: the histogram of the shown frame's values (log counts; one curve per colour
// for a colour frame), the low and high level as two markers to drag, and two fields to type them
// in the frame's own values.
#pragma once

#include "app/flow/ScaleFlow.h"

#include <QLineEdit>
#include <QWidget>

#include <functional>

namespace nebulo {

class THistogramView;

class TLevelsForm : public QWidget {
public:
    explicit TLevelsForm(QWidget* parent = nullptr);

    // Shows histogram (I) with the levels low and high (I, values) on it.
    void ShowLevels(const TValueHistogram& histogram, double low, double high);
    double Low() const { return low_; }
    double High() const { return high_; }
    // Moves the levels as a drag or the fields would (I: in either order), and tells OnLevels.
    void SetLevels(double low, double high);

    THistogramView* Histogram = nullptr;
    QLineEdit* LowEdit = nullptr;
    QLineEdit* HighEdit = nullptr;

    // Called as the levels move (each step of a drag, each field typed): low <= high, in values.
    std::function<void(double low, double high)> OnLevels;
    // Called by Esc, before the window closes: what was there before it opened is to come back.
    std::function<void()> OnRestore;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void FieldsFromLevels();
    void LevelsFromFields();
    void Place();

    double low_ = 0.0, high_ = 1.0;
};

// The histogram's drawing and its two markers.
class THistogramView : public QWidget {
public:
    explicit THistogramView(TLevelsForm& form);
    void SetHistogram(const TValueHistogram& histogram);
    // The value at x (in the widget's pixels) and the other way round.
    double ValueAt(double x) const;
    double PlaceOf(double value) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    TLevelsForm& form_;
    TValueHistogram histogram_;
    int dragging_ = -1; // 0 the low marker, 1 the high one
};

} // namespace nebulo
