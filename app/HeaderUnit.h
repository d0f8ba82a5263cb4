// The header window: the header cards of the file shown in the main window, and their count.
#pragma once

#include <QPushButton>
#include <QWidget>

#include "platform/qt/Memo.h"

namespace nebulo {

class THeaderForm : public QWidget {
public:
    explicit THeaderForm(QWidget* parent = nullptr);

    TMemo* HeaderMemo = nullptr;
    QPushButton* Button1 = nullptr;

    void Button1Click(QObject* Sender);
    // Places both components for the window's present size (see HeaderUnit.cpp for the rules).
    void FormResize(QObject* Sender);

protected:
    void resizeEvent(QResizeEvent* event) override;
};

// The one header window, created hidden at start-up.
extern THeaderForm* HeaderForm;

} // namespace nebulo
