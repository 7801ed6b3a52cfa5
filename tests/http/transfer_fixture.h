// Fixture for transfers of the download component against real servers: one nginx (with its
// TLS servers) and one scripted fault server for the whole test program, an application object
// on the test's thread, and a TacHTTP whose every event is recorded. Each transfer must end in
// exactly one of the component's outcome rows; Run checks that.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "NginxServer.h"
#include "ScriptedServer.h"
#include "TempDir.h"
#include "acHTTP.h"
#include "threads/Application.h"

namespace transfertest {

using Events = std::vector<std::string>;

// The outcome rows: the only event sequences a transfer may end with.
const std::vector<Events>& OutcomeRows();

struct ProgressRecord {
    int DataSize = 0;
    int BytesRead = 0;
    int ElapsedTime = 0;
    int EstimatedTimeLeft = 0;
    int PercentsDone = 0;
    int64_t StreamSize = 0;
};

struct HeaderInfoRecord {
    int ErrorCode = 0;
    String Raw, ContentType, Language, Encoding, Location, ETag;
    int ContentLength = 0;
    TDateTime Date = 0, LastModified = 0, Expires = 0;
};

// What one transfer delivered.
struct Log {
    Events Outcome;  // outcome events in order
    Events Notices;  // HeaderInfo, PasswordRequest, ProxyAuthentication
    std::vector<ProgressRecord> Progress;
    std::vector<HeaderInfoRecord> HeaderInfo;
    String ContentType;          // of OnDone / OnConnLost
    int FileSize = -1;           // OnDone / OnConnLost FileSize
    int BytesRead = -1;          // OnConnLost BytesRead
    int ErrorCode = 0;           // OnHTTPError
    bool StreamGiven = false;    // the outcome event had a stream
    std::string Body;            // the outcome stream's bytes, read from position 0
    bool OffMainThread = false;  // an event (other than the worker's own) came elsewhere
};

// Bytes i % 251 for i in [0, n): the same pattern as the scripted server's bodies.
std::string Pattern(size_t n);

class TransferTest : public ::testing::Test {
  public:
    static void SetUpTestSuite();
    static void TearDownTestSuite();

  protected:
    TransferTest();
    ~TransferTest() override;

    static testsupport::NginxServer& Nginx() { return *sNginx; }
    static testsupport::ScriptedServer& Scripted() { return *sScripted; }

    // Starts a transfer and serves the main thread until it has ended (Busy clear), at most
    // about eight seconds; checks that exactly one outcome row was raised.
    Log Run(uint32_t Start = 0, uint32_t End = 0);
    // Starts a transfer without waiting for it; Finish then waits like Run.
    void Begin(uint32_t Start = 0, uint32_t End = 0);
    // CheckRow false: the events need not form an outcome row (a handler that raises).
    Log Finish(bool CheckRow = true);
    // Serves the main thread until Done holds or about eight seconds pass.
    template <class Pred>
    bool PumpUntil(Pred Done) {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(8);
        while (!Done()) {
            if (std::chrono::steady_clock::now() > limit) return false;
            app.HandleMessage(5);
        }
        return true;
    }
    // Records OnHeaderInfo (and answers ContinueDownload with Continue).
    void WatchHeaderInfo(bool Continue = true);

    threads::Application app;
    std::unique_ptr<TacHTTP> http;
    Log log;

    // Records every event of http (again, after http was replaced).
    void Hook();

  private:
    void RecordOutcome(const std::string& name);

    static inline std::unique_ptr<testsupport::NginxServer> sNginx;
    static inline std::unique_ptr<testsupport::ScriptedServer> sScripted;
};

}  // namespace transfertest
