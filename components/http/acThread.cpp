// Placeholder of the worker-thread machinery (being written).
#include "acThread.h"

namespace threads {
class WorkerThread {};
}  // namespace threads

int ThreadPriorityToOS(TThreadPriority) {
    return 0;
}
TThreadPriority OSToThreadPriority(int) {
    return tpNormal;
}
TacEventThread::TacEventThread(TacCustomThread& AOwner) : FOwner(AOwner) {}
TacEventThread::~TacEventThread() = default;
void TacEventThread::Resume() {}
void TacEventThread::Suspend() {}
void TacEventThread::Terminate() {}
int TacEventThread::WaitFor() {
    return 0;
}
void TacEventThread::Synchronize(const TacThreadMethod& Method) {
    Method();
}
std::unique_ptr<TacEventThread> TacEventThread::Clone() const {
    return nullptr;
}
std::unique_ptr<TacEventThread> TacEventThread::Recreate() {
    return nullptr;
}
TThreadPriority TacEventThread::Priority() const {
    return tpNormal;
}
void TacEventThread::SetPriority(TThreadPriority) {}
bool TacEventThread::Terminated() const {
    return false;
}
bool TacEventThread::Suspended() const {
    return true;
}
bool TacEventThread::Running() const {
    return false;
}
bool TacEventThread::JobReturned() const {
    return false;
}
bool TacEventThread::Abandoned() const {
    return false;
}
void TacEventThread::Abandon() {}
TacCustomThread::TacCustomThread(rtl::TComponent* AOwner)
    : TacComponent(AOwner), FWorker(std::make_unique<TacEventThread>(*this)) {}
TacCustomThread::~TacCustomThread() = default;
bool TacCustomThread::Execute() {
    return true;
}
void TacCustomThread::Terminate(bool) {}
void TacCustomThread::Suspend() {}
void TacCustomThread::Synchronize(const TacThreadMethod& Method) {
    Method();
}
bool TacCustomThread::Suspended() const {
    return true;
}
bool TacCustomThread::Terminated() const {
    return false;
}
bool TacCustomThread::Executing() const {
    return false;
}
bool TacCustomThread::JobReturned() const {
    return false;
}
TThreadPriority TacCustomThread::Priority() const {
    return tpNormal;
}
void TacCustomThread::SetPriority(TThreadPriority) {}
bool TacCustomThread::OwnerDestroying() const {
    return IsDestroying();
}
void TacCustomThread::DoWaitTimeoutExpired(bool&) {}
bool TacCustomThread::WaitForWorker() {
    return true;
}
