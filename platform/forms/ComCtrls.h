// TProgressBar: a horizontal bar showing Position within Min..Max, without a text.
#pragma once

#include "Control.h"

namespace forms {

class TProgressBar : public TControl {
  public:
    explicit TProgressBar(rtl::TComponent* owner);
    std::string ClassName() const override { return "TProgressBar"; }

    int Min() const { return FMin; }
    int Max() const { return FMax; }
    // Setting the range keeps the position inside it.
    void SetMin(int value);
    void SetMax(int value);
    int Position() const { return FPosition; }
    // A position outside the range is taken to the nearer end.
    void SetPosition(int value);

  private:
    void Apply();

    int FMin = 0;
    int FMax = 100;
    int FPosition = 0;
};

}  // namespace forms
