/*
 * Splits a filter text into entries that show a description and carry its mask as item data.
 * ApplyMask hands the selected mask to the bound file list after a change of selection, a new
 * filter text or a new binding.
 */
#include "platform/qt/FilterComboBox.h"

#include "platform/qt/FileListBox.h"

#include <QSignalBlocker>

namespace nebulo {

TFilterComboBox::TFilterComboBox(QWidget* parent) : QComboBox(parent)
{
    setEditable(false);
    connect(this, &QComboBox::currentIndexChanged, this, &TFilterComboBox::ApplyMask);
    SetFilter("All Files (*.*)|*.*");
}

void TFilterComboBox::SetFilter(const std::string& filter)
{
    filter_ = filter;
    {
        const QSignalBlocker quiet(this);
        clear();
        const QStringList parts = QString::fromStdString(filter).split(u'|');
        // Parts are taken in twos: "A|*.a|B" gives A with "*.a" and then, at i = 2, B with the
        // empty mask.
        for (qsizetype i = 0; i < parts.size(); i += 2) {
            const bool last = i + 1 == parts.size();
            if (last && parts[i].isEmpty()) break; // an empty filter, or nothing behind a last "|"
            addItem(parts[i], last ? QString() : parts[i + 1]);
        }
        setCurrentIndex(count() > 0 ? 0 : -1);
    }
    // Sends the new mask once, after the blocked rebuild; with no entries the file list keeps its
    // old mask.
    ApplyMask();
}

std::string TFilterComboBox::Mask() const { return currentData().toString().toStdString(); }

void TFilterComboBox::SetFileList(TFileListBox* fileList)
{
    fileList_ = fileList;
    ApplyMask();
}

TFileListBox* TFilterComboBox::FileList() const { return fileList_; }

void TFilterComboBox::ApplyMask()
{
    if (fileList_ && currentIndex() >= 0) fileList_->SetMask(Mask());
}

} // namespace nebulo
