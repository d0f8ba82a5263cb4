// A click in the viewer's file list on a 4096 x 4096 16-bit frame, until its picture and summary
// are on screen: the user's click through Qt's event path, the selection flow, the bitmap decoded
// and handed to the image area, the info area filled, both painted. On Qt's offscreen platform.
#include "app/HauptUnit.h"
#include "app/HeaderUnit.h"
#include "bench/BenchFrames.h"
#include "platform/MessageBox.h"
#include "platform/qt/ErrorReport.h"

#include <QTest>
#include <benchmark/benchmark.h>

#include <filesystem>

namespace nebulo::bench {
namespace {

// The row of name in the file list.
int RowOf(const TFileListBox& list, const QString& name)
{
    for (int row = 0; row < list.count(); ++row)
        if (list.item(row)->text() == name) return row;
    return -1;
}

void BM_ViewerClick(benchmark::State& state, int width, int height, int bitpix)
{
    const BenchFrame frame = Frame(width, height, bitpix);
    std::string shown;
    SetMessageHook([&](const std::string& text, MessageKind) { state.SkipWithError(text.c_str()); });

    THauptForm window;
    HauptForm = &window;
    THeaderForm header;
    HeaderForm = &header;
    window.show();
    window.FilterComboBox->setCurrentIndex(1); // All Files: the frames end in .fits
    window.FileListBox->SetDirectory(std::filesystem::path(frame.path).parent_path().string());
    const int row = RowOf(*window.FileListBox, QString::fromStdString(std::filesystem::path(frame.path).filename().string()));
    if (row < 0) return state.SkipWithError("frame not listed");
    QListWidget& list = *window.FileListBox;
    const QPoint where = list.visualItemRect(list.item(row)).center();

    for (auto _ : state) {
        QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, where);
        window.Bild->repaint();
        window.Memo->repaint();
        if (!window.Bild->isVisible() || window.Memo->Lines().size() != 6) state.SkipWithError("frame not shown");
    }
    HauptForm = nullptr;
    HeaderForm = nullptr;
}

const int kRegistered = [] {
    benchmark::RegisterBenchmark("ViewerClick/4096x4096_int16", BM_ViewerClick, 4096, 4096, 16)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    return 0;
}();

} // namespace
} // namespace nebulo::bench

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    nebulo::TApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
