// The Qt message loop, the eventfd wake-up of the main thread and the last-form rule.
#include "Application.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QEventLoop>
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <stdexcept>

#include "Form.h"

namespace forms {

namespace {

// The one application object; set and cleared on the main thread by its constructor and
// destructor, read by forms on the main thread.
TApplication* gApplication = nullptr;

}  // namespace

TApplication::TApplication() {
    if (gApplication) throw std::logic_error("an application object exists already");
    if (!QApplication::instance()) FOwnedApplication = std::make_unique<QApplication>(FArgc, FArgv);
    // Closing the last form asks this object to end the loop; Qt must not end it on its own.
    QApplication::setQuitOnLastWindowClosed(false);

    FWakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (FWakeFd < 0) throw std::runtime_error("eventfd failed");
    FWakeNotifier = std::make_unique<QSocketNotifier>(FWakeFd, QSocketNotifier::Read);
    QObject::connect(FWakeNotifier.get(), &QSocketNotifier::activated, FWakeNotifier.get(), [this] {
        DrainWakeups();
        ServeQueuedCalls();
    });
    QObject::connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock,
                     FWakeNotifier.get(), [this] { Idle(); });
    gApplication = this;
}

TApplication::~TApplication() {
    gApplication = nullptr;
    FWakeNotifier.reset();
    if (FWakeFd >= 0) ::close(FWakeFd);
}

TApplication* TApplication::Instance() {
    return gApplication;
}

void TApplication::SetTitle(const String& value) {
    FTitle = value;
    QGuiApplication::setApplicationDisplayName(QString::fromUtf8(value.c_str()));
}

void TApplication::Run() {
    if (FTerminated) return;
    QEventLoop loop;
    FLoop = &loop;
    loop.exec();
    FLoop = nullptr;
}

void TApplication::ProcessMessages() {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    ServeQueuedCalls();
}

void TApplication::Terminate() {
    FTerminated = true;
    if (FLoop) FLoop->exit(0);
}

void TApplication::Idle() {
    const std::vector<TForm*> forms = FForms;
    for (TForm* form : forms)
        if (std::find(FForms.begin(), FForms.end(), form) != FForms.end()) form->UpdateActions();
}

void TApplication::Wake() {
    const uint64_t one = 1;
    // A full counter already means a pending wake-up; nothing else can fail here.
    while (::write(FWakeFd, &one, sizeof one) < 0 && errno == EINTR) {
    }
}

void TApplication::DrainWakeups() {
    uint64_t count = 0;
    while (::read(FWakeFd, &count, sizeof count) < 0 && errno == EINTR) {
    }
}

void TApplication::ServeQueuedCalls() {
    if (FServeQueuedCalls) FServeQueuedCalls();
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
