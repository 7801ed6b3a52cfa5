// The progress bar over QProgressBar.
#include "ComCtrls.h"

#include <QProgressBar>
#include <algorithm>

namespace forms {

TProgressBar::TProgressBar(rtl::TComponent* owner)
    : TControl(owner, std::make_unique<QProgressBar>()) {
    static_cast<QProgressBar*>(Widget())->setTextVisible(false);
    Apply();
}

void TProgressBar::SetMin(int value) {
    FMin = value;
    FMax = std::max(FMax, FMin);
    Apply();
}

void TProgressBar::SetMax(int value) {
    FMax = value;
    FMin = std::min(FMin, FMax);
    Apply();
}

void TProgressBar::SetPosition(int value) {
    FPosition = value;
    Apply();
}

void TProgressBar::Apply() {
    FPosition = std::clamp(FPosition, FMin, FMax);
    auto* bar = static_cast<QProgressBar*>(Widget());
    if (!bar) return;
    // Qt ignores a value outside its range, so the range goes first.
    bar->setRange(FMin, FMax);
    bar->setValue(FPosition);
}

}  // namespace forms
