// Base classes of the download component family: TacPersistent (settings objects that know the
// component owning them), TacComponent (root of the family, with About and OwnerForm) and
// TacLoginComponent (user name and password, stored only through the scrambled "LInfo" record).
#pragma once

#include <functional>
#include <string>

#include "rtl/Component.h"
#include "rtl/Persistent.h"
#include "rtl/StrUtils.h"

using rtl::String;

// The plain notification event: Sender only.
using TNotifyEvent = std::function<void(rtl::TObject* Sender)>;

// A persistent object owned by a component, which it keeps a link to.
class TacPersistent : public rtl::TPersistent {
  public:
    explicit TacPersistent(rtl::TComponent* AComponent) : FComponent(AComponent) {}
    std::string ClassName() const override { return "TacPersistent"; }

    rtl::TComponent* Component() const { return FComponent; }
    // True when the owning component is in design mode.
    virtual bool IsDesigning() const;

  private:
    rtl::TComponent* const FComponent;  // not owned
};

// Root of the component family.
class TacComponent : public rtl::TComponent {
  public:
    explicit TacComponent(rtl::TComponent* AOwner);
    std::string ClassName() const override { return "TacComponent"; }

    // Published but never stored; it holds no text.
    String About;

    rtl::TComponent* OwnerForm() const { return FOwnerForm; }
    virtual void SetOwnerForm(rtl::TComponent* Value);
    // OwnerForm when it is a form (a TForm... class), else none.
    virtual rtl::TComponent* GetOwnerForm() const;
    virtual void ChangeOwnerForm(rtl::TComponent* Value) { SetOwnerForm(Value); }

  private:
    rtl::TComponent* FOwnerForm;  // not owned
};

// Adds credentials. They reach a stored form only through the "LInfo" record, which is written
// when Username is not empty and always carries an empty password.
class TacLoginComponent : public TacComponent {
  public:
    using TacComponent::TacComponent;
    std::string ClassName() const override { return "TacLoginComponent"; }

    String Username;
    String Password;

    // The "LInfo" record as stored (user name at most 254 bytes, the rest cut off), or an empty
    // string when there is nothing to store.
    std::string WriteLInfo() const;
    // Takes user name and password from a stored record; False (nothing changed) when the
    // record is malformed.
    bool ReadLInfo(const std::string& Record);
};
