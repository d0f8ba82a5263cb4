// The main window: browsing components on the left, the picture and the info area on the
// right, and the two buttons.
#pragma once

#include <QMenu>
#include <QPushButton>
#include <QWidget>

#include "app/AsideUnit.h"
#include "app/LevelsUnit.h"
#include "app/NightUnit.h"
#include "app/ViewChoices.h"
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
    ~THauptForm() override;

    // Components, in the order of their declaration.
    TDriveComboBox* DriveComboBox = nullptr;
    TDirectoryListBox* DirectoryListBox = nullptr;
    TFileListBox* FileListBox = nullptr;
    TFilterComboBox* FilterComboBox = nullptr;
    QPushButton* HeaderButton = nullptr;
    QPushButton* ExitButton = nullptr;
    TImage* Bild = nullptr;
    TMemo* Memo = nullptr;
    // The picture's context menu of view choices (right button on the picture, or the menu key);
    // its keys work wherever the keyboard focus is in the window.
    QMenu* ViewMenu = nullptr;
    // The Levels window ("Levels..." in the menu): the shown frame's histogram and its levels.
    TLevelsForm* LevelsForm = nullptr;
    // The night table ("Night table..." in the menu): the listed folder's frames and their measures.
    TNightForm* NightForm = nullptr;
    // The frames set aside from the file list, for putting back.
    TFramesAside FramesAside;

    // Event handlers; each takes the component that raised the event, which it does not use.
    void ExitButtonClick(QObject* Sender);
    void FileListBoxClick(QObject* Sender);
    void HeaderButtonClick(QObject* Sender);
    void FormCreate(QObject* Sender);
    // Places every component for the window's present size (see HauptUnit.cpp for the rules).
    void FormResize(QObject* Sender);
    // Runs a row of the view menu (its choice is saved already).
    void ViewMenuChoose(TChoiceCommand command);
    // Shows the frame shown with the scale now chosen, from its kept samples (a new read only
    // where the scale needs what the first one did not give).
    void ScaleChanged();
    // Opens the Levels window for the frame shown.
    void ShowLevels();
    // Measures the stars of the frame shown on a thread of its own; their line is added to the
    // info area (and the stars circled where chosen) when done, unless another frame was chosen
    // meanwhile.
    void MeasureShownStars();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
};

// The application's main window, created at start-up.
extern THauptForm* HauptForm;

} // namespace nebulo
