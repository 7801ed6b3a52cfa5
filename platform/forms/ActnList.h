// Actions: a command with a caption, an enabled and a checked state, an execute handler and an
// update handler; controls bound to it follow its state. An action list groups actions and runs
// their update handlers when the application is idle (through the form that owns it).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "rtl/Component.h"

namespace forms {

using String = std::string;

class TControl;
class TActionList;

class TAction : public rtl::TComponent {
  public:
    explicit TAction(rtl::TComponent* owner);
    ~TAction() override;
    std::string ClassName() const override { return "TAction"; }

    TActionList* ActionList() const { return FActionList; }
    void SetActionList(TActionList* list);

    const String& Caption() const { return FCaption; }
    void SetCaption(const String& value);
    bool Enabled() const { return FEnabled; }
    void SetEnabled(bool value);
    bool Checked() const { return FChecked; }
    void SetChecked(bool value);

    std::function<void(rtl::TObject* Sender)> OnExecute;
    std::function<void(rtl::TObject* Sender)> OnUpdate;

    // Runs OnExecute when the action is enabled and has the handler; True when it ran.
    bool Execute();
    // Runs OnUpdate when set; True when it ran.
    bool Update();

  private:
    friend class TControl;
    void AddClient(TControl* client);
    void RemoveClient(TControl* client);
    void Changed();

    TActionList* FActionList = nullptr;  // not owned
    std::vector<TControl*> FClients;     // bound controls, not owned
    String FCaption;
    bool FEnabled = true;
    bool FChecked = false;
};

class TActionList : public rtl::TComponent {
  public:
    explicit TActionList(rtl::TComponent* owner);
    ~TActionList() override;
    std::string ClassName() const override { return "TActionList"; }

    int ActionCount() const { return static_cast<int>(FActions.size()); }
    TAction* Actions(int index) const { return FActions.at(static_cast<size_t>(index)); }

    // Runs the update handler of every action (what the application does when idle).
    void UpdateActions();

  private:
    friend class TAction;
    std::vector<TAction*> FActions;  // not owned
};

}  // namespace forms
