// The Qt message loop, the wake-up notifier, idle updates and the last-form rule.
#include "Application.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QEventLoop>
#include <algorithm>

#include "Form.h"

namespace forms {

namespace {

// The one application object; set and cleared on the main thread by its constructor and
// destructor, read by forms on the main thread.
TApplication* gApplication = nullptr;

QApplication* EnsureQApplication(std::unique_ptr<QApplication>& owned, int& argc, char** argv) {
    if (!QApplication::instance()) owned = std::make_unique<QApplication>(argc, argv);
    return owned.get();
}

}  // namespace

TApplication::TApplication() {
    EnsureQApplication(FOwnedApplication, FArgc, FArgv);
    // Closing the last form asks this object to end the loop; Qt must not end it on its own.
    QApplication::setQuitOnLastWindowClosed(false);

    FWakeNotifier = std::make_unique<QSocketNotifier>(FCore.WakeFd(), QSocketNotifier::Read);
    QObject::connect(FWakeNotifier.get(), &QSocketNotifier::activated, FWakeNotifier.get(),
                     [] { threads::Application::ServeQueuedCalls(); });
    QObject::connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock,
                     FWakeNotifier.get(), [this] { Idle(); });
    FCore.SetBackend(this);
    gApplication = this;
}

TApplication::~TApplication() {
    gApplication = nullptr;
    FCore.SetBackend(nullptr);
    FWakeNotifier.reset();
}

TApplication* TApplication::Instance() {
    return gApplication;
}

void TApplication::SetTitle(const String& value) {
    FTitle = value;
    QGuiApplication::setApplicationDisplayName(QString::fromUtf8(value.c_str()));
}

void TApplication::Run() {
    if (Terminated()) return;
    QEventLoop loop;
    FLoop = &loop;
    loop.exec();
    FLoop = nullptr;
}

void TApplication::ProcessMessages() {
    FCore.ProcessMessages();
}

bool TApplication::ProcessPendingEvents() {
    QCoreApplication::sendPostedEvents();
    return QAbstractEventDispatcher::instance()->processEvents(QEventLoop::AllEvents);
}

void TApplication::Terminate() {
    FCore.Terminate();
    if (FLoop) FLoop->exit(0);
}

void TApplication::Idle() {
    const std::vector<TForm*> forms = FForms;
    for (TForm* form : forms)
        if (std::find(FForms.begin(), FForms.end(), form) != FForms.end()) form->UpdateActions();
}

void TApplication::AddForm(TForm& form) {
    FForms.push_back(&form);
}

void TApplication::RemoveForm(TForm& form) {
    std::erase(FForms, &form);
}

void TApplication::FormClosed(TForm&) {
    const bool anyOpen =
        std::any_of(FForms.begin(), FForms.end(), [](const TForm* f) { return f->Visible(); });
    if (!anyOpen) Terminate();
}

}  // namespace forms
