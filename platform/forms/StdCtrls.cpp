// Label, check box and push button over their Qt widgets.
#include "StdCtrls.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>

#include "ActnList.h"

namespace forms {

namespace {

// Every case keeps the text top-aligned. taLeftJustify breaks out to the left alignment returned
// after the switch.
Qt::Alignment ToQtAlignment(TAlignment alignment) {
    switch (alignment) {
        case TAlignment::taRightJustify:
            return Qt::AlignRight | Qt::AlignTop;
        case TAlignment::taCenter:
            return Qt::AlignHCenter | Qt::AlignTop;
        case TAlignment::taLeftJustify:
            break;
    }
    return Qt::AlignLeft | Qt::AlignTop;
}

}  // namespace

// ---- TLabel

TLabel::TLabel(rtl::TComponent* owner) : TControl(owner, std::make_unique<QLabel>()) {
    auto* label = static_cast<QLabel*>(Widget());
    label->setAlignment(ToQtAlignment(FAlignment));
    // Plain text keeps captions from being read as rich-text markup.
    label->setTextFormat(Qt::PlainText);
}

void TLabel::SetAutoSize(bool value) {
    FAutoSize = value;
    AdjustSize();
}

// A wrapping label is never fitted by AdjustSize, so it keeps its given bounds and wraps inside
// them.
void TLabel::SetWordWrap(bool value) {
    FWordWrap = value;
    if (auto* label = static_cast<QLabel*>(Widget())) label->setWordWrap(value);
    AdjustSize();
}

void TLabel::SetAlignment(TAlignment value) {
    FAlignment = value;
    if (auto* label = static_cast<QLabel*>(Widget())) label->setAlignment(ToQtAlignment(value));
}

void TLabel::SetBold(bool value) {
    if (!Widget()) return;
    // Only the weight is set, so the label keeps taking family and size from its form.
    QFont font;
    font.setBold(value);
    Widget()->setFont(font);
    AdjustSize();
}

void TLabel::ApplyCaption() {
    if (auto* label = static_cast<QLabel*>(Widget())) label->setText(ToQString(Caption()));
    AdjustSize();
}

void TLabel::AdjustSize() {
    // Wrapping labels are skipped. Only width and height are changed, through SetBounds, which
    // also places the widget again.
    if (!FAutoSize || FWordWrap || !Widget()) return;
    const QSize size = Widget()->sizeHint();
    SetBounds(Left(), Top(), size.width(), size.height());
}

// ---- TCheckBox

TCheckBox::TCheckBox(rtl::TComponent* owner) : TControl(owner, std::make_unique<QCheckBox>()) {
    // Qt emits clicked for user clicks but not for setChecked, so checking the box from code does
    // not run OnClick or the action.
    QObject::connect(static_cast<QCheckBox*>(Widget()), &QCheckBox::clicked, Widget(),
                     [this] { Click(); });
}

// Reports false once Qt has deleted the widget.
bool TCheckBox::Checked() const {
    const auto* box = static_cast<const QCheckBox*>(Widget());
    return box && box->isChecked();
}

void TCheckBox::SetChecked(bool value) {
    if (auto* box = static_cast<QCheckBox*>(Widget())) box->setChecked(value);
}

void TCheckBox::ActionChanged() {
    TControl::ActionChanged();
    // The base call copies the caption and enabled state first; the checked state is then taken
    // from the action.
    if (Action()) SetChecked(Action()->Checked());
}

void TCheckBox::Click() {
    TControl::Click();
    // Qt has already toggled the box before clicked arrives. Resetting it to the action's Checked
    // state undoes that toggle when the action did not change its state.
    if (Action()) SetChecked(Action()->Checked());
}

void TCheckBox::ApplyCaption() {
    if (auto* box = static_cast<QCheckBox*>(Widget())) box->setText(ToQString(Caption()));
}

// ---- TButton

TButton::TButton(rtl::TComponent* owner) : TControl(owner, std::make_unique<QPushButton>()) {
    auto* button = static_cast<QPushButton*>(Widget());
    // Without auto-default, a focused button does not become the dialog's default button, so Enter
    // does not press it.
    button->setAutoDefault(false);
    QObject::connect(button, &QPushButton::clicked, button, [this] { Click(); });
}

void TButton::ApplyCaption() {
    if (auto* button = static_cast<QPushButton*>(Widget())) button->setText(ToQString(Caption()));
}

}  // namespace forms
