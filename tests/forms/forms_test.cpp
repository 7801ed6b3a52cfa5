// The Qt application object and the controls: action binding, idle updates, waking the main
// thread from a worker, the last-form rule and the geometry rules of forms and labels.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <atomic>
#include <thread>

#include "forms/ActnList.h"
#include "forms/Application.h"
#include "forms/ComCtrls.h"
#include "forms/ExtCtrls.h"
#include "forms/Form.h"
#include "forms/StdCtrls.h"
#include "threads/Dispatcher.h"

using namespace forms;
using rtl::TComponent;

namespace {

class FormsTest : public ::testing::Test {
  protected:
    TApplication App;
    TComponent Root{nullptr};
    TForm& Form = TComponent::MakeOwned<TForm>(Root);
    TActionList& List = TComponent::MakeOwned<TActionList>(Form);

    TAction& NewAction(const String& caption) {
        TAction& action = TComponent::MakeOwned<TAction>(Form);
        action.SetActionList(&List);
        action.SetCaption(caption);
        return action;
    }
    template <class T>
    T& NewControl() {
        T& control = TComponent::MakeOwned<T>(Form);
        control.SetParent(&Form);
        return control;
    }
    // Runs the message loop until Terminate, or for at most the given time.
    void RunFor(int milliseconds) {
        QTimer::singleShot(milliseconds, [this] { App.Terminate(); });
        App.Run();
    }
};

QPushButton& ButtonWidget(TButton& b) {
    return *static_cast<QPushButton*>(b.Widget());
}
QCheckBox& BoxWidget(TCheckBox& c) {
    return *static_cast<QCheckBox*>(c.Widget());
}

TEST_F(FormsTest, ButtonFollowsItsActionAndExecutesItWhenClicked) {
    TAction& start = NewAction("Start");
    TAction& abort = NewAction("Abort");
    int starts = 0, aborts = 0;
    start.OnExecute = [&](rtl::TObject*) { ++starts; };
    abort.OnExecute = [&](rtl::TObject*) { ++aborts; };
    TButton& button = NewControl<TButton>();

    button.SetAction(&start);
    EXPECT_EQ(ButtonWidget(button).text(), "Start");
    ButtonWidget(button).click();
    EXPECT_EQ(starts, 1);

    // Rebinding switches caption and command; the old action no longer drives the button.
    button.SetAction(&abort);
    start.SetCaption("Begin");
    EXPECT_EQ(ButtonWidget(button).text(), "Abort");
    abort.SetEnabled(false);
    EXPECT_FALSE(ButtonWidget(button).isEnabled());
    ButtonWidget(button).click();  // a disabled button ignores clicks
    EXPECT_EQ(aborts, 0);
    abort.SetEnabled(true);
    ButtonWidget(button).click();
    EXPECT_EQ(aborts, 1);
    EXPECT_EQ(starts, 1);
}

TEST_F(FormsTest, CheckBoxShowsTheCheckedStateOfItsAction) {
    TAction& option = NewAction("Create Desktop Shortcut");
    option.OnExecute = [&](rtl::TObject*) { option.SetChecked(!option.Checked()); };
    option.SetChecked(true);
    TCheckBox& box = NewControl<TCheckBox>();
    box.SetAction(&option);
    EXPECT_EQ(BoxWidget(box).text(), "Create Desktop Shortcut");
    EXPECT_TRUE(box.Checked());

    BoxWidget(box).click();
    EXPECT_FALSE(option.Checked());
    EXPECT_FALSE(box.Checked());
    option.SetChecked(true);  // set from code: the box follows
    EXPECT_TRUE(box.Checked());

    // Without an execute handler the action keeps its state, and so does the box.
    option.OnExecute = nullptr;
    BoxWidget(box).click();
    EXPECT_TRUE(option.Checked());
    EXPECT_TRUE(box.Checked());
}

TEST_F(FormsTest, DestroyedActionUnbindsItsControls) {
    TAction& action = NewAction("Go");
    TButton& button = NewControl<TButton>();
    button.SetAction(&action);
    Form.DestroyComponent(&action);
    EXPECT_EQ(button.Action(), nullptr);
    ButtonWidget(button).click();  // nothing to execute, nothing dangling
    EXPECT_EQ(List.ActionCount(), 0);
}

TEST_F(FormsTest, UpdateHandlersRunWhenTheLoopIsIdle) {
    TAction& option = NewAction("Option");
    TAction& start = NewAction("Start");
    TButton& button = NewControl<TButton>();
    button.SetAction(&start);
    int updates = 0;
    option.OnUpdate = [&](rtl::TObject*) {
        ++updates;
        option.SetEnabled(button.Action() == &start);
    };
    Form.Show();
    QTimer::singleShot(20, [&] { button.SetAction(nullptr); });
    RunFor(100);
    EXPECT_GT(updates, 0);
    EXPECT_FALSE(option.Enabled());
    // An idle loop sleeps: the handler does not run over and over.
    EXPECT_LT(updates, 50);
}

TEST_F(FormsTest, CallsQueuedByAWorkerRunOnTheMainThread) {
    threads::Dispatcher dispatcher(std::this_thread::get_id(),
                                   threads::Application::Instance()->Wake());
    std::thread::id ranOn;
    // From the message loop: the worker's call wakes Qt through the descriptor.
    std::thread worker([&] {
        dispatcher.Send([&] {
            ranOn = std::this_thread::get_id();
            App.Terminate();
        });
    });
    Form.Show();
    RunFor(5000);
    worker.join();
    EXPECT_EQ(ranOn, std::this_thread::get_id());
    EXPECT_TRUE(App.Terminated());

    // From ProcessMessages, as a handler that lets messages through does.
    std::atomic<bool> ran{false};
    std::thread second([&] { dispatcher.Send([&] { ran = true; }); });
    while (!ran) App.ProcessMessages();
    second.join();
}

TEST_F(FormsTest, ClosingTheLastOpenFormEndsTheLoop) {
    TForm& second = TComponent::MakeOwned<TForm>(Root);
    bool allowClose = false;
    Form.OnCloseQuery = [&](rtl::TObject*, bool& canClose) { canClose = allowClose; };
    Form.Show();
    second.Show();

    second.Close();
    EXPECT_FALSE(second.Visible());
    EXPECT_FALSE(App.Terminated());  // one form is still open

    Form.Close();  // refused by OnCloseQuery
    EXPECT_TRUE(Form.Visible());
    EXPECT_FALSE(App.Terminated());

    allowClose = true;
    QTimer::singleShot(10, [&] { Form.Close(); });
    RunFor(5000);
    EXPECT_TRUE(App.Terminated());
    EXPECT_FALSE(Form.Widget()->isVisible());
}

TEST_F(FormsTest, ProgressBarKeepsItsPositionInsideTheRange) {
    TProgressBar& bar = NewControl<TProgressBar>();
    struct Case {
        int min, max, position, expected;
    };
    for (const Case c :
         {Case{0, 100, 50, 50}, Case{0, 100, 150, 100}, Case{0, 3, -1, 0}, Case{0, 3, 3, 3}}) {
        bar.SetMin(c.min);
        bar.SetMax(c.max);
        bar.SetPosition(c.position);
        EXPECT_EQ(bar.Position(), c.expected) << c.position << " in " << c.min << ".." << c.max;
    }
    bar.SetMax(100);
    bar.SetPosition(80);
    bar.SetMax(3);  // a smaller range takes the position along
    EXPECT_EQ(bar.Position(), 3);
}

TEST_F(FormsTest, FormGeometryBorderWidthAndAutoSize) {
    Form.SetBorderStyle(TFormBorderStyle::bsSingle);
    Form.SetBorderWidth(4);
    Form.SetAutoSize(true);
    TPanel& bottom = NewControl<TPanel>();
    bottom.SetBevelOuter(TBevelCut::bvNone);
    bottom.SetBounds(0, 276, 313, 9);
    TLabel& status = NewControl<TLabel>();
    status.SetBounds(106, 233, 30, 13);
    Form.Show();

    EXPECT_EQ(Form.ClientWidth(), 313);
    EXPECT_EQ(Form.ClientHeight(), 285);
    EXPECT_EQ(Form.Widget()->size(), QSize(321, 293));
    EXPECT_EQ(Form.Widget()->minimumSize(), Form.Widget()->maximumSize());  // not resizable
    EXPECT_EQ(bottom.Widget()->geometry(), QRect(4, 280, 313, 9));

    // An auto-sized label takes the size of its text and keeps its place.
    status.SetCaption("Extracting program files");
    EXPECT_EQ(status.Left(), 106);
    EXPECT_GT(status.Width(), 100);
    const QFontMetrics metrics(status.Widget()->font());
    EXPECT_GE(status.Width(), metrics.horizontalAdvance("Extracting program files"));
}

}  // namespace
