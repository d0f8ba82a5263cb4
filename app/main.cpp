// Nebulo's start: the command line (its help and version need no display), the application, the
// main window (its creation handler fills the info area), the hidden header window, the PATH
// given, then the event loop until the main window closes.
#include "app/CommandLine.h"
#include "app/HauptUnit.h"
#include "app/HeaderUnit.h"
#include "app/StartPath.h"
#include "platform/qt/ErrorReport.h"
#include "platform/qt/MessageBoxes.h"

#include <QTimer>

#include <iostream>

int main(int argc, char** argv)
{
    using namespace nebulo;
    const TCommandLine command = ParseCommandLine(argc, argv);
    switch (command.action) {
    case TCommandAction::Help:
        std::cout << kViewerUsage;
        return 0;
    case TCommandAction::Version:
        std::cout << VersionLine() << "\n";
        return 0;
    case TCommandAction::UsageError:
        std::cerr << "nebulo: " << command.error << "\n" << kViewerUsage;
        return 2;
    case TCommandAction::Run:
        break;
    }

    // Qt sees no argument but the program's name: a PATH must never be taken for one of its
    // options ("-style", "-display", ...).
    int qtArgc = 1;
    TApplication application(qtArgc, argv);
    InstallMessageBoxes();
    HauptForm = new THauptForm;
    HeaderForm = new THeaderForm;
    HauptForm->show();
    // Once the event loop runs and the window is on screen, so that a message box stands over it.
    if (command.hasPath)
        QTimer::singleShot(0, HauptForm, [&command] { RunHandler([&command] { OpenStartPath(*HauptForm, command.path); }); });
    const int result = application.exec();
    delete HeaderForm;
    delete HauptForm;
    return result;
}
