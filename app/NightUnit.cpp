/*
 * Runs nebulo-info on a folder and turns its tab-separated output into a sortable table of frames,
 * with a row of medians and marks on frames that stand out. ShowFolder stops an earlier run,
 * empties the table and starts the process; as output arrives, ReadRows cuts it into lines, takes
 * the first as the column names and hands the rest to AddRow. Judge then works out medians and
 * marks afresh over the whole table. The first column's cell carries the file's path and, as its
 * tool tip, the mark; selecting, setting aside and MarkedFrames read them from there.
 */
#include "app/NightUnit.h"

#include "app/WindowLook.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QFileInfo>
#include <QHeaderView>
#include <QKeyEvent>
#include <QScrollBar>
#include <QStandardPaths>

#include <algorithm>
#include <cmath>
#include <limits>

namespace nebulo {

namespace {

constexpr int kMargin = 6;

// A cell that sorts by its number where it holds one (NA after every number, whichever way),
// else by its text.
class TNightItem : public QTableWidgetItem {
public:
    explicit TNightItem(const QString& text) : QTableWidgetItem(text)
    {
        bool isNumber = false;
        const double value = text.toDouble(&isNumber);
        // Text that is not a finite number is held as NaN, which the comparison and Judge take as
        // "no value".
        number_ = isNumber && std::isfinite(value) ? value : std::numeric_limits<double>::quiet_NaN();
        // numeric_ decides between comparing numbers and comparing text; "NA" counts as numeric so
        // that it can be ordered among numbers.
        numeric_ = isNumber || text == "NA";
        setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
        if (isNumber) setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    }
    double Number() const { return number_; }
    bool operator<(const QTableWidgetItem& other) const override
    {
        const auto* item = dynamic_cast<const TNightItem*>(&other);
        if (item == nullptr || !numeric_ || !item->numeric_) return text() < other.text();
        // Qt reverses the comparison for a descending sort, so NA must claim to be the smaller one
        // then, and the larger one in an ascending sort, to end up last both times. An item not
        // yet in a table counts as ascending.
        const bool ascending = tableWidget() == nullptr || tableWidget()->horizontalHeader()->sortIndicatorOrder() == Qt::AscendingOrder;
        if (std::isnan(number_) || std::isnan(item->number_)) // NA last either way
            return std::isnan(number_) == std::isnan(item->number_) ? false : std::isnan(item->number_) == ascending;
        return number_ < item->number_;
    }

private:
    double number_;
    bool numeric_ = false;
};

double Median(std::vector<double> values)
{
    if (values.empty()) return std::numeric_limits<double>::quiet_NaN();
    const std::size_t mid = values.size() / 2;
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(mid), values.end());
    const double upper = values[mid];
    if (values.size() % 2 == 1) return upper;
    // Even count: nth_element left the smaller values before mid, so their largest is the other
    // middle one. For 4, 1, 3, 2 mid is 2, upper is 3 and the largest before it is 2: the median
    // is 2.5.
    return (*std::max_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(mid)) + upper) / 2;
}

} // namespace

// Tries the places in order of preference; gives an empty string when none has the program, which
// ShowFolder reports in the status line.
QString NebuloInfoProgram()
{
    // NEBULO_INFO names another one (a build of one's own, the tests' build).
    if (const QString named = qEnvironmentVariable("NEBULO_INFO"); !named.isEmpty() && QFileInfo(named).isExecutable())
        return named;
    const QString beside = QCoreApplication::applicationDirPath() + "/nebulo-info";
    if (QFileInfo(beside).isExecutable()) return beside;
    // The build tree: the viewer in app/, nebulo-info in tools/nebulo-info/.
    const QString built = QCoreApplication::applicationDirPath() + "/../tools/nebulo-info/nebulo-info";
    if (QFileInfo(built).isExecutable()) return QFileInfo(built).canonicalFilePath();
    return QStandardPaths::findExecutable("nebulo-info");
}

TNightForm::TNightForm(QWidget* parent) : QWidget(parent)
{
    setWindowFlags(Qt::Window);
    setWindowTitle("Night table");
    setFont(WindowFont());
    resize(900, 420);
    setAttribute(Qt::WA_QuitOnClose, false);
    Table = new QTableWidget(this);
    Table->setSelectionBehavior(QAbstractItemView::SelectRows);
    Table->setSelectionMode(QAbstractItemView::SingleSelection);
    Table->setSortingEnabled(true);
    Table->verticalHeader()->hide();
    Medians = new QTableWidget(1, 0, this);
    Medians->horizontalHeader()->hide();
    Medians->verticalHeader()->hide();
    Medians->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Medians->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Medians->setFocusPolicy(Qt::NoFocus);
    Medians->setSelectionMode(QAbstractItemView::NoSelection);
    Status = new QLabel(this);
    // The medians' columns follow the table's widths and its horizontal scrolling.
    connect(Table->horizontalHeader(), &QHeaderView::sectionResized, this,
            [this](int column, int, int size) { Medians->setColumnWidth(column, size); });
    connect(Table->horizontalScrollBar(), &QScrollBar::valueChanged, Medians->horizontalScrollBar(), &QScrollBar::setValue);
    connect(Table, &QTableWidget::itemSelectionChanged, this, [this] {
        const auto selected = Table->selectedItems();
        if (selected.isEmpty() || !OnShowFrame) return;
        const QTableWidgetItem* file = Table->item(selected.front()->row(), 0);
        if (file != nullptr) OnShowFrame(file->data(Qt::UserRole).toByteArray().toStdString());
    });
    Table->installEventFilter(this);
    Place();
}

bool TNightForm::eventFilter(QObject* watched, QEvent* event)
{
    // Delete sets the selected rows' frames aside; their rows leave the table when they went.
    if (watched != Table || event->type() != QEvent::KeyPress || static_cast<QKeyEvent*>(event)->key() != Qt::Key_Delete ||
        !OnSetAside)
        return QWidget::eventFilter(watched, event);
    std::vector<int> rows;
    std::vector<std::string> paths;
    for (const QTableWidgetItem* item : Table->selectedItems())
        if (item->column() == 0) {
            rows.push_back(item->row());
            paths.push_back(item->data(Qt::UserRole).toByteArray().toStdString());
        }
    if (!paths.empty() && OnSetAside(paths)) {
        // From the highest row down, so that removing one does not shift the numbers of those
        // still to go.
        std::sort(rows.rbegin(), rows.rend());
        for (const int row : rows) Table->removeRow(row);
        Judge();
    }
    return true;
}

TNightForm::~TNightForm()
{
    // Done here while the members used by the finished handler still exist; the QProcess, a child,
    // is deleted only later by QWidget's destructor.
    if (process_ != nullptr) {
        process_->kill();
        process_->waitForFinished(2000);
    }
}

void TNightForm::Place()
{
    const int rowHeight = Medians->verticalHeader()->defaultSectionSize() + 2;
    // Stacked from the bottom up: each part reads the place of the one below it, so the order
    // matters.
    Status->setGeometry(kMargin, height() - kMargin - 20, width() - 2 * kMargin, 20);
    Medians->setGeometry(kMargin, Status->y() - rowHeight - 2, width() - 2 * kMargin, rowHeight);
    Table->setGeometry(kMargin, kMargin, width() - 2 * kMargin, Medians->y() - 2 * kMargin);
}

void TNightForm::resizeEvent(QResizeEvent*)
{
    if (Status) Place();
}

void TNightForm::closeEvent(QCloseEvent* event)
{
    if (process_ != nullptr) process_->kill(); // measures nobody looks at any more
    QWidget::closeEvent(event);
}

bool TNightForm::Running() const { return process_ != nullptr && process_->state() != QProcess::NotRunning; }

void TNightForm::ShowFolder(const std::string& folder)
{
    if (process_ != nullptr) {
        // Disconnected before the kill: waitForFinished can emit finished, whose handler would
        // read the old folder's rows into the table.
        process_->disconnect(this);
        process_->kill();
        process_->waitForFinished(2000);
        process_->deleteLater();
        process_ = nullptr;
    }
    folder_ = folder;
    pending_.clear();
    columns_.clear();
    Table->setSortingEnabled(false);
    Table->clear();
    Table->setRowCount(0);
    Table->setColumnCount(0);
    Medians->clear();
    Medians->setColumnCount(0);
    setWindowTitle("Night table " + QString::fromUtf8(folder.c_str()));
    const QString program = NebuloInfoProgram();
    if (program.isEmpty()) {
        Status->setText("nebulo-info is not installed: the frames cannot be measured");
        return;
    }
    Status->setText("Measuring the frames ...");
    process_ = new QProcess(this);
    process_->setProcessChannelMode(QProcess::SeparateChannels);
    process_->setStandardErrorFile(QProcess::nullDevice());
    connect(process_, &QProcess::readyReadStandardOutput, this, [this] { ReadRows(); });
    connect(process_, &QProcess::finished, this, [this] {
        // Output may still be unread when the process ends; taking it first makes the count below
        // the final one.
        ReadRows();
        Status->setText(QString("%1 frames measured").arg(Table->rowCount()) +
                        (MarkedFrames().empty() ? QString() : QString(", %1 marked").arg(MarkedFrames().size())));
    });
    process_->start(program, {"--table", "--", QString::fromLocal8Bit(folder.c_str())});
}

void TNightForm::ReadRows()
{
    if (process_ == nullptr) return;
    pending_ += process_->readAllStandardOutput();
    bool added = false;
    // Output arrives in pieces cut anywhere: after "a\tb\nc" one line is taken and "c" waits in
    // pending_ for the rest.
    for (qsizetype end; (end = pending_.indexOf('\n')) >= 0;) {
        const QByteArray line = pending_.left(end);
        pending_.remove(0, end + 1);
        QList<QByteArray> raw = line.split('\t');
        QStringList fields;
        for (const QByteArray& field : raw) fields << QString::fromUtf8(field);
        if (columns_.isEmpty()) {
            columns_ = fields;
            Table->setColumnCount(static_cast<int>(columns_.size()));
            Table->setHorizontalHeaderLabels(columns_);
            Medians->setColumnCount(static_cast<int>(columns_.size()));
            continue;
        }
        // The path goes along as raw bytes, since decoding it as UTF-8 would lose bytes that are
        // not valid UTF-8.
        AddRow(fields, raw.isEmpty() ? QByteArray() : raw.front());
        added = true;
    }
    if (added) {
        // Once a batch, not once a row: Judge goes through the whole table.
        Judge();
        Status->setText(QString("%1 frames measured ...").arg(Table->rowCount()));
    }
}

void TNightForm::AddRow(const QStringList& fields, const QByteArray& path)
{
    const bool sorting = Table->isSortingEnabled();
    // With sorting on, setting the cell of the sort column could move the row, and the remaining
    // cells would land in another one.
    Table->setSortingEnabled(false);
    const int row = Table->rowCount();
    Table->insertRow(row);
    for (int column = 0; column < Table->columnCount(); ++column) {
        // A short line gets empty cells, so each row has an item in every column; fields beyond
        // the header are dropped.
        QString text = column < fields.size() ? fields[column] : QString();
        if (column == 0) text = QFileInfo(text).fileName(); // the file's name; its path stays in the item
        auto* item = new TNightItem(text);
        if (column == 0) item->setData(Qt::UserRole, path);
        Table->setItem(row, column, item);
    }
    // ShowFolder turned sorting off; the first row turns it on, later ones restore what they
    // found.
    Table->setSortingEnabled(sorting || row == 0);
}

std::vector<std::string> TNightForm::MarkedFrames() const
{
    std::vector<std::string> marked;
    // A tool tip on the file cell is the mark itself, so no text for another purpose may be put
    // there.
    for (int row = 0; row < Table->rowCount(); ++row)
        if (Table->item(row, 0) != nullptr && !Table->item(row, 0)->toolTip().isEmpty())
            marked.push_back(Table->item(row, 0)->data(Qt::UserRole).toByteArray().toStdString());
    return marked;
}

void TNightForm::Judge()
{
    // The night's median of each numeric column, and the frames more than 3 robust standard
    // deviations (1.4826 x the median absolute deviation) from it on the bad side: large stars
    // (hfr, fwhm), elongated ones, few of them.
    struct Bad {
        const char* column;
        int side; // +1: high is bad, -1: low is bad
    };
    const Bad judged[] = {{"hfr", +1}, {"elongation", +1}, {"stars", -1}};
    // Marks are cleared first: each new row can shift a median and with it which frames stand out.
    for (int row = 0; row < Table->rowCount(); ++row)
        for (int column = 0; column < Table->columnCount(); ++column)
            if (QTableWidgetItem* item = Table->item(row, column)) {
                item->setBackground(QBrush());
                item->setToolTip({});
            }
    for (int column = 0; column < Table->columnCount(); ++column) {
        std::vector<double> values;
        // NA and text cells hold NaN and are left out of the median.
        for (int row = 0; row < Table->rowCount(); ++row)
            if (const auto* item = dynamic_cast<const TNightItem*>(Table->item(row, column)); item && std::isfinite(item->Number()))
                values.push_back(item->Number());
        const double median = Median(values);
        const QString name = columns_.value(column);
        const bool numeric = column > 0 && name != "date_obs" && name != "filter" && name != "error";
        auto* cell = new QTableWidgetItem(column == 0 ? QString("median") : numeric && std::isfinite(median) ? QString::number(median, 'g', 6) : QString());
        cell->setTextAlignment(column == 0 ? (Qt::AlignLeft | Qt::AlignVCenter) : (Qt::AlignRight | Qt::AlignVCenter));
        Medians->setItem(0, column, cell);
        Medians->setColumnWidth(column, Table->columnWidth(column));
        const auto bad = std::find_if(std::begin(judged), std::end(judged), [&](const Bad& b) { return name == b.column; });
        if (bad == std::end(judged) || values.size() < 3) continue;
        std::vector<double> deviations;
        for (const double v : values) deviations.push_back(std::fabs(v - median));
        // For hfr 2.0, 2.1, 2.1, 2.2, 3.0 the median is 2.1 and the deviations' median 0.1: sigma
        // is 0.148 and the limit 0.445, so 3.0, off by 0.9, is marked. With sigma 0 the floor
        // takes over: at a median of 2.0 the limit is 3 x 0.04 = 0.12.
        const double sigma = 1.4826 * Median(deviations);
        for (int row = 0; row < Table->rowCount(); ++row) {
            auto* item = dynamic_cast<TNightItem*>(Table->item(row, column));
            if (item == nullptr || !std::isfinite(item->Number())) continue;
            // side turns the bad direction positive: 40 stars against a median of 100 give (40 -
            // 100) x -1 = 60, while 160 stars give -60 and are not marked.
            const double off = (item->Number() - median) * bad->side;
            // A night of nearly equal frames has a spread near 0: a frame must also differ by 2 %.
            if (off > 3 * std::max(sigma, 0.02 * std::fabs(median)) && off > 0) {
                item->setBackground(QColor(255, 200, 200));
                QTableWidgetItem* file = Table->item(row, 0);
                file->setBackground(QColor(255, 200, 200));
                file->setToolTip((file->toolTip().isEmpty() ? QString() : file->toolTip() + ", ") + name + " stands out");
            }
        }
    }
}

} // namespace nebulo
