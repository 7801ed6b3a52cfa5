// Ownership and state of TComponent.
#include "Component.h"

#include <algorithm>

#include "Exceptions.h"

namespace rtl {

TComponent::TComponent(TComponent* AOwner) : FOwner(AOwner) {}

TComponent::~TComponent() {
    // Flags this component and everything it owns before any owned component is freed, so worker
    // threads polling IsDestroying see the whole tree as going.
    Destroying();
    // Owned components go in reverse order of creation.
    while (!FComponents.empty()) FComponents.pop_back();
}

TComponent* TComponent::Components(int index) const {
    if (index < 0 || index >= ComponentCount()) RaiseListIndexError(index);
    return FComponents[static_cast<size_t>(index)].get();
}

TComponent* TComponent::FindComponent(const std::string& name) const {
    for (const auto& component : FComponents)
        if (component->Name() == name) return component.get();
    return nullptr;
}

void TComponent::SetFlag(TComponentStateFlag flag, bool on) {
    // Atomic read-modify-write, so flags changed at the same time by another thread are not lost.
    if (on)
        FState.fetch_or(static_cast<uint32_t>(flag), std::memory_order_acq_rel);
    else
        FState.fetch_and(~static_cast<uint32_t>(flag), std::memory_order_acq_rel);
}

void TComponent::SetDesigning(bool value) {
    SetFlag(TComponentStateFlag::csDesigning, value);
}
void TComponent::SetLoading(bool value) {
    SetFlag(TComponentStateFlag::csLoading, value);
}

void TComponent::Destroying() {
    // Stops the recursion repeating: each owned component's own destructor calls Destroying again
    // and returns here at once.
    if (IsDestroying()) return;
    SetFlag(TComponentStateFlag::csDestroying, true);
    for (const auto& component : FComponents) component->Destroying();
}

void TComponent::Adopt(std::unique_ptr<TComponent> component) {
    FComponents.push_back(std::move(component));
}

void TComponent::DestroyComponent(TComponent* component) {
    const auto it = std::find_if(FComponents.begin(), FComponents.end(),
                                 [component](const auto& p) { return p.get() == component; });
    if (it == FComponents.end()) return;
    // The pointer leaves the list before the component is freed, so ComponentCount and Components
    // no longer see it while its destructor runs; a pointer not owned here is ignored.
    std::unique_ptr<TComponent> doomed = std::move(*it);
    FComponents.erase(it);
    doomed.reset();
}

}  // namespace rtl
