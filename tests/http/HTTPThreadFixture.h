// Fixture for the download component's worker-thread behaviour: a TacHTTP whose transfer job
// the test supplies, an application object on the test's thread, and a log of the events in
// the order they reached the main thread.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "WorkerGate.h"
#include "acHTTP.h"
#include "threads/Application.h"
#include "threads/Worker.h"

// Gives tests the job hook and the members a job works with.
class TestHTTP : public TacHTTP {
  public:
    using TacCustomHTTP::CheckAbort;
    using TacCustomHTTP::EndPos;
    using TacCustomHTTP::StartPos;
    using TacCustomHTTP::StatusCode;
    using TacCustomHTTP::Succeeded;
    using TacCustomHTTP::Synchronize;
    using TacHTTP::TacHTTP;

    // Replaces the transfer job of every following start.
    void SetJob(std::function<void(TestHTTP&)> Job) {
        ThreadComponent().Worker().OnExecute = [this, Job](rtl::TObject*) { Job(*this); };
    }
    std::shared_ptr<threads::WorkerState> WorkerState() {
        return ThreadComponent().Worker().State();
    }
};

class HTTPThreadTest : public ::testing::Test {
  protected:
    HTTPThreadTest() { Hook(*http); }

    // Records every outcome event of the component, noting any that arrives off the main thread.
    void Hook(TestHTTP& component) {
        component.OnAborted = [this](rtl::TObject*) { Record("Aborted"); };
        component.OnAnyError = [this](rtl::TObject*) { Record("AnyError"); };
        component.OnHostUnreachable = [this](rtl::TObject*) { Record("HostUnreachable"); };
        component.OnDone = [this](rtl::TObject*, const String&, int, rtl::TStream*) {
            Record("Done");
        };
        component.OnConnLost = [this](rtl::TObject*, const String&, int, int, rtl::TStream*) {
            Record("ConnLost");
        };
        component.OnHTTPError = [this](rtl::TObject*, int, rtl::TStream*) { Record("HTTPError"); };
    }
    void Record(const std::string& name) {
        if (!threads::IsMainThread()) offMainThread = true;
        events.push_back(name);
    }

    // Serves the main thread until Done holds or five seconds pass.
    template <class Pred>
    bool PumpUntil(Pred Done) {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!Done()) {
            if (std::chrono::steady_clock::now() > limit) return false;
            app.HandleMessage(5);
        }
        return true;
    }
    // Serves the main thread for a while, for events that must not come.
    void PumpFor(std::chrono::milliseconds time) {
        const auto until = std::chrono::steady_clock::now() + time;
        while (std::chrono::steady_clock::now() < until) app.HandleMessage(2);
    }
    static bool Ended(const std::shared_ptr<threads::WorkerState>& state) {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!state->Finished.load()) {
            if (std::chrono::steady_clock::now() > limit) return false;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        return true;
    }

    threads::Application app;
    std::vector<std::string> events;
    bool offMainThread = false;
    std::unique_ptr<TestHTTP> http = std::make_unique<TestHTTP>(nullptr);
};

using Events = std::vector<std::string>;
// The outcome of a job that leaves the transfer state untouched (no status line was read).
inline const Events kUnreachable{"HostUnreachable", "AnyError"};
