// Actions, their bound controls and the idle update of action lists.
#include "ActnList.h"

#include <algorithm>

#include "Control.h"

namespace forms {

namespace {

template <class T>
void EraseValue(std::vector<T*>& v, T* value) {
    v.erase(std::remove(v.begin(), v.end(), value), v.end());
}

}  // namespace

TAction::TAction(rtl::TComponent* owner) : rtl::TComponent(owner) {}

TAction::~TAction() {
    SetActionList(nullptr);
    // Unbinding removes the client from FClients.
    while (!FClients.empty()) FClients.back()->SetAction(nullptr);
}

void TAction::SetActionList(TActionList* list) {
    if (list == FActionList) return;
    if (FActionList) EraseValue(FActionList->FActions, this);
    FActionList = list;
    if (FActionList) FActionList->FActions.push_back(this);
}

void TAction::SetCaption(const String& value) {
    if (value == FCaption) return;
    FCaption = value;
    Changed();
}

void TAction::SetEnabled(bool value) {
    if (value == FEnabled) return;
    FEnabled = value;
    Changed();
}

void TAction::SetChecked(bool value) {
    if (value == FChecked) return;
    FChecked = value;
    Changed();
}

bool TAction::Execute() {
    if (!FEnabled || !OnExecute) return false;
    OnExecute(this);
    return true;
}

bool TAction::Update() {
    if (!OnUpdate) return false;
    OnUpdate(this);
    return true;
}

void TAction::AddClient(TControl* client) {
    if (std::find(FClients.begin(), FClients.end(), client) == FClients.end())
        FClients.push_back(client);
}

void TAction::RemoveClient(TControl* client) {
    EraseValue(FClients, client);
}

void TAction::Changed() {
    // A client may rebind itself while it is told (a handler reacting to the change), so the
    // list is walked on a copy.
    const std::vector<TControl*> clients = FClients;
    for (TControl* client : clients)
        if (std::find(FClients.begin(), FClients.end(), client) != FClients.end())
            client->ActionChanged();
}

TActionList::TActionList(rtl::TComponent* owner) : rtl::TComponent(owner) {}

TActionList::~TActionList() {
    while (!FActions.empty()) FActions.back()->SetActionList(nullptr);
}

void TActionList::UpdateActions() {
    const std::vector<TAction*> actions = FActions;
    for (TAction* action : actions) action->Update();
}

}  // namespace forms
