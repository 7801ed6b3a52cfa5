// TForm: a top-level window holding controls. It has a caption, a client area of a fixed size
// framed by a border width, a border style, border icons and a start position; closing it asks
// OnCloseQuery, hides it, runs OnClose and tells the application, which ends its message loop
// when no form is left open.
#pragma once

#include <QFont>
#include <functional>
#include <memory>

#include "Control.h"

namespace forms {

enum class TFormBorderStyle { bsSizeable, bsSingle };
enum class TPosition { poDesigned, poScreenCenter };

struct TBorderIcons {
    bool SystemMenu = true;
    bool Minimize = true;
    bool Maximize = true;
};

class TForm : public TWinControl {
  public:
    explicit TForm(rtl::TComponent* owner);
    ~TForm() override;
    std::string ClassName() const override { return "TForm"; }

    int ClientWidth() const { return FClientWidth; }
    int ClientHeight() const { return FClientHeight; }
    void SetClientSize(int width, int height);
    int BorderWidth() const { return FBorderWidth; }
    void SetBorderWidth(int value);
    // An auto-sized form takes the extent of its controls as its client size when shown.
    bool AutoSize() const { return FAutoSize; }
    void SetAutoSize(bool value) { FAutoSize = value; }
    TFormBorderStyle BorderStyle() const { return FBorderStyle; }
    void SetBorderStyle(TFormBorderStyle value);
    const TBorderIcons& BorderIcons() const { return FBorderIcons; }
    void SetBorderIcons(const TBorderIcons& value);
    TPosition Position() const { return FPosition; }
    void SetPosition(TPosition value) { FPosition = value; }

    // The font every control of the form shows unless it sets its own; auto-sized labels
    // follow it.
    void SetFont(const QFont& font);
    QFont Font() const;

    QPoint ClientOrigin() const override { return {FBorderWidth, FBorderWidth}; }

    // Showing sizes the window (AutoSize), places it (Position) and shows it.
    void SetVisible(bool value) override;
    // Asks the window to close as its close box does.
    void Close();

    // Runs the update handlers of the action lists the form owns (done when the application is
    // idle).
    void UpdateActions();

    std::function<void(rtl::TObject* Sender, bool& CanClose)> OnCloseQuery;
    std::function<void(rtl::TObject* Sender)> OnClose;

    // Called by the window on a close request; false when OnCloseQuery refused it.
    bool HandleCloseRequest();

  protected:
    void ApplyCaption() override;

  private:
    void ApplyWindowFlags();
    void ApplySize();
    void FitToControls();
    void CentreOnScreen();
    void AdjustLabels(TWinControl& parent);

    int FClientWidth = 0;
    int FClientHeight = 0;
    int FBorderWidth = 0;
    bool FAutoSize = false;
    TFormBorderStyle FBorderStyle = TFormBorderStyle::bsSizeable;
    TBorderIcons FBorderIcons;
    TPosition FPosition = TPosition::poDesigned;
};

}  // namespace forms
