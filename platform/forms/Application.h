// The Qt side of the application object. It holds the toolkit-neutral application object (the
// main thread's wake-up descriptor and the calls workers queue for the main thread) and serves
// as its event backend: Qt watches the wake-up descriptor with a socket notifier, so queued
// calls run from the Qt loop while no call data passes through Qt's queues. It runs the message
// loop, processes pending messages on request, runs the idle work (action updates) and ends the
// loop when the last form closes.
#pragma once

#include <QSocketNotifier>
#include <memory>
#include <string>
#include <vector>

#include "threads/Application.h"

class QApplication;
class QEventLoop;

namespace forms {

using String = std::string;

class TForm;

class TApplication : private threads::EventBackend {
  public:
    // One per process, made on the main thread; creates the QApplication unless one exists.
    TApplication();
    ~TApplication() override;
    TApplication(const TApplication&) = delete;
    TApplication& operator=(const TApplication&) = delete;

    // The live application object, or null.
    static TApplication* Instance();

    const String& Title() const { return FTitle; }
    void SetTitle(const String& value);

    // Runs the message loop until Terminate (the last form closing asks for it).
    void Run();
    // Runs the queued worker calls and every pending Qt event once, then returns.
    void ProcessMessages();
    // Asks the message loop to end; it ends when control is back in the loop, never inside a
    // nested ProcessMessages.
    void Terminate();
    bool Terminated() const { return FCore.Terminated(); }

    // Runs the update handlers of every form's action lists (done whenever the loop goes idle).
    void Idle();

    // Form bookkeeping (TForm calls these).
    void AddForm(TForm& form);
    void RemoveForm(TForm& form);
    void FormClosed(TForm& form);
    const std::vector<TForm*>& Forms() const { return FForms; }

  private:
    bool ProcessPendingEvents() override;

    // Qt keeps references to the command line, so it lives as long as the QApplication.
    int FArgc = 1;
    char FArg0[8] = "brivo";
    char* FArgv[2] = {FArg0, nullptr};
    std::unique_ptr<QApplication> FOwnedApplication;  // null when Qt's was made elsewhere
    threads::Application FCore;
    std::unique_ptr<QSocketNotifier> FWakeNotifier;  // watches FCore's wake-up descriptor
    String FTitle;
    std::vector<TForm*> FForms;   // live forms, not owned
    QEventLoop* FLoop = nullptr;  // the running Run loop, not owned
};

}  // namespace forms
