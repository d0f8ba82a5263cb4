// Nebulo's start: the application, the main window (its creation handler fills the info area),
// the hidden header window, then the event loop until the main window closes.
#include "app/HauptUnit.h"
#include "app/HeaderUnit.h"
#include "platform/qt/ErrorReport.h"
#include "platform/qt/MessageBoxes.h"

int main(int argc, char** argv)
{
    nebulo::TApplication application(argc, argv);
    nebulo::InstallMessageBoxes();
    nebulo::HauptForm = new nebulo::THauptForm;
    nebulo::HeaderForm = new nebulo::THeaderForm;
    nebulo::HauptForm->show();
    const int result = application.exec();
    delete nebulo::HeaderForm;
    delete nebulo::HauptForm;
    return result;
}
