// The main window: browsing components on the left, the picture and the info area on the
// right, and the two buttons.
#pragma once

#include <QPushButton>
#include <QWidget>

#include "platform/qt/DirectoryListBox.h"
#include "platform/qt/DriveComboBox.h"
#include "platform/qt/FileListBox.h"
#include "platform/qt/FilterComboBox.h"
#include "platform/qt/Image.h"
#include "platform/qt/Memo.h"

namespace nebulo {

class THauptForm : public QWidget {
public:
    explicit THauptForm(QWidget* parent = nullptr);

    // Components, in the order of their declaration.
    TDriveComboBox* DriveComboBox = nullptr;
    TDirectoryListBox* DirectoryListBox = nullptr;
    TFileListBox* FileListBox = nullptr;
    TFilterComboBox* FilterComboBox = nullptr;
    QPushButton* HeaderButton = nullptr;
    QPushButton* ExitButton = nullptr;
    TImage* Bild = nullptr;
    TMemo* Memo = nullptr;

    // Event handlers; each takes the component that raised the event, which it does not use.
    void ExitButtonClick(QObject* Sender);
    void FileListBoxClick(QObject* Sender);
    void HeaderButtonClick(QObject* Sender);
    void FormCreate(QObject* Sender);
    // Places every component for the window's present size (see HauptUnit.cpp for the rules).
    void FormResize(QObject* Sender);

protected:
    void resizeEvent(QResizeEvent* event) override;
};

// The application's main window, created at start-up.
extern THauptForm* HauptForm;

} // namespace nebulo
