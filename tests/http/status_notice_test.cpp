// Connection status notices: the text of each notice number, OnRedirected with the new address,
// handlers that raise, and the notices of real transfers against nginx (a plain GET and a
// redirected one), in order and on the thread that raised them.
#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <stdexcept>

#include "threads/Worker.h"
#include "transfer_fixture.h"

namespace transfertest {
namespace {

// Lets a test hand notices to the component's status routine itself.
class NoticeHTTP : public TacHTTP {
  public:
    using TacCustomHTTP::ConnectionStatusCallback;
    using TacHTTP::TacHTTP;
};

struct Notice {
    int Status = 0;
    String Text;  // the status text, or the new address for OnRedirected (Status -1)
    // Whether the event came on the worker thread.
    bool OnWorker = false;
};

// Records both events of a component; the worker writes while the main thread may read.
class NoticeLog {
  public:
    // These handlers can run on the worker thread, which is why Add takes the lock.
    void Hook(TacCustomHTTP& Http) {
        Http.OnConnectionStatus = [this](rtl::TObject*, int status, const String& text) {
            Add({status, text, threads::OnWorkerThread()});
        };
        Http.OnRedirected = [this](rtl::TObject*, const String& url) {
            Add({-1, url, threads::OnWorkerThread()});
        };
    }
    // Returns a copy taken under the lock, so the test can read while the worker may still add
    // notices.
    std::vector<Notice> Take() {
        const std::lock_guard lock(FMutex);
        return FNotices;
    }

  private:
    void Add(Notice notice) {
        const std::lock_guard lock(FMutex);
        FNotices.push_back(std::move(notice));
    }
    std::mutex FMutex;
    std::vector<Notice> FNotices;
};

std::vector<int> Numbers(const std::vector<Notice>& notices) {
    std::vector<int> numbers;
    for (const Notice& notice : notices) numbers.push_back(notice.Status);
    return numbers;
}

// True when Wanted appears in Numbers in this order (other numbers may come between).
bool InOrder(const std::vector<int>& numbers, const std::vector<int>& wanted) {
    // Searching on past each match means a repeated number needs two separate occurrences.
    // Example: numbers {60,20,60} with wanted {60,60} find the first 60 at 0 and the next at 2,
    // giving true.
    auto at = numbers.begin();
    for (const int number : wanted) {
        at = std::find(at, numbers.end(), number);
        if (at == numbers.end()) return false;
        ++at;
    }
    return true;
}

TEST(StatusNoticeTest, TextOfEachNumber) {
    NoticeHTTP http(nullptr);
    NoticeLog log;
    log.Hook(http);
    // OnRedirected is cleared, so only status notices are logged.
    http.OnRedirected = nullptr;
    struct Case {
        int Status;
        const char* Text;
    };
    const Case cases[] = {
        {10, "Resolving name"},
        {11, "Name resolved"},
        {20, "Connecting to server"},
        {21, "Connected"},
        {30, "Sending Request"},
        {31, "Request sent"},
        {40, "Receiving response"},
        {41, "Response received"},
        {42, "CTL Response received"},
        {43, "Prefetch"},
        {50, "Closing connection"},
        {51, "Connection closed"},
        {60, "Handle created"},
        {70, "Handle closing"},
        {100, "Request complete"},
        {110, "Redirect"},
        {120, "Intermediate response"},
        {200, "State change"},
        // Numbers the table does not list, among them the platform's proxy detection (80).
        {0, "Unknown status"},
        {12, "Unknown status"},
        {22, "Unknown status"},
        {32, "Unknown status"},
        {44, "Unknown status"},
        {80, "Unknown status"},
        {101, "Unknown status"},
        {-110, "Unknown status"},
    };
    // Each notice is given no data (null, length 0).
    for (const Case& c : cases) http.ConnectionStatusCallback(c.Status, nullptr, 0);
    const std::vector<Notice> notices = log.Take();
    // One notice per call, including the numbers the table does not list.
    ASSERT_EQ(notices.size(), std::size(cases));
    for (size_t i = 0; i < notices.size(); ++i) {
        EXPECT_EQ(notices[i].Status, cases[i].Status);
        EXPECT_EQ(notices[i].Text, cases[i].Text) << "number " << cases[i].Status;
    }
}

TEST(StatusNoticeTest, RedirectNoticeGivesTheNewAddressWithoutItsZero) {
    const std::string url = "http://example.test/new?q=1";
    struct Case {
        const char* Name;
        bool StatusHandler;
        bool RaisingStatusHandler;
        std::vector<int> Expected;  // -1 = OnRedirected
    };
    const Case cases[] = {
        {"both handlers: status first", true, false, {110, -1}},
        {"only OnRedirected", false, false, {-1}},
        {"a raising status handler does not stop OnRedirected", true, true, {110, -1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        NoticeHTTP http(nullptr);
        NoticeLog log;
        log.Hook(http);
        // In the second case only OnRedirected stays hooked.
        if (!c.StatusHandler) http.OnConnectionStatus = nullptr;
        if (c.RaisingStatusHandler) {
            // The wrapper records through the logging handler first, then throws.
            auto record = http.OnConnectionStatus;
            http.OnConnectionStatus = [record](rtl::TObject* sender, int status,
                                               const String& text) {
                record(sender, status, text);
                throw std::runtime_error("handler failure");
            };
        }
        EXPECT_NO_THROW(
            http.ConnectionStatusCallback(110, url.c_str(), static_cast<uint32_t>(url.size() + 1)));
        const std::vector<Notice> notices = log.Take();
        EXPECT_EQ(Numbers(notices), c.Expected);
        // The last notice is the OnRedirected one, and it carries the new address.
        if (!notices.empty()) EXPECT_EQ(notices.back().Text, url);
    }
    // Without handlers a notice does nothing, whatever its data.
    NoticeHTTP bare(nullptr);
    // With no handlers, neither null data nor a length of 1 makes the call throw.
    EXPECT_NO_THROW(bare.ConnectionStatusCallback(110, nullptr, 0));
    EXPECT_NO_THROW(bare.ConnectionStatusCallback(110, url.c_str(), 1));
}

class StatusTransferTest : public TransferTest {
  protected:
    NoticeLog notices;
};

TEST_F(StatusTransferTest, PlainGetReportsItsStepsInOrder) {
    // The file holds a 5000-byte pattern, and the body must match it exactly.
    Nginx().WriteFile("status/plain.bin", Pattern(5000));
    notices.Hook(*http);
    http->URL = Nginx().Url("/status/plain.bin");
    const Log result = Run();
    EXPECT_EQ(result.Outcome, Events{"Done"});
    EXPECT_EQ(result.Body, Pattern(5000));

    const std::vector<Notice> seen = notices.Take();
    const std::vector<int> numbers = Numbers(seen);
    // Handle creation (60) and closing (70) are each expected twice around the connect, send and
    // receive steps.
    EXPECT_TRUE(InOrder(numbers, {60, 60, 20, 21, 30, 31, 40, 41, 70, 70}))
        << ::testing::PrintToString(numbers);
    EXPECT_EQ(std::count(numbers.begin(), numbers.end(), 110), 0);
    EXPECT_EQ(std::count(numbers.begin(), numbers.end(), -1), 0);
    for (const Notice& notice : seen) {
        EXPECT_NE(notice.Text, "Unknown status") << notice.Status;
        // The steps of the transfer come from the worker; closing the handles after the job is
        // the completion step's work on the main thread.
        if (notice.Status != 70 && notice.Status != 50 && notice.Status != 51)
            EXPECT_TRUE(notice.OnWorker) << notice.Status;
    }
    // The last notice must come from the main thread, where the handles are closed.
    EXPECT_FALSE(seen.back().OnWorker) << "the handles are closed on the main thread";
}

TEST_F(StatusTransferTest, RedirectIsReportedThenFollowed) {
    Nginx().WriteFile("status/target.bin", Pattern(700));
    notices.Hook(*http);
    // The test expects the server to redirect this path to the target file, whose address then
    // shows up in OnRedirected.
    http->URL = Nginx().Url("/r302/status/target.bin");
    const Log result = Run();
    EXPECT_EQ(result.Outcome, Events{"Done"});
    EXPECT_EQ(result.Body, Pattern(700));

    const std::vector<Notice> seen = notices.Take();
    const std::vector<int> numbers = Numbers(seen);
    const auto redirect = std::find(numbers.begin(), numbers.end(), 110);
    ASSERT_NE(redirect, numbers.end()) << ::testing::PrintToString(numbers);
    const size_t at = static_cast<size_t>(redirect - numbers.begin());
    EXPECT_EQ(seen[at].Text, "Redirect");
    ASSERT_LT(at + 1, seen.size());
    // OnRedirected must come right after the Redirect notice, with no other notice in between.
    EXPECT_EQ(seen[at + 1].Status, -1) << "OnRedirected right after the Redirect notice";
    EXPECT_EQ(seen[at + 1].Text, Nginx().Url("/status/target.bin"));
    EXPECT_TRUE(seen[at + 1].OnWorker);
    // Exactly one Redirect notice is reported, even though the request goes out twice.
    EXPECT_EQ(std::count(numbers.begin(), numbers.end(), 110), 1);
    // The request goes out twice: before and after the redirect.
    EXPECT_TRUE(InOrder(numbers, {30, 31, 41, 110, -1, 30, 31, 41}))
        << ::testing::PrintToString(numbers);
}

TEST_F(StatusTransferTest, RaisingHandlersLeaveTheTransferUntouched) {
    Nginx().WriteFile("status/raise.bin", Pattern(3000));
    int statusCalls = 0;
    int redirectCalls = 0;
    // The handlers run on the worker thread, so the counters are guarded by the mutex.
    std::mutex mutex;
    http->OnConnectionStatus = [&](rtl::TObject*, int, const String&) {
        const std::lock_guard lock(mutex);
        ++statusCalls;
        throw std::runtime_error("status handler failure");
    };
    http->OnRedirected = [&](rtl::TObject*, const String&) {
        const std::lock_guard lock(mutex);
        ++redirectCalls;
        // This handler throws a value that is not a std::exception.
        throw 42;
    };
    http->URL = Nginx().Url("/r301/status/raise.bin");
    const Log result = Run();
    EXPECT_EQ(result.Outcome, Events{"Done"});
    EXPECT_EQ(result.Body, Pattern(3000));
    const std::lock_guard lock(mutex);
    // More than five notices were delivered even though every one of them threw.
    EXPECT_GT(statusCalls, 5);
    EXPECT_EQ(redirectCalls, 1);
}

}  // namespace
}  // namespace transfertest
