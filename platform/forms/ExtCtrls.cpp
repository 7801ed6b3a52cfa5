// The panel over a QFrame.
#include "ExtCtrls.h"

#include <QFrame>

namespace forms {

TPanel::TPanel(rtl::TComponent* owner) : TWinControl(owner, std::make_unique<QFrame>()) {
    // Runs the starting bevel through the setter, so the new QFrame gets the raised panel frame
    // that FBevelOuter holds from the start.
    SetBevelOuter(FBevelOuter);
}

// The cut is stored even when Qt has already deleted the frame, so BevelOuter still reports it.
// Each cut maps to one Qt frame style.
void TPanel::SetBevelOuter(TBevelCut value) {
    FBevelOuter = value;
    auto* frame = static_cast<QFrame*>(Widget());
    if (!frame) return;
    switch (value) {
        case TBevelCut::bvNone:
            frame->setFrameStyle(QFrame::NoFrame);
            break;
        case TBevelCut::bvLowered:
            frame->setFrameStyle(QFrame::Panel | QFrame::Sunken);
            break;
        case TBevelCut::bvRaised:
            frame->setFrameStyle(QFrame::Panel | QFrame::Raised);
            break;
    }
}

}  // namespace forms
