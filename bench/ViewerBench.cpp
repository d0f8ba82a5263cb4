// The viewer on Qt's offscreen platform, on star-field frames written at start-up:
// - a click in the file list until the frame's picture and summary are on screen: the user's
//   click through Qt's event path, the selection flow, the frame's first halving made from the
//   samples and handed to the image area, the picture fitted into the area, the info area filled,
//   both painted; on a 4096 x 4096,
//   an 8192 x 5464 and a 14208 x 10656 frame (the largest camera sensor sold), in a window of the
//   designed size; and on the 8192 x 5464 frame as a colour camera's Bayer mosaic, shown in colour;
// - the picture of the 8192 x 5464 frame fitted again after each resize of a maximised window
//   on a 1920 x 1080 screen: the layout, the fit and the painting;
// - a zoom step on the 8192 x 5464 frame in that maximised window, from each step of the ladder
//   (the fitted scale up to 32x) to the next and back: the part of the picture the area shows
//   made anew and painted;
// - a scale choice changed on the 8192 x 5464 frame, and a step of a level marker's drag in the
//   Levels window: the picture drawn again from the kept samples.
#include "app/HauptUnit.h"
#include "app/HeaderUnit.h"
#include "bench/BenchFrames.h"
#include "platform/MessageBox.h"
#include "platform/qt/ErrorReport.h"
#include "raster/ZoomView.h"

#include <QApplication>
#include <QDir>
#include <QMouseEvent>
#include <QSettings>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTest>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <memory>

namespace nebulo::bench {
namespace {

// Both windows as start-up makes them, the main window shown and listing the folder of frame,
// and the place of the frame's entry in the file list.
class TViewer {
public:
    TViewer(const BenchFrame& frame, benchmark::State& state)
    {
        SetMessageHook([&state](const std::string& text, MessageKind) { state.SkipWithError(text.c_str()); });
        HauptForm = &window_;
        HeaderForm = &header_;
        window_.show();
        window_.FilterComboBox->setCurrentIndex(1); // All Files, as for any name
        const std::filesystem::path path(frame.path);
        window_.FileListBox->SetDirectory(path.parent_path().string());
        QListWidget& list = *window_.FileListBox;
        for (int row = 0; row < list.count(); ++row)
            if (window_.FileListBox->Name(row) == path.filename().string()) entry_ = list.visualItemRect(list.item(row)).center();
    }
    ~TViewer()
    {
        HauptForm = nullptr;
        HeaderForm = nullptr;
        SetMessageHook(nullptr);
    }
    TViewer(const TViewer&) = delete;
    TViewer& operator=(const TViewer&) = delete;

    THauptForm& Window() { return window_; }
    bool Listed() const { return entry_.x() >= 0; }

    // The window maximised, with the fitted view (the zoom a run before may have saved), and the
    // frame shown in it; false (the state told why) when either fails.
    bool ShowMaximised(benchmark::State& state)
    {
        window_.showMaximized();
        if (!QTest::qWaitFor([this] { return window_.isMaximized(); })) {
            state.SkipWithError("not maximised");
            return false;
        }
        QCoreApplication::processEvents();
        window_.Bild->SetFitted(true);
        if (!Click()) {
            state.SkipWithError("frame not shown");
            return false;
        }
        return true;
    }

    // A click on the frame's entry, until the picture and the summary are painted; false when
    // the frame was not shown.
    bool Click()
    {
        QTest::mouseClick(window_.FileListBox->viewport(), Qt::LeftButton, {}, entry_);
        window_.Bild->viewport()->repaint();
        window_.Memo->repaint();
        return window_.Bild->isVisible() && window_.Memo->Lines().size() >= 6;
    }

private:
    THauptForm window_;
    THeaderForm header_;
    QPoint entry_{-1, -1};
};

std::string SizeLabel(QSize picture, QSize shown)
{
    return std::to_string(picture.width()) + "x" + std::to_string(picture.height()) + " shown " +
           std::to_string(shown.width()) + "x" + std::to_string(shown.height());
}

void BM_ViewerClick(benchmark::State& state, int width, int height, int bitpix, bool mosaic)
{
    TViewer viewer(mosaic ? MosaicFrame(width, height) : Frame(width, height, bitpix), state);
    if (!viewer.Listed()) return state.SkipWithError("frame not listed");
    // Once before the timing: the file in the page cache and the memory of a frame of that size
    // in use, as when the user walks a night's frames of one camera.
    if (!viewer.Click()) return state.SkipWithError("frame not shown");
    for (auto _ : state)
        if (!viewer.Click()) state.SkipWithError("frame not shown");
    const TImage& bild = *viewer.Window().Bild;
    state.SetLabel(SizeLabel(bild.Picture().size(), bild.ShownSize()));
}

// A scale choice changed on the frame shown, fitted, until the picture and the info area are
// painted again: levels, table and halving from the kept samples (no read). The choices turn
// between the default and: 0 asinh, 1 zscale, 2 invert, 3 histogram equalisation, 4 min - max.
void BM_ViewerScaleChoice(benchmark::State& state, int width, int height, int bitpix)
{
    TViewer viewer(Frame(width, height, bitpix), state);
    if (!viewer.Listed()) return state.SkipWithError("frame not listed");
    THauptForm& window = viewer.Window();
    ResetChoices();
    if (!viewer.Click()) return state.SkipWithError("frame not shown");
    static const struct {
        const char* key;
        const char* value;
        const char* label;
    } kChoices[] = {{kStretchKey, "asinh", "asinh"},    {kLevelsKey, "zscale", "zscale"}, {kInvertKey, "on", "invert"},
                    {kStretchKey, "histeq", "histeq"}, {kLevelsKey, "minmax", "minmax"}};
    const auto& choice = kChoices[state.range(0)];
    const QString other = ChoiceValue(choice.key);
    bool chosen = false;
    for (auto _ : state) {
        SetChoice(choice.key, (chosen = !chosen) ? QString(choice.value) : other);
        window.ViewMenuChoose(TChoiceCommand::Scale);
        window.Bild->viewport()->repaint();
        window.Memo->repaint();
    }
    if (window.Memo->Lines().size() < 6) state.SkipWithError("frame not shown");
    state.SetLabel(std::string(choice.label) + " <-> default, " + SizeLabel(window.Bild->Picture().size(), window.Bild->ShownSize()));
    ResetChoices();
}

// The Levels window's low marker dragged over the histogram: each step of the drag (a move of
// the pointer with the button held) until the picture follows it, painted.
void BM_ViewerLevelsDrag(benchmark::State& state, int width, int height, int bitpix)
{
    TViewer viewer(Frame(width, height, bitpix), state);
    if (!viewer.Listed()) return state.SkipWithError("frame not listed");
    THauptForm& window = viewer.Window();
    ResetChoices();
    if (!viewer.Click()) return state.SkipWithError("frame not shown");
    window.ViewMenuChoose(TChoiceCommand::Levels);
    QWidget& view = *window.LevelsForm->Histogram;
    const int y = view.height() / 2;
    QTest::mousePress(&view, Qt::LeftButton, {}, QPoint(2, y));
    int step = 0;
    for (auto _ : state) {
        const QPointF at(2 + (step++ % 40) * 2, y);
        QMouseEvent move(QEvent::MouseMove, at, view.mapToGlobal(at), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&view, &move);
        QCoreApplication::processEvents(); // the picture follows
        window.Bild->viewport()->repaint();
        view.repaint();
    }
    QTest::mouseRelease(&view, Qt::LeftButton, {}, QPoint(2, y));
    if (window.Memo->Lines().back() != "Scale: manual levels") state.SkipWithError("the levels did not follow");
    window.LevelsForm->close();
    ResetChoices();
}

// The window maximised over the frame's fitted picture, then resized by turns to two sizes (as
// the user does when restoring and maximising it again): each resize places the components, fits
// the picture to the new area and paints it.
void BM_ViewerRefit(benchmark::State& state, int width, int height, int bitpix)
{
    TViewer viewer(Frame(width, height, bitpix), state);
    if (!viewer.Listed()) return state.SkipWithError("frame not listed");
    THauptForm& window = viewer.Window();
    if (!viewer.ShowMaximised(state)) return;
    const QSize sizes[2] = {window.size() - QSize(120, 90), window.size()};
    int turn = 0;
    for (auto _ : state) {
        window.resize(sizes[turn ^= 1]);
        window.Bild->viewport()->repaint();
    }
    state.SetLabel(SizeLabel(window.Bild->Picture().size(), window.Bild->ShownSize()) + " in " +
                   std::to_string(window.Bild->width()) + "x" + std::to_string(window.Bild->height()));
}

// Zoom steps from ladder step `step` (0 the fitted scale) to the next and back, about the
// area's centre, each painted; the time is that of one step.
void BM_ViewerZoomStep(benchmark::State& state, int width, int height, int bitpix)
{
    TViewer viewer(Frame(width, height, bitpix), state);
    if (!viewer.Listed()) return state.SkipWithError("frame not listed");
    THauptForm& window = viewer.Window();
    if (!viewer.ShowMaximised(state)) return;
    TImage& bild = *window.Bild;
    const double fitted = bild.Scale();
    std::vector<double> ladder;
    ZoomLadder(fitted, ladder);
    ladder.erase(ladder.begin(), std::find(ladder.begin(), ladder.end(), fitted));
    const auto step = static_cast<std::size_t>(state.range(0));
    if (step + 1 >= ladder.size()) return state.SkipWithError("beyond the ladder");
    const QPointF centre = QRectF(bild.viewport()->rect()).center();
    bild.ZoomAbout(ladder[step], centre);
    bild.viewport()->repaint();
    std::size_t turn = 0;
    for (auto _ : state) {
        bild.ZoomAbout(ladder[step + (turn ^= 1u)], centre);
        bild.viewport()->repaint();
    }
    state.SetLabel("scale " + std::to_string(ladder[step]) + " <-> " + std::to_string(ladder[step + 1]) + " in " +
                   std::to_string(bild.viewport()->width()) + "x" + std::to_string(bild.viewport()->height()));
    window.Bild->SetFitted(true);
}

const int kRegistered = [] {
    const struct {
        int width, height;
    } frames[] = {{4096, 4096}, {8192, 5464}, {14208, 10656}};
    for (const auto& f : frames)
        benchmark::RegisterBenchmark(("ViewerClick/" + std::to_string(f.width) + "x" + std::to_string(f.height) + "_int16").c_str(),
                                     BM_ViewerClick, f.width, f.height, 16, false)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    // A one-shot-colour camera's frame, shown in colour (the grey frame above is its reference).
    benchmark::RegisterBenchmark("ViewerClick/8192x5464_int16_rggb", BM_ViewerClick, 8192, 5464, 16, true)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark("ViewerScaleChoice/8192x5464_int16", BM_ViewerScaleChoice, 8192, 5464, 16)
        ->DenseRange(0, 4)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark("ViewerLevelsDrag/8192x5464_int16", BM_ViewerLevelsDrag, 8192, 5464, 16)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark("ViewerRefitMaximised/8192x5464_int16", BM_ViewerRefit, 8192, 5464, 16)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark("ViewerZoomStepMaximised/8192x5464_int16", BM_ViewerZoomStep, 8192, 5464, 16)
        ->DenseRange(0, 24)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    return 0;
}();

} // namespace
} // namespace nebulo::bench

int main(int argc, char** argv)
{
    // A 1920 x 1080 screen at 96 pixels per inch, on which the maximised window is measured.
    QTemporaryFile screens(QDir::tempPath() + "/nebulo-bench-screen-XXXXXX.json");
    if (!screens.open()) return 1;
    screens.write(R"({"screens": [{"name": "bench", "x": 0, "y": 0, "width": 1920, "height": 1080,
                      "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})");
    screens.flush();
    qputenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + screens.fileName()).toLocal8Bit());
    nebulo::TApplication application(argc, argv);
    // The view choices the viewer saves go to a folder of the run's own.
    const QTemporaryDir settings;
    if (!settings.isValid()) return 1;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings.path());
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
