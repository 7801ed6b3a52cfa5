// TControl, the base of every visible control: a component that owns one Qt widget and gives it
// bounds, visibility, an enabled state, a caption and an optional action; TWinControl, a control
// that holds other controls (forms and panels).
#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "rtl/Component.h"

namespace forms {

using String = std::string;

class TAction;
class TWinControl;

// Qt text of a byte string (the program's texts are UTF-8).
QString ToQString(const String& text);

class TControl : public rtl::TComponent {
  public:
    ~TControl() override;
    std::string ClassName() const override { return "TControl"; }

    // The widget behind the control; null once Qt has deleted it with its parent.
    QWidget* Widget() const { return FWidget.data(); }

    TWinControl* Parent() const { return FParent; }
    // Places the widget inside parent's client area; null takes it out.
    void SetParent(TWinControl* parent);

    // Position inside the parent's client area and size, in pixels.
    void SetBounds(int left, int top, int width, int height);
    int Left() const { return FLeft; }
    int Top() const { return FTop; }
    int Width() const { return FWidth; }
    int Height() const { return FHeight; }

    // The control's own visibility (a visible control inside a hidden form is still Visible).
    bool Visible() const { return FVisible; }
    virtual void SetVisible(bool value);
    void Show() { SetVisible(true); }
    void Hide() { SetVisible(false); }

    bool Enabled() const { return FEnabled; }
    void SetEnabled(bool value);

    const String& Caption() const { return FCaption; }
    void SetCaption(const String& value);

    // A control bound to an action shows the action's caption, is enabled with it (a check box
    // also shows its checked state) and executes it when clicked. Null unbinds.
    TAction* Action() const { return FAction; }
    void SetAction(TAction* action);
    // Called by the bound action whenever one of its properties changes.
    virtual void ActionChanged();

    // Runs when the control is clicked (before the action executes).
    std::function<void(rtl::TObject* Sender)> OnClick;

    // What a click does: OnClick, then the bound action's Execute.
    virtual void Click();

  protected:
    TControl(rtl::TComponent* owner, std::unique_ptr<QWidget> widget);

    // Hooks for the derived controls to show a new caption or an action's checked state.
    virtual void ApplyCaption() {}
    // Places the widget at the control's bounds inside the parent's client area.
    void ApplyBounds();
    void SetVisibleFlag(bool value) { FVisible = value; }

  private:
    friend class TWinControl;
    void DeleteWidget();

    // The widget is parented in Qt; when the parent widget goes first, Qt deletes this one and
    // the pointer turns null. Otherwise the control deletes it.
    QPointer<QWidget> FWidget;
    TWinControl* FParent = nullptr;  // not owned
    TAction* FAction = nullptr;      // not owned; unbinds itself when it goes
    String FCaption;
    int FLeft = 0, FTop = 0, FWidth = 0, FHeight = 0;
    bool FVisible = true;
    bool FEnabled = true;
};

class TWinControl : public TControl {
  public:
    ~TWinControl() override;
    std::string ClassName() const override { return "TWinControl"; }

    // Where the client area begins inside the widget (a form's border width).
    virtual QPoint ClientOrigin() const { return {0, 0}; }

    // The controls placed in this one, in the order they were placed.
    int ControlCount() const { return static_cast<int>(FControls.size()); }
    TControl* Controls(int index) const { return FControls.at(static_cast<size_t>(index)); }

  protected:
    using TControl::TControl;
    // Places every child again (after the client origin moved).
    void RealignControls();

  private:
    friend class TControl;
    std::vector<TControl*> FControls;  // not owned
};

}  // namespace forms
