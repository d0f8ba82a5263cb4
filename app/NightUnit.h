// The night table: the frames of the folder listed, each with its observation values and star
// measures, filled as nebulo-info measures them in the background; sortable by any column, with
// the night's medians below and the frames that stand out marked.
#pragma once

#include <QLabel>
#include <QProcess>
#include <QTableWidget>
#include <QWidget>

#include <functional>
#include <string>

namespace nebulo {

class TNightForm : public QWidget {
public:
    explicit TNightForm(QWidget* parent = nullptr);
    ~TNightForm() override;

    // Lists and measures the frames of folder (I), as the file list shows them.
    void ShowFolder(const std::string& folder);
    // Whether the measures are still being made.
    bool Running() const;

    QTableWidget* Table = nullptr;   // one row a frame
    QTableWidget* Medians = nullptr; // one row: the night's median of each numeric column
    QLabel* Status = nullptr;

    // Called with the path of the frame whose row the user selected.
    std::function<void(const std::string& path)> OnShowFrame;
    // Called by Delete with the paths of the selected rows' frames, to set them aside; gives
    // whether they went (their rows then leave the table).
    std::function<bool(const std::vector<std::string>& paths)> OnSetAside;

    // The rows marked as standing out (their file paths), for the tests and the status line.
    std::vector<std::string> MarkedFrames() const;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void ReadRows();
    void AddRow(const QStringList& fields, const QByteArray& path);
    void Judge(); // the medians and the marks
    void Place();

    QProcess* process_ = nullptr;
    QByteArray pending_;   // output not yet a whole line
    QStringList columns_;  // the header row's names
    std::string folder_;
};

// Where nebulo-info is: beside the viewer (an installed program), in the build tree, or on PATH.
QString NebuloInfoProgram();

} // namespace nebulo
