// TPanel: a container control, framed by its bevel; without a bevel it is an empty, frameless
// area (a spacer). Panels here carry no caption.
#pragma once

#include "Control.h"

namespace forms {

enum class TBevelCut { bvNone, bvLowered, bvRaised };

class TPanel : public TWinControl {
  public:
    explicit TPanel(rtl::TComponent* owner);
    std::string ClassName() const override { return "TPanel"; }

    TBevelCut BevelOuter() const { return FBevelOuter; }
    void SetBevelOuter(TBevelCut value);

  private:
    TBevelCut FBevelOuter = TBevelCut::bvRaised;
};

}  // namespace forms
