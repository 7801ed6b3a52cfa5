// The top-level window of a form and its close handling.
#include "Form.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>
#include <algorithm>

#include "ActnList.h"
#include "Application.h"
#include "StdCtrls.h"

namespace forms {

namespace {

// The Qt window of a form: passes close requests (close box, Alt+F4, close()) to the form.
class FormWindow : public QWidget {
  public:
    explicit FormWindow(TForm& form) : FForm(form) {}

  protected:
    // Accepting lets Qt hide the window. Ignoring keeps it open, so a refusal in OnCloseQuery
    // leaves the form shown and unchanged.
    void closeEvent(QCloseEvent* event) override {
        if (FForm.HandleCloseRequest())
            event->accept();
        else
            event->ignore();
    }

  private:
    TForm& FForm;
};

}  // namespace

TForm::TForm(rtl::TComponent* owner) : TWinControl(owner, std::make_unique<FormWindow>(*this)) {
    // TControl starts every control visible, but a form's window appears only through SetVisible,
    // so the flag starts false.
    SetVisibleFlag(false);
    ApplyWindowFlags();
    // Registration lets the application run this form's idle action updates and count it in the
    // last-form check. Without an application object, the form is never registered.
    if (TApplication* app = TApplication::Instance()) app->AddForm(*this);
}

TForm::~TForm() {
    // Unregisters before TControl's destructor deletes the window, so a later Idle pass no longer
    // reaches this form.
    if (TApplication* app = TApplication::Instance()) app->RemoveForm(*this);
}

void TForm::SetClientSize(int width, int height) {
    FClientWidth = width;
    FClientHeight = height;
    ApplySize();
}

// The border adds twice its width to the window and moves the client origin, so the children are
// placed again. For example, border 4 around a 300-pixel client width gives a 308-pixel window.
void TForm::SetBorderWidth(int value) {
    FBorderWidth = value;
    ApplySize();
    RealignControls();
}

// The style decides whether maximize is offered and whether the size is fixed, so both the flags
// and the size are applied again.
void TForm::SetBorderStyle(TFormBorderStyle value) {
    FBorderStyle = value;
    ApplyWindowFlags();
    ApplySize();
}

void TForm::SetBorderIcons(const TBorderIcons& value) {
    FBorderIcons = value;
    ApplyWindowFlags();
}

void TForm::SetFont(const QFont& font) {
    if (Widget()) Widget()->setFont(font);
    AdjustLabels(*this);
}

QFont TForm::Font() const {
    return Widget() ? Widget()->font() : QFont();
}

// Recurses into nested containers such as panels, so labels at any depth refit after a font
// change.
void TForm::AdjustLabels(TWinControl& parent) {
    for (int i = 0; i < parent.ControlCount(); ++i) {
        TControl* control = parent.Controls(i);
        if (auto* label = dynamic_cast<TLabel*>(control)) label->AdjustSize();
        if (auto* inner = dynamic_cast<TWinControl*>(control)) AdjustLabels(*inner);
    }
}

void TForm::ApplyCaption() {
    if (Widget()) Widget()->setWindowTitle(ToQString(Caption()));
}

void TForm::ApplyWindowFlags() {
    QWidget* window = Widget();
    if (!window) return;
    // CustomizeWindowHint makes Qt show only the buttons requested below, so a cleared icon is
    // really left out.
    Qt::WindowFlags flags = Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
    if (FBorderIcons.SystemMenu) flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    if (FBorderIcons.Minimize) flags |= Qt::WindowMinimizeButtonHint;
    if (FBorderIcons.Maximize && FBorderStyle == TFormBorderStyle::bsSizeable)
        flags |= Qt::WindowMaximizeButtonHint;
    const bool shown = window->isVisible();
    window->setWindowFlags(flags);
    // Changing the flags hides a window; a shown form stays shown.
    if (shown) window->show();
}

void TForm::ApplySize() {
    QWidget* window = Widget();
    if (!window) return;
    // Example: a client area of 400 x 300 with border 8 gives a 416 x 316 window.
    const QSize size(FClientWidth + 2 * FBorderWidth, FClientHeight + 2 * FBorderWidth);
    if (FBorderStyle == TFormBorderStyle::bsSingle) {
        window->setFixedSize(size);
    } else {
        // Clears the fixed size a previous bsSingle style left behind, which would otherwise keep
        // the window from being resized.
        window->setMinimumSize(0, 0);
        window->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        window->resize(size);
    }
}

// Only direct children count; the client size becomes their furthest right and bottom edges. A
// control at left 10 with width 90 gives width 100, and a form with no controls gets 0 x 0.
void TForm::FitToControls() {
    int right = 0, bottom = 0;
    for (int i = 0; i < ControlCount(); ++i) {
        const TControl* control = Controls(i);
        right = std::max(right, control->Left() + control->Width());
        bottom = std::max(bottom, control->Top() + control->Height());
    }
    SetClientSize(right, bottom);
}

void TForm::CentreOnScreen() {
    QWidget* window = Widget();
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!window || !screen) return;
    const QRect area = screen->availableGeometry();
    // Subtracts half the window size from the centre of the available area, so the window's middle
    // lands on it.
    window->move(area.center() - QPoint(window->width() / 2, window->height() / 2));
}

void TForm::SetVisible(bool value) {
    SetVisibleFlag(value);
    QWidget* window = Widget();
    if (!window) return;
    if (value) {
        if (FAutoSize) FitToControls();
        // Centres only a window that is not showing yet, so showing an already visible form does
        // not move it.
        if (FPosition == TPosition::poScreenCenter && !window->isVisible()) CentreOnScreen();
        window->show();
    } else {
        window->hide();
    }
}

void TForm::Close() {
    if (Widget()) Widget()->close();
}

// If the query refuses, nothing changes. The visible flag is cleared before OnClose and
// FormClosed, because FormClosed looks for forms whose Visible is set and would otherwise still
// count this one as open.
bool TForm::HandleCloseRequest() {
    bool canClose = true;
    if (OnCloseQuery) OnCloseQuery(this, canClose);
    if (!canClose) return false;
    SetVisibleFlag(false);
    if (OnClose) OnClose(this);
    if (TApplication* app = TApplication::Instance()) app->FormClosed(*this);
    return true;
}

// Only action lists that the form owns as components are updated.
void TForm::UpdateActions() {
    for (int i = 0; i < ComponentCount(); ++i)
        if (auto* list = dynamic_cast<TActionList*>(Components(i))) list->UpdateActions();
}

}  // namespace forms
