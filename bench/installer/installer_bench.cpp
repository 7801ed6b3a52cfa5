// One installation run of the installer window, timed: sets HOME to a given folder, creates the
// window offscreen, points it at URL, presses Start and serves the window's messages until the
// run ends. Prints the status, the seconds from Start to the end and the peak resident memory.
//   installer_bench HOME URL
#include <sys/resource.h>

#include <QAbstractButton>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "forms/Application.h"
#include "uMain.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: installer_bench HOME URL\n");
        return 2;
    }
    const std::filesystem::path home = argv[1];
    std::filesystem::create_directories(home / ".config");
    std::ofstream(home / ".config" / "user-dirs.dirs") << "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n";
    setenv("HOME", home.c_str(), 1);
    unsetenv("XDG_CONFIG_HOME");
    setenv("QT_QPA_PLATFORM", "offscreen", 0);

    forms::TApplication app;
    TFormMain form(nullptr);
    form.DownloadURL = argv[2];
    form.Show();
    const auto start = std::chrono::steady_clock::now();
    static_cast<QAbstractButton*>(form.Button1.Widget())->click();
    while (form.acHTTP1.IsBusy() || form.Button1.Action() == &form.actAbort) {
        app.ProcessMessages();
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("status: %s\nseconds: %.3f\npeak_rss_mib: %.1f\n", form.Label3.Caption().c_str(),
                seconds, usage.ru_maxrss / 1024.0);
    return form.Label3.Caption() == "Installation Complete" ? 0 : 1;
}
