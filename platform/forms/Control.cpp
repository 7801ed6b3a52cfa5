// Bounds, visibility, caption and action binding of controls.
#include "Control.h"

#include "ActnList.h"

namespace forms {

QString ToQString(const String& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

TControl::TControl(rtl::TComponent* owner, std::unique_ptr<QWidget> widget)
    : rtl::TComponent(owner), FWidget(widget.release()) {}

TControl::~TControl() {
    SetAction(nullptr);
    if (FParent) std::erase(FParent->FControls, this);
    DeleteWidget();
}

void TControl::DeleteWidget() {
    // Owned through Qt's parent link or by this control; the guarded pointer tells which.
    std::unique_ptr<QWidget> doomed(FWidget.data());
    FWidget = nullptr;
}

void TControl::SetParent(TWinControl* parent) {
    if (FParent) std::erase(FParent->FControls, this);
    FParent = parent;
    if (FParent) FParent->FControls.push_back(this);
    if (!Widget()) return;
    Widget()->setParent(parent ? parent->Widget() : nullptr);
    ApplyBounds();
    // Re-parenting hides a widget; show it again when the control is visible.
    Widget()->setVisible(FVisible);
}

void TControl::SetBounds(int left, int top, int width, int height) {
    FLeft = left;
    FTop = top;
    FWidth = width;
    FHeight = height;
    ApplyBounds();
}

void TControl::ApplyBounds() {
    if (!Widget()) return;
    const QPoint origin = FParent ? FParent->ClientOrigin() : QPoint(0, 0);
    Widget()->setGeometry(origin.x() + FLeft, origin.y() + FTop, FWidth, FHeight);
}

void TControl::SetVisible(bool value) {
    FVisible = value;
    // A top-level widget is shown by its form; a child follows its own flag.
    if (Widget() && (FParent || !value)) Widget()->setVisible(value);
}

void TControl::SetEnabled(bool value) {
    FEnabled = value;
    if (Widget()) Widget()->setEnabled(value);
}

void TControl::SetCaption(const String& value) {
    FCaption = value;
    ApplyCaption();
}

void TControl::SetAction(TAction* action) {
    if (action == FAction) return;
    if (FAction) FAction->RemoveClient(this);
    FAction = action;
    if (FAction) {
        FAction->AddClient(this);
        ActionChanged();
    }
}

void TControl::ActionChanged() {
    if (!FAction) return;
    SetCaption(FAction->Caption());
    SetEnabled(FAction->Enabled());
}

void TControl::Click() {
    if (OnClick) OnClick(this);
    if (FAction) FAction->Execute();
}

}  // namespace forms

namespace forms {

TWinControl::~TWinControl() {
    for (TControl* control : FControls) control->FParent = nullptr;
}

void TWinControl::RealignControls() {
    for (TControl* control : FControls) control->ApplyBounds();
}

}  // namespace forms
