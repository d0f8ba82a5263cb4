#include "app/HauptUnit.h"

#include "app/HeaderUnit.h"
#include "app/WindowLook.h"
#include "app/flow/FramePicture.h"
#include "app/flow/FrameProbe.h"
#include "app/flow/NightTable.h"
#include "app/flow/ScaleFlow.h"
#include "app/flow/SelectionFlow.h"
#include "platform/Folders.h"
#include "platform/LargePages.h"
#include "platform/qt/ErrorReport.h"
#include "platform/qt/NameText.h"

#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>

#include <atomic>
#include <thread>

#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

#include <algorithm>
#include <cmath>

namespace nebulo {

THauptForm* HauptForm = nullptr;

namespace {

constexpr int kOuterWidth = 605, kOuterHeight = 480;
constexpr const char* kFilter = "FITS Files|*.fit;*.fts;*.fits;*.fit.gz;*.fts.gz;*.fits.gz;*.fz|All Files (*.*)|*.*";

QPushButton* MakeButton(QWidget* parent, const char* caption)
{
    auto* button = new QPushButton(QString::fromUtf8(caption), parent);
    button->setFont(ButtonFont());
    return button;
}

// The frame's picture of the selection (I): one palette index per frame pixel, in the greys of
// the display bitmap; the first stored row at the bottom when atBottom (I) is set.
QImage FramePicture(const TMemoryStream& samples, QSize size, const TStretchTable& stretch, bool atBottom)
{
    if (size.isEmpty()) return {};
    QImage picture = NewPicture(size, QImage::Format_Indexed8, 1);
    const qsizetype rowStep = atBottom ? -picture.bytesPerLine() : picture.bytesPerLine();
    std::uint8_t* firstRow = atBottom ? picture.scanLine(size.height() - 1) : picture.bits();
    WriteFramePicture(samples.Bytes(), size.width(), size.height(), stretch, firstRow, rowStep);
    const auto palette = GreyPaletteBytes();
    QList<QRgb> table(256);
    for (std::size_t i = 0; i < 256; ++i) table[static_cast<qsizetype>(i)] = qRgb(palette[3 * i], palette[3 * i + 1], palette[3 * i + 2]);
    picture.setColorTable(table);
    return picture;
}

// The picture of a colour frame (I: frame and its tables; size, the frame's), RGB.
QImage ColourFramePicture(const TColourFrame& frame, const TColourTables& tables, QSize size, bool atBottom)
{
    if (size.isEmpty()) return {};
    QImage picture = NewPicture(size, QImage::Format_RGB888, 3);
    const qsizetype rowStep = atBottom ? -picture.bytesPerLine() : picture.bytesPerLine();
    std::uint8_t* firstRow = atBottom ? picture.scanLine(size.height() - 1) : picture.bits();
    WriteColourPicture(frame, tables, firstRow, rowStep);
    return picture;
}

// The frame shown: where its values and sky positions are looked up for the line under the
// pointer. Made by each selection, empty when it shows nothing.
TFrameProbe FrameProbe;
// Whether the picture shows the frame's first stored row at the bottom (ROWORDER, or the
// orientation chosen for frames without it).
bool FirstRowShownAtBottom = false;

// The line shown over the picture's bottom edge for frame pixel (x, y), 1-based: its value and
// sky position. A file that can no longer be read there (cut short since it was shown) gives the
// pixel alone, with no message box for a pointer's move.
QString ReadoutText(int x, int y)
{
    // The line names the pixel by the file's own numbering, whichever way up it is shown.
    if (FirstRowShownAtBottom) y = static_cast<int>(FrameProbe.Height()) + 1 - y;
    try {
        return QString::fromStdString(ReadoutLine(FrameProbe, x, y));
    } catch (const std::exception&) {
        return QStringLiteral("X %1  Y %2  Value unreadable").arg(x).arg(y);
    }
}

// The frame shown, with its samples and what another scale is taken from; none when the picture
// shows nothing.
std::shared_ptr<TSelection> Shown;

// The scale saved as the view choices (levels, stretch, invert, manual levels).
TScaleChoice ScaleChoice()
{
    TScaleChoice scale;
    const QString levels = ChoiceValue(kLevelsKey);
    if (levels == "0.5") scale.levels = TLevelsRule::HalfPercent;
    else if (levels == "zscale") scale.levels = TLevelsRule::ZScale;
    else if (levels == "minmax") scale.levels = TLevelsRule::MinMax;
    else if (levels == kManualLevels) {
        bool lowRead = false, highRead = false;
        scale.manualLow = ChoiceValue(kManualLowKey).toDouble(&lowRead);
        scale.manualHigh = ChoiceValue(kManualHighKey).toDouble(&highRead);
        // No manual levels set yet: the display-level rule's, until the Levels window gives some.
        if (lowRead && highRead && std::isfinite(scale.manualLow) && std::isfinite(scale.manualHigh))
            scale.levels = TLevelsRule::Manual;
    }
    const QString stretch = ChoiceValue(kStretchKey);
    if (stretch == "sqrt") scale.stretch = TStretchFunction::SquareRoot;
    else if (stretch == "log") scale.stretch = TStretchFunction::Logarithmic;
    else if (stretch == "asinh") scale.stretch = TStretchFunction::Asinh;
    else if (stretch == "histeq") scale.stretch = TStretchFunction::Equalised;
    scale.invert = ChoiceValue(kInvertKey) == "on";
    return scale;
}

TView ValuesChoice()
{
    const QString values = ChoiceValue(kValuesKey);
    return values == "counts" ? TView::Counts : values == "range" ? TView::Range : TView::Auto;
}

// The levels of the selection shown (I) in the frame's values: those line 6 gives.
void ShownLevels(const TSelection& selection, double& low, double& high)
{
    if (selection.scale.levels == TLevelsRule::Manual) {
        low = std::min(selection.scale.manualLow, selection.scale.manualHigh);
        high = std::max(selection.scale.manualLow, selection.scale.manualHigh);
    } else if (selection.windowed) {
        low = selection.colour.read.window[0];
        high = selection.colour.read.window[1];
    } else {
        low = ValueOfSample(selection.facts, selection.low);
        high = ValueOfSample(selection.facts, selection.high);
    }
}

// The star measures of the frame shown: made on a thread of their own once its picture is on
// screen, stopped when another frame is chosen. Generation tells the frame they belong to.
struct TStarsJob {
    std::shared_ptr<std::atomic<bool>> cancel;
    std::thread thread;
};
TStarsJob StarsJob;
std::uint64_t StarsGeneration = 0;
std::string StarsText;                 // the line, once measured ("" before)
std::vector<TImage::TMark> StarMarks;  // the measured stars on the picture

void StopStars()
{
    if (StarsJob.cancel) *StarsJob.cancel = true;
    if (StarsJob.thread.joinable()) StarsJob.thread.join();
    StarsJob = TStarsJob();
    ++StarsGeneration;
    StarsText.clear();
    StarMarks.clear();
}

// The zoom saved as a view choice: "fit" or a scale.
void ApplyZoomChoice(TImage& image)
{
    const QString zoom = ChoiceValue(kZoomKey);
    bool scale = false;
    const double value = zoom.toDouble(&scale);
    image.SetZoom(!scale || zoom == kZoomFit, scale ? value : 1.0);
}

} // namespace

THauptForm::THauptForm(QWidget* parent) : QWidget(parent)
{
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint);
    SetCaption(this, "Nebulo");
    setFont(WindowFont());
    PaintTeal(this);
    setGeometry(192, 107, kOuterWidth, kOuterHeight);
    // First shown centred on the desktop, in whole pixels, never off its top-left corner.
    PlaceOnFirstShow(this, {kOuterWidth, kOuterHeight}, [this] {
        const QRect desktop = screen() != nullptr ? screen()->geometry() : QRect(0, 0, kOuterWidth, kOuterHeight);
        return desktop.topLeft() + QPoint(std::max(0, (desktop.width() - kOuterWidth) / 2),
                                          std::max(0, (desktop.height() - kOuterHeight) / 2));
    });

    DriveComboBox = new TDriveComboBox(this);
    DirectoryListBox = new TDirectoryListBox(this);
    FileListBox = new TFileListBox(this);
    FilterComboBox = new TFilterComboBox(this);
    HeaderButton = MakeButton(this, "FITS-Header");
    ExitButton = MakeButton(this, "Exit");
    Bild = new TImage(this);
    Memo = new TMemo(this);

    FormResize(this);

    // The browsing chain: drive -> directory -> file list <- filter.
    DriveComboBox->SetDirList(DirectoryListBox);
    DirectoryListBox->SetFileList(FileListBox);
    FilterComboBox->SetFilter(kFilter);
    FilterComboBox->SetFileList(FileListBox);

    HeaderButton->setEnabled(false);
    PaintTealText(Memo);
    // The summary may hold more lines than the area shows: a scroll bar appears for them.
    Memo->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    Memo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

    setTabOrder(DriveComboBox, DirectoryListBox);
    setTabOrder(DirectoryListBox, FileListBox);
    setTabOrder(FileListBox, FilterComboBox);
    setTabOrder(FilterComboBox, HeaderButton);
    setTabOrder(HeaderButton, ExitButton);
    setTabOrder(ExitButton, Memo);

    FileListBox->OnClick = [this] { FileListBoxClick(FileListBox); };
    connect(HeaderButton, &QPushButton::clicked, this, [this] { RunHandler([this] { HeaderButtonClick(HeaderButton); }); });
    connect(ExitButton, &QPushButton::clicked, this, [this] { RunHandler([this] { ExitButtonClick(ExitButton); }); });

    // The view choices: the menu, its keys, and the zoom saved at the last run.
    ViewMenu = MakeViewMenu(*this, [this](TChoiceCommand command) { RunHandler([this, command] { ViewMenuChoose(command); }); });
    PassMenuKeys(*Memo, *ViewMenu);
    ApplyZoomChoice(*Bild);
    Bild->OnReadout = [](int x, int y) { return ReadoutText(x, y); };
    Bild->OnZoomChanged = [this] {
        SetChoice(kZoomKey, Bild->Fitted() ? QString(kZoomFit) : QString::number(Bild->Scale(), 'g', 17));
    };
    Bild->OnContextMenu = [this](QPoint global) { ViewMenu->popup(global); };

    // The Levels window: its markers and fields set manual levels, held for the next frames; a
    // drag's steps are drawn as fast as the picture follows (the last step waiting is drawn).
    LevelsForm = new TLevelsForm(this);
    auto* levelsStep = new QTimer(this);
    levelsStep->setSingleShot(true);
    levelsStep->setInterval(0);
    connect(levelsStep, &QTimer::timeout, this, [this] { RunHandler([this] { ScaleChanged(); }); });
    // The night table shows a frame whose row is selected, where the list shows its folder.
    NightForm = new TNightForm(this);
    NightForm->OnShowFrame = [this](const std::string& path) {
        RunHandler([this, &path] {
            const std::string folder = ParentPath(path), name = path.substr(folder.size() + (folder == "/" ? 0 : 1));
            if (folder != FileListBox->Directory() || !FileListBox->SelectName(name)) return;
            FileListBoxClick(FileListBox);
        });
    };
    NightForm->OnSetAside = [this](const std::vector<std::string>& paths) {
        bool moved = false;
        RunHandler([this, &paths, &moved] { moved = FramesAside.SetAsideFiles(*this, paths); });
        return moved;
    };
    LevelsForm->OnLevels = [levelsStep](double low, double high) {
        SetChoice(kLevelsKey, kManualLevels);
        SetChoice(kManualLowKey, QString::number(low, 'g', 17));
        SetChoice(kManualHighKey, QString::number(high, 'g', 17));
        if (!levelsStep->isActive()) levelsStep->start();
    };

    RunHandler([this] { FormCreate(this); });
}

THauptForm::~THauptForm() { StopStars(); }

void THauptForm::ViewMenuChoose(TChoiceCommand command)
{
    switch (command) {
    case TChoiceCommand::ZoomIn: Bild->ZoomIn(); break;
    case TChoiceCommand::ZoomOut: Bild->ZoomOut(); break;
    case TChoiceCommand::OwnSize: Bild->ShowOwnSize(); break;
    case TChoiceCommand::Fit: Bild->SetFitted(true); break;
    case TChoiceCommand::Scale:
        if (ChoiceValue(kLevelsKey) == kManualLevels && ScaleChoice().levels != TLevelsRule::Manual) {
            // Manual levels not set yet: the Levels window sets them.
            ShowLevels();
            break;
        }
        ScaleChanged();
        break;
    case TChoiceCommand::Levels: ShowLevels(); break;
    case TChoiceCommand::NightTable:
        NightForm->ShowFolder(FileListBox->Directory());
        NightForm->show();
        NightForm->raise();
        break;
    case TChoiceCommand::ShowStars:
        Bild->SetMarks(ChoiceValue(kStarsKey) == "on" ? StarMarks : std::vector<TImage::TMark>());
        break;
    case TChoiceCommand::SetAside: FramesAside.SetAsideSelected(*this); break;
    case TChoiceCommand::PutBack: FramesAside.PutBackLast(*this); break;
    case TChoiceCommand::Reset:
        Bild->SetFitted(true);
        [[fallthrough]];
    case TChoiceCommand::Orientation:
    case TChoiceCommand::Colour:
    case TChoiceCommand::Values:
        // The frame shown is shown again the way the choice now says.
        if (Bild->isVisible() && !FileListBox->SelectedPath().empty()) FileListBoxClick(FileListBox);
        break;
    }
}

void THauptForm::contextMenuEvent(QContextMenuEvent* event)
{
    // The menu key, where the focus is on a component without a menu of its own (the file list).
    if (event->reason() != QContextMenuEvent::Keyboard) return QWidget::contextMenuEvent(event);
    ViewMenu->popup(Bild->mapToGlobal(Bild->rect().center()));
}

void THauptForm::FormCreate(QObject*)
{
    Memo->Append("Nebulo");
    Memo->Append("A viewer for CCD exposures in FITS format, by the Nebulo developers");
    Memo->Append("");
    Memo->Append("Pick a .fit, .fts or .fits file (also gzipped, or .fz) in the list on the left to see it.");
}

void THauptForm::ExitButtonClick(QObject*) { close(); }

// The layout. At the designed size every component stands at its designed place; a larger
// window gives its extra width and height (over the minimum size, the designed one) thus:
// - the left column (drive chooser, lists, filter chooser, buttons) keeps its width; the
//   directory list takes the first half of the extra height, the file list the rest; the filter
//   chooser and the buttons move down by all of it;
// - the image area takes the extra width and height;
// - the info area keeps its height below the image area and takes the extra width.
void THauptForm::FormResize(QObject*)
{
    const int wider = std::max(0, width() - minimumWidth());
    const int taller = std::max(0, height() - minimumHeight());
    const int upper = taller / 2, lower = taller - upper;
    DriveComboBox->setGeometry(8, 8, 193, 19);
    DirectoryListBox->setGeometry(8, 32, 193, 129 + upper);
    FileListBox->setGeometry(8, 168 + upper, 193, 153 + lower);
    FilterComboBox->setGeometry(8, 328 + taller, 193, 21);
    HeaderButton->setGeometry(8, 360 + taller, 193, 33);
    ExitButton->setGeometry(8, 400 + taller, 193, 33);
    Bild->setGeometry(208, 8, 371 + wider, 289 + taller);
    Memo->setGeometry(208, 328 + taller, 369 + wider, 105);
}

void THauptForm::resizeEvent(QResizeEvent*)
{
    if (Memo) RunHandler([this] { FormResize(this); }); // not before the components are made
}

namespace {

// Hands the picture of the selection shown (I: selection, its samples kept, levels and tables
// taken) to the image area (O: image): its first halving made now, for the fitted view, the
// picture of every frame pixel only when a zoom first needs it. keepPlace: the same frame drawn
// again keeps the part shown.
void ShowPicture(const std::shared_ptr<TSelection>& selection, TImage& image, bool keepPlace)
{
    const QSize size(selection->width, selection->height);
    const std::shared_ptr<const TSelection> frame = selection;
    auto table = std::make_shared<const TStretchTable>(StretchTable);
    // Which way up: the frame's ROWORDER, or the choice for frames without it.
    const bool atBottom = FirstRowShownAtBottom;
    const bool colour = selection->colour.kind != TColourKind::Grey;
    // A colour frame's tables stay with its picture-maker, as the grey one's do.
    auto tables = selection->colour.tables;
    TLargeBytes half;
    if (size.width() % 2 == 0 && size.height() % 2 == 0 && !size.isEmpty()) {
        const std::ptrdiff_t rowBytes = std::ptrdiff_t{size.width() / 2} * 3;
        half.resize(static_cast<std::size_t>(rowBytes) * static_cast<std::size_t>(size.height() / 2));
        std::uint8_t* firstRow = atBottom ? half.data() + (size.height() / 2 - 1) * rowBytes : half.data();
        if (colour)
            WriteColourHalving(ColourFrameOf(*frame), *tables, firstRow, atBottom ? -rowBytes : rowBytes);
        else
            WriteFrameHalving(PictureSamples(*frame).Bytes(), size.width(), size.height(), *table, GreyPaletteBytes(),
                              firstRow, atBottom ? -rowBytes : rowBytes);
    }
    if (colour)
        image.TakeFrame(size, [frame, tables, size, atBottom] {
            return ColourFramePicture(ColourFrameOf(*frame), *tables, size, atBottom);
        }, std::move(half), keepPlace);
    else
        image.TakeFrame(size, [frame, size, table, atBottom] {
            return FramePicture(PictureSamples(*frame), size, *table, atBottom);
        }, std::move(half), keepPlace);
}

} // namespace

void THauptForm::FileListBoxClick(QObject*)
{
    Memo->Clear();
    Bild->hide();
    // The last frame's picture and samples go before the next frame is read: a large frame's
    // memory is not held twice.
    Bild->SetPicture(QImage());
    Bild->SetMarks({});
    StopStars();
    Shown.reset();
    HeaderButton->setEnabled(false);
    if (FileListBox->SelectedPath().empty()) return; // the list's last frame was set aside

    auto selection = std::make_shared<TSelection>();
    FrameProbe = TFrameProbe();
    RunSelection(FileListBox->SelectedPath(), *selection, FrameProbe, true, ValuesChoice(),
                 ChoiceValue(kColourKey) != kColourOff, ScaleChoice());
    if (selection->outcome == TSelectionOutcome::NotFits) {
        Memo->Clear();
        Memo->Append(kNoFitsFile);
        return;
    }
    if (selection->outcome == TSelectionOutcome::ReadFailed) return;

    // The image area shows the frame's own pixels in the greys of the display bitmap (or of the
    // scale chosen), not the bitmap itself.
    selection->bitmap = TMemoryStream();
    selection->shownBitmap = TMemoryStream();
    FirstRowShownAtBottom = FirstRowAtBottom(selection->facts, ChoiceValue(kOrientationKey) == kOrientationBottom);
    ShowPicture(selection, *Bild, false);
    Shown = selection;
    Bild->show();
    HeaderButton->setEnabled(true);
    Memo->Clear();
    for (const auto& line : selection->lines) Memo->Append(line);
    if (LevelsForm->isVisible()) ShowLevels();
    MeasureShownStars();
}

void THauptForm::MeasureShownStars()
{
    if (!Shown) return;
    // What the thread needs is taken now: the next read changes the header's cards.
    const TStarFrame frame = StarFrameOf(*Shown);
    const std::optional<double> scale = PixelScale(FrameProbe.Ready() ? &FrameProbe.World() : nullptr, Shown->width,
                                                   Shown->height, HeaderLines, HeaderLineCount);
    const bool atBottom = FirstRowShownAtBottom;
    const double height = Shown->height;
    const std::uint64_t generation = StarsGeneration;
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    StarsJob.cancel = cancel;
    StarsJob.thread = std::thread([this, frame, keep = Shown, cancel, scale, atBottom, height, generation] {
        TStarMeasures measures;
        try {
            MeasureStars(frame, measures, cancel.get(), 0); // one thread per core
        } catch (const std::exception&) {
            return; // no line for a frame whose measures failed (no memory for them)
        }
        if (!measures.complete) return;
        std::string line = StarsLine(measures, scale);
        std::vector<TImage::TMark> marks;
        marks.reserve(measures.measured.size());
        for (const TMeasuredStar& star : measures.measured)
            marks.push_back({star.x + 0.5, (atBottom ? height - 1 - star.y : star.y) + 0.5,
                             std::max(2.0 * star.hfr, 3.0)});
        QMetaObject::invokeMethod(this, [this, generation, line = std::move(line), marks = std::move(marks)]() mutable {
            if (generation != StarsGeneration) return; // another frame is shown by now
            StarsText = std::move(line);
            StarMarks = std::move(marks);
            Memo->Append(StarsText);
            if (ChoiceValue(kStarsKey) == "on") Bild->SetMarks(StarMarks);
        }, Qt::QueuedConnection);
    });
}

void THauptForm::ScaleChanged()
{
    if (!Shown || !Bild->isVisible()) return;
    if (!ApplyScale(*Shown, ScaleChoice())) {
        // The scale needs what the last read did not give (zscale's picks of a compressed frame,
        // samples between levels the view's own cannot tell apart): the frame is read again.
        FileListBoxClick(FileListBox);
        return;
    }
    ShowPicture(Shown, *Bild, true);
    Memo->Clear();
    for (const auto& line : Shown->lines) Memo->Append(line);
    if (!StarsText.empty()) Memo->Append(StarsText);
}

void THauptForm::ShowLevels()
{
    if (!Shown || !Bild->isVisible()) return;
    TValueHistogram histogram;
    MakeValueHistogram(*Shown, 512, histogram);
    double low = 0, high = 0;
    ShownLevels(*Shown, low, high);
    if (!LevelsForm->isVisible()) {
        // Esc in the window brings back the choices from before it opened.
        const QString levels = ChoiceValue(kLevelsKey), manualLow = ChoiceValue(kManualLowKey),
                      manualHigh = ChoiceValue(kManualHighKey);
        LevelsForm->OnRestore = [this, levels, manualLow, manualHigh] {
            SetChoice(kLevelsKey, levels);
            SetChoice(kManualLowKey, manualLow);
            SetChoice(kManualHighKey, manualHigh);
            RunHandler([this] { ScaleChanged(); });
        };
    }
    LevelsForm->setWindowTitle("Levels " + NameText(FileListBox->SelectedPath()));
    LevelsForm->ShowLevels(histogram, low, high);
    // First shown beside the main window, over the desktop's part that the window leaves free.
    if (!LevelsForm->testAttribute(Qt::WA_Moved)) {
        const QRect desktop = screen() != nullptr ? screen()->availableGeometry() : QRect();
        QPoint at = frameGeometry().topRight() + QPoint(8, 0);
        if (!desktop.isEmpty() && at.x() + LevelsForm->width() > desktop.right())
            at = QPoint(std::max(desktop.left(), frameGeometry().left() - LevelsForm->width() - 8), frameGeometry().top());
        LevelsForm->move(at);
    }
    LevelsForm->show();
    LevelsForm->raise();
}

void THauptForm::HeaderButtonClick(QObject*)
{
    SetCaption(HeaderForm, "FITS Header " + NameText(FileListBox->SelectedPath()));
    HeaderForm->HeaderMemo->Clear();
    for (const auto& line : HeaderListing(HeaderLines, HeaderLineCount)) HeaderForm->HeaderMemo->Append(Latin1ToUtf8(line));
    // Not modal; a window already open stays where it is, in place and in the stacking order.
    HeaderForm->show();
}

} // namespace nebulo
