// The standard controls the installer window uses: label, check box and push button.
#pragma once

#include "Control.h"

namespace forms {

enum class TAlignment { taLeftJustify, taRightJustify, taCenter };

class TLabel : public TControl {
  public:
    explicit TLabel(rtl::TComponent* owner);
    std::string ClassName() const override { return "TLabel"; }

    // An auto-sized label takes the width and height of its text whenever the text or the font
    // changes; its left and top stay.
    bool AutoSize() const { return FAutoSize; }
    void SetAutoSize(bool value);
    bool WordWrap() const { return FWordWrap; }
    void SetWordWrap(bool value);
    TAlignment Alignment() const { return FAlignment; }
    void SetAlignment(TAlignment value);
    void SetBold(bool value);

    // Fits an auto-sized label to its text (the form calls it after a font change).
    void AdjustSize();

  protected:
    void ApplyCaption() override;

  private:
    bool FAutoSize = true;
    bool FWordWrap = false;
    TAlignment FAlignment = TAlignment::taLeftJustify;
};

class TCheckBox : public TControl {
  public:
    explicit TCheckBox(rtl::TComponent* owner);
    std::string ClassName() const override { return "TCheckBox"; }

    bool Checked() const;
    void SetChecked(bool value);

    void ActionChanged() override;
    // A click on a box bound to an action executes the action; the box then shows the action's
    // checked state, so the action is the one place that holds the option.
    void Click() override;

  protected:
    void ApplyCaption() override;
};

class TButton : public TControl {
  public:
    explicit TButton(rtl::TComponent* owner);
    std::string ClassName() const override { return "TButton"; }

  protected:
    void ApplyCaption() override;
};

}  // namespace forms
