// Program entry of the Velmora Brivo Installer: the application object, the title, the main
// window and the message loop until the window closes.
#include "forms/Application.h"
#include "uMain.h"

int main() {
    forms::TApplication Application;
    Application.SetTitle("Velmora Brivo Installer");
    {
        TFormMain FormMain(nullptr);
        FormMain.Show();
        Application.Run();
    }
    return 0;
}
