// The Qt side of the application object: it owns the QApplication, runs the message loop,
// processes pending messages on request, wakes the main thread for calls that workers queue,
// runs the idle work (action updates) and asks the loop to end when the last form closes.
#pragma once

#include <QSocketNotifier>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QApplication;
class QEventLoop;

namespace forms {

using String = std::string;

class TForm;

class TApplication {
  public:
    // One per process, on the main thread; creates the QApplication unless one exists.
    TApplication();
    ~TApplication();
    TApplication(const TApplication&) = delete;
    TApplication& operator=(const TApplication&) = delete;

    // The live application object, or null.
    static TApplication* Instance();

    const String& Title() const { return FTitle; }
    void SetTitle(const String& value);

    // Runs the message loop until Terminate (the last form closing asks for it).
    void Run();
    // Handles every pending Qt event and queued worker call once, then returns.
    void ProcessMessages();
    // Asks the message loop to end; a nested ProcessMessages does not end it.
    void Terminate();
    bool Terminated() const { return FTerminated; }

    // Runs the update handlers of every form's action lists (done whenever the loop goes idle).
    void Idle();

    // Wakes the main thread from any thread so that it runs ServeQueuedCalls.
    void Wake();
    // What the main thread runs when woken; set by the thread layer.
    void SetQueuedCallServer(std::function<void()> server) {
        FServeQueuedCalls = std::move(server);
    }

    // Form bookkeeping (TForm calls these).
    void AddForm(TForm& form);
    void RemoveForm(TForm& form);
    void FormClosed(TForm& form);
    const std::vector<TForm*>& Forms() const { return FForms; }

  private:
    void DrainWakeups();
    void ServeQueuedCalls();

    // Qt keeps references to the command line, so it lives as long as the QApplication.
    int FArgc = 1;
    char FArg0[8] = "brivo";
    char* FArgv[2] = {FArg0, nullptr};
    std::unique_ptr<QApplication> FOwnedApplication;  // null when Qt's was made elsewhere
    String FTitle;
    bool FTerminated = false;
    std::vector<TForm*> FForms;  // live forms, not owned
    int FWakeFd = -1;            // eventfd written by Wake
    std::unique_ptr<QSocketNotifier> FWakeNotifier;
    std::function<void()> FServeQueuedCalls;
    QEventLoop* FLoop = nullptr;  // the running Run loop, not owned
};

}  // namespace forms
