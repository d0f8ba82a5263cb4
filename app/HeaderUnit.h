// The header window: the header cards of the file shown in the main window, and their count.
#pragma once

#include <QPushButton>
#include <QWidget>

#include "platform/qt/Memo.h"

namespace nebulo {

class THeaderForm : public QWidget {
public:
    explicit THeaderForm(QWidget* parent = nullptr);

    TMemo* HeaderMemo;
    QPushButton* Button1;

    void Button1Click(QObject* Sender);
};

// The one header window, created hidden at start-up.
extern THeaderForm* HeaderForm;

} // namespace nebulo
