// TComponent: a named object with an owner. Components created with MakeOwned belong to their
// owner, which frees them when it is destroyed. The component state (destroying, designing,
// loading) is atomic because worker threads read the destroying state of a component that the
// main thread is taking apart.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Persistent.h"

namespace rtl {

enum class TComponentStateFlag : uint32_t {
    csLoading = 1u << 0,
    csDestroying = 1u << 1,
    csDesigning = 1u << 2,
};

class TComponent : public TPersistent {
  public:
    // Owner is a non-owning link; the component does not join the owner's list of owned
    // components unless it was created by MakeOwned.
    explicit TComponent(TComponent* AOwner);
    ~TComponent() override;

    std::string ClassName() const override { return "TComponent"; }

    // Creates a component of type T with Owner as its owner; Owner frees it.
    template <class T, class... Args>
    static T& MakeOwned(TComponent& Owner, Args&&... args) {
        auto component = std::make_unique<T>(&Owner, std::forward<Args>(args)...);
        T& ref = *component;
        Owner.Adopt(std::move(component));
        return ref;
    }

    TComponent* Owner() const { return FOwner; }
    const std::string& Name() const { return FName; }
    void SetName(const std::string& value) { FName = value; }
    intptr_t Tag() const { return FTag; }
    void SetTag(intptr_t value) { FTag = value; }

    int ComponentCount() const { return static_cast<int>(FComponents.size()); }
    TComponent* Components(int index) const;
    TComponent* FindComponent(const std::string& name) const;

    bool HasState(TComponentStateFlag flag) const {
        return (FState.load(std::memory_order_acquire) & static_cast<uint32_t>(flag)) != 0;
    }
    bool IsDestroying() const { return HasState(TComponentStateFlag::csDestroying); }
    bool IsDesigning() const { return HasState(TComponentStateFlag::csDesigning); }
    bool IsLoading() const { return HasState(TComponentStateFlag::csLoading); }
    void SetDesigning(bool value);
    void SetLoading(bool value);

    // Marks this component and every component it owns as being destroyed. A derived class
    // whose destructor must be seen as "destroying" by other threads calls it first thing.
    void Destroying();

    // Frees an owned component before its owner goes.
    void DestroyComponent(TComponent* component);

  private:
    void Adopt(std::unique_ptr<TComponent> component);
    void SetFlag(TComponentStateFlag flag, bool on);

    TComponent* FOwner;  // not owned
    std::string FName;
    intptr_t FTag = 0;
    std::atomic<uint32_t> FState{0};
    std::vector<std::unique_ptr<TComponent>> FComponents;  // owned, in creation order
};

}  // namespace rtl
