// The night table: the listed folder's frames measured in the background, one row each in the
// list's order, sortable, with the frame that stands out marked; a row selected shows its frame.
#include "app/ViewChoices.h"
#include "tests/windows/Frames.h"
#include "tests/windows/WindowFixture.h"

#include <QHeaderView>

#include <cmath>
#include <filesystem>
#include <random>

namespace nebulo {
namespace {

using namespace fits;

// A sky of 1000 with noise and twelve stars of the given FWHM (peak 8000) on a grid.
std::string Field(double fwhm, unsigned seed)
{
    constexpr int kWidth = 256, kHeight = 192;
    std::mt19937 random(seed);
    std::normal_distribution<double> noise(0.0, 10.0);
    const double sigma = fwhm / 2.3548;
    std::vector<std::int16_t> values;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            double v = 1000 + noise(random);
            for (int sy = 32; sy < kHeight; sy += 64)
                for (int sx = 32; sx < kWidth; sx += 64)
                    v += 8000 * std::exp(-((x - sx - 0.3) * (x - sx - 0.3) + (y - sy + 0.2) * (y - sy + 0.2)) / (2 * sigma * sigma));
            values.push_back(static_cast<std::int16_t>(std::lround(v)));
        }
    return ImageFile(16, kWidth, kHeight, DataInt16(values), {ValueCard("EXPTIME", "120")});
}

class NightTable : public test::WindowTest {
protected:
    void SetUp() override
    {
        qputenv("NEBULO_INFO", NEBULO_INFO_BINARY);
        dir.Write("n1.fit", Field(3.0, 1));
        dir.Write("n2.fit", Field(3.1, 2));
        dir.Write("n3.fit", Field(2.9, 3));
        dir.Write("n4.fit", Field(7.0, 4)); // focus lost
        dir.Write("n5.fit", Field(3.0, 5));
        dir.Write("notes.txt", "not listed");
        Open(dir.Path());
        HauptForm->FilterComboBox->setCurrentIndex(0); // the FITS filter
    }
    static TNightForm& Night() { return *HauptForm->NightForm; }
    static int Column(const char* name)
    {
        for (int c = 0; c < Night().Table->columnCount(); ++c)
            if (Night().Table->horizontalHeaderItem(c)->text() == name) return c;
        return -1;
    }
};

TEST_F(NightTable, TheFolderIsMeasuredSortedAndJudged)
{
    QTest::keyClick(HauptForm, Qt::Key_N, Qt::ControlModifier);
    ASSERT_TRUE(Night().isVisible());
    ASSERT_TRUE(QTest::qWaitFor([] { return !Night().Running(); }, 60000));
    QTableWidget& table = *Night().Table;
    ASSERT_EQ(table.rowCount(), 5) << Night().Status->text().toStdString();
    EXPECT_EQ(table.columnCount(), 15);
    for (int row = 0; row < 5; ++row) EXPECT_EQ(table.item(row, 0)->text(), QString("n%1.fit").arg(row + 1));
    EXPECT_EQ(table.item(0, Column("stars"))->text(), "12");
    EXPECT_EQ(table.item(0, Column("exptime"))->text(), "120");
    // The defocused frame stands out by its HFR, and only it.
    ASSERT_EQ(Night().MarkedFrames().size(), 1u);
    EXPECT_TRUE(Night().MarkedFrames()[0].ends_with("/n4.fit"));
    EXPECT_NE(Night().Medians->item(0, Column("hfr"))->text(), "");

    // Sorted by HFR, largest first: the defocused frame on top.
    table.sortItems(Column("hfr"), Qt::DescendingOrder);
    EXPECT_EQ(table.item(0, 0)->text(), "n4.fit");
    // Its row selected: the main window shows it.
    table.selectRow(0);
    EXPECT_EQ(HauptForm->Memo->Lines().front(), "n4.fit");
    EXPECT_TRUE(HauptForm->FileListBox->SelectedPath().ends_with("/n4.fit"));

    // Delete sets the selected row's frame aside: its row leaves the table, the file the folder.
    table.setFocus();
    QTest::keyClick(&table, Qt::Key_Delete);
    EXPECT_EQ(table.rowCount(), 4);
    EXPECT_TRUE(std::filesystem::exists(dir.Path() / "rejected" / "n4.fit"));
    EXPECT_FALSE(std::filesystem::exists(dir.Path() / "n4.fit"));
    EXPECT_TRUE(Night().MarkedFrames().empty());
}

} // namespace
} // namespace nebulo
