/*
 * Lets the user set the low and high level of a frame by dragging markers over its histogram or by
 * typing numbers. The form holds the levels; the drawing keeps a copy of the histogram and asks
 * the form for the levels at each paint and drag. Drags and typed values both go through
 * SetLevels, which puts them in order, refreshes the fields and the drawing and calls OnLevels.
 * ShowLevels sets the same state from outside without that call.
 */
#include "app/LevelsUnit.h"

#include "app/WindowLook.h"
#include "app/flow/SummaryLines.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace nebulo {

namespace {
constexpr int kWidth = 440, kHeight = 230;
constexpr int kMargin = 8, kFieldsHeight = 24;
} // namespace

TLevelsForm::TLevelsForm(QWidget* parent) : QWidget(parent)
{
    setWindowFlags(Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setWindowTitle("Levels");
    setFont(WindowFont());
    resize(kWidth, kHeight);
    setMinimumSize(260, 150);
    // Closing the main window ends the program whether or not this window is open.
    setAttribute(Qt::WA_QuitOnClose, false);

    Histogram = new THistogramView(*this);
    LowEdit = new QLineEdit(this);
    HighEdit = new QLineEdit(this);
    LowEdit->setObjectName("low");
    HighEdit->setObjectName("high");
    LowEdit->setToolTip("The low level (black), in the frame's values");
    HighEdit->setToolTip("The high level (white), in the frame's values");
    // Place finds these labels by their text, so changing "Low" here means changing it there too.
    new QLabel("Low", this);
    new QLabel("High", this);
    // editingFinished comes on Return or when the field loses focus, so a half-typed number moves
    // nothing.
    connect(LowEdit, &QLineEdit::editingFinished, this, [this] { LevelsFromFields(); });
    connect(HighEdit, &QLineEdit::editingFinished, this, [this] { LevelsFromFields(); });
    Place();
}

// At the first size of 440 x 230, half is 212: the low label stands at 8 and its field runs from
// 48 to 212, the high ones start at 220 and 260. The histogram is 182 high, which leaves one
// margin above the fields.
void TLevelsForm::Place()
{
    const int fieldsTop = height() - kMargin - kFieldsHeight;
    Histogram->setGeometry(kMargin, kMargin, width() - 2 * kMargin, fieldsTop - 2 * kMargin);
    const auto labels = findChildren<QLabel*>();
    const int half = (width() - 2 * kMargin) / 2;
    for (QLabel* label : labels) {
        const int at = label->text() == "Low" ? kMargin : kMargin + half;
        label->setGeometry(at, fieldsTop, 40, kFieldsHeight);
    }
    LowEdit->setGeometry(kMargin + 40, fieldsTop, half - 48, kFieldsHeight);
    HighEdit->setGeometry(kMargin + half + 40, fieldsTop, half - 48, kFieldsHeight);
}

void TLevelsForm::resizeEvent(QResizeEvent*)
{
    if (HighEdit) Place();
}

void TLevelsForm::ShowLevels(const TValueHistogram& histogram, double low, double high)
{
    Histogram->SetHistogram(histogram);
    low_ = std::min(low, high);
    high_ = std::max(low, high);
    FieldsFromLevels();
    Histogram->update();
}

void TLevelsForm::SetLevels(double low, double high)
{
    // NaN or infinity is turned down before it reaches the members or OnLevels, and the fields
    // show the old levels again.
    if (!std::isfinite(low) || !std::isfinite(high)) return FieldsFromLevels();
    low_ = std::min(low, high);
    high_ = std::max(low, high);
    FieldsFromLevels();
    Histogram->update();
    if (OnLevels) OnLevels(low_, high_);
}

void TLevelsForm::FieldsFromLevels()
{
    LowEdit->setText(QString::fromStdString(FormatGeneral(low_)));
    HighEdit->setText(QString::fromStdString(FormatGeneral(high_)));
}

void TLevelsForm::LevelsFromFields()
{
    // Typed with "." as the decimal separator, whatever the locale (as the lines write them).
    bool lowRead = false, highRead = false;
    const double low = QLocale::c().toDouble(LowEdit->text().trimmed(), &lowRead);
    const double high = QLocale::c().toDouble(HighEdit->text().trimmed(), &highRead);
    if (!lowRead || !highRead) return FieldsFromLevels(); // not a number: the levels stay
    if (low == low_ && high == high_) return;
    SetLevels(low, high);
}

void TLevelsForm::keyPressEvent(QKeyEvent* event)
{
    // Esc goes back to the earlier state through OnRestore; closing by the title bar does not call
    // it.
    if (event->key() != Qt::Key_Escape) return QWidget::keyPressEvent(event);
    if (OnRestore) OnRestore();
    close();
}

THistogramView::THistogramView(TLevelsForm& form) : QWidget(&form), form_(form)
{
    setMouseTracking(false);
    setCursor(Qt::SizeHorCursor);
}

void THistogramView::SetHistogram(const TValueHistogram& histogram)
{
    histogram_ = histogram;
    update();
}

double THistogramView::ValueAt(double x) const
{
    // At least 1, for the division. With values from 0 to 1000 and a width of 401, x = 100 gives
    // 250; a drag beyond an edge gives that edge's value.
    const double w = std::max(1, width() - 1);
    return histogram_.start + (histogram_.end - histogram_.start) * std::clamp(x, 0.0, w) / w;
}

double THistogramView::PlaceOf(double value) const
{
    const double span = histogram_.end - histogram_.start;
    // An empty range, or one holding NaN, puts everything at the left edge. Otherwise the place is
    // not clamped: a level outside the range lies outside the widget.
    if (!(span > 0)) return 0;
    return (value - histogram_.start) / span * std::max(1, width() - 1);
}

void THistogramView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), QColor(24, 24, 24));
    const std::size_t bins = histogram_.counts[0].size();
    if (bins > 0) {
        // Log counts: a bin of one value stands clear of the empty ones.
        double top = 1;
        // The colours share one top, so their heights compare; starting it at 1 keeps the division
        // below from zero when all counts are 0.
        for (std::size_t c = 0; c < histogram_.colours; ++c)
            for (const std::uint32_t count : histogram_.counts[c]) top = std::max(top, std::log1p(static_cast<double>(count)));
        const double h = height() - 1;
        static const QColor kColours[3] = {QColor(235, 60, 60), QColor(60, 220, 60), QColor(80, 120, 255)};
        painter.setRenderHint(QPainter::Antialiasing, histogram_.colours == 3);
        for (std::size_t c = 0; c < histogram_.colours; ++c) {
            QPainterPath curve;
            curve.moveTo(0, h);
            for (std::size_t b = 0; b < bins; ++b) {
                const double x0 = static_cast<double>(b) * width() / static_cast<double>(bins);
                const double x1 = static_cast<double>(b + 1) * width() / static_cast<double>(bins);
                // With a highest count of 999, a count of 9 reaches a third of the height (ln 10 /
                // ln 1000).
                const double y = h - h * std::log1p(static_cast<double>(histogram_.counts[c][b])) / top;
                curve.lineTo(x0, y);
                curve.lineTo(x1, y);
            }
            curve.lineTo(width(), h);
            curve.closeSubpath();
            QColor fill = histogram_.colours == 3 ? kColours[c] : QColor(200, 200, 200);
            if (histogram_.colours == 3) fill.setAlpha(110);
            painter.fillPath(curve, fill);
        }
    }
    // The markers: the low level dark-edged, the high one light.
    painter.setRenderHint(QPainter::Antialiasing, false);
    const double places[2] = {PlaceOf(form_.Low()), PlaceOf(form_.High())};
    for (int m = 0; m < 2; ++m) {
        const int x = static_cast<int>(std::lround(std::clamp(places[m], 0.0, static_cast<double>(width() - 1))));
        painter.setPen(QPen(m == 0 ? QColor(255, 200, 0) : QColor(0, 200, 255), 2));
        painter.drawLine(x, 0, x, height());
    }
}

void THistogramView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    // The marker nearer to the point takes it (the high one where both stand there).
    const double x = event->position().x();
    dragging_ = std::abs(x - PlaceOf(form_.Low())) < std::abs(x - PlaceOf(form_.High())) ? 0 : 1;
    mouseMoveEvent(event);
}

void THistogramView::mouseMoveEvent(QMouseEvent* event)
{
    if (dragging_ < 0) return;
    const double value = ValueAt(event->position().x());
    // The dragged marker stops at the other one. Crossing would make SetLevels swap the values
    // while dragging_ still named the old marker.
    if (dragging_ == 0) form_.SetLevels(std::min(value, form_.High()), form_.High());
    else form_.SetLevels(form_.Low(), std::max(value, form_.Low()));
}

void THistogramView::mouseReleaseEvent(QMouseEvent*) { dragging_ = -1; }

} // namespace nebulo
