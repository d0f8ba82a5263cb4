#include "app/HauptUnit.h"

#include "app/HeaderUnit.h"
#include "app/WindowLook.h"
#include "app/flow/SelectionFlow.h"
#include "platform/qt/Bitmap.h"
#include "platform/qt/ErrorReport.h"

#include <QGuiApplication>
#include <QScreen>

#include <algorithm>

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

} // namespace

THauptForm::THauptForm(QWidget* parent) : QWidget(parent)
{
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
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

    // Fixed places: resizing the window moves and stretches nothing.
    DriveComboBox->setGeometry(8, 8, 193, 19);
    DirectoryListBox->setGeometry(8, 32, 193, 129);
    FileListBox->setGeometry(8, 168, 193, 153);
    FilterComboBox->setGeometry(8, 328, 193, 21);
    HeaderButton->setGeometry(8, 360, 193, 33);
    ExitButton->setGeometry(8, 400, 193, 33);
    Bild->setGeometry(208, 8, 371, 289);
    Memo->setGeometry(208, 328, 369, 105);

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

    RunHandler([this] { FormCreate(this); });
}

void THauptForm::FormCreate(QObject*)
{
    Memo->Append("Nebulo");
    Memo->Append("A viewer for CCD exposures in FITS format, by the Nebulo developers");
    Memo->Append("");
    Memo->Append("Pick a .fit, .fts or .fits file (also gzipped, or .fz) in the list on the left to see it.");
}

void THauptForm::ExitButtonClick(QObject*) { close(); }

void THauptForm::FileListBoxClick(QObject*)
{
    Memo->Clear();
    Bild->hide();
    HeaderButton->setEnabled(false);

    TSelection selection;
    RunSelection(FileListBox->SelectedPath(), selection);
    if (selection.outcome == TSelectionOutcome::NotFits) {
        Memo->Clear();
        Memo->Append(kNoFitsFile);
        return;
    }
    if (selection.outcome == TSelectionOutcome::ReadFailed) return;

    // The toolkit's decoder reads the bitmap; the image area keeps its own copy.
    Bild->SetPicture(DecodeBitmap(selection.bitmap));
    Bild->show();
    HeaderButton->setEnabled(true);
    Memo->Clear();
    for (const auto& line : selection.lines) Memo->Append(line);
}

void THauptForm::HeaderButtonClick(QObject*)
{
    SetCaption(HeaderForm, QString::fromStdString("FITS Header " + FileListBox->SelectedPath()));
    HeaderForm->HeaderMemo->Clear();
    for (const auto& line : HeaderListing(HeaderLines, HeaderLineCount)) HeaderForm->HeaderMemo->Append(Latin1ToUtf8(line));
    // Not modal; a window already open stays where it is, in place and in the stacking order.
    HeaderForm->show();
}

} // namespace nebulo
