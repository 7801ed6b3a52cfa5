// Closing handles from another thread while a call blocks on them, and the order and context
// of status notices.
#include <gtest/gtest.h>
#include <memory>

#include <chrono>
#include <mutex>
#include <thread>

#include "InetTestUtil.h"
#include "NginxServer.h"
#include "ScriptedServer.h"

namespace {

using namespace inet;
using inettest::Open;
using inettest::OpenOptions;
using inettest::ReadAll;
using inettest::StatusCode;
using testsupport::NginxServer;
using testsupport::ScriptedServer;
using Clock = std::chrono::steady_clock;

// nginx runs without TLS in this suite. Both servers are shared by all its tests.
class ThreadsTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        NginxServer::Options options;
        options.Tls = false;
        Nginx = std::make_unique<NginxServer>(options);
        Scripted = std::make_unique<ScriptedServer>();
        Nginx->WriteFile("hello.txt", "hello world\n");
    }
    static void TearDownTestSuite() {
        Nginx.reset();
        Scripted.reset();
    }
    static inline std::unique_ptr<NginxServer> Nginx;
    static inline std::unique_ptr<ScriptedServer> Scripted;
};

// Which call the worker blocks in, and which handle the main thread closes under it.
enum class Blocked { Send, Read };
enum class Closed { Request, Connection, Session };

TEST_F(ThreadsTest, ClosingFromAnotherThreadWakesABlockedCallAtOnce) {
    struct Case {
        Blocked Call;
        Closed Handle;
    };
    // Closing the request wakes both a blocked send and a blocked read. Closing a parent
    // connection or session also wakes the call on its child request.
    for (const Case c :
         {Case{Blocked::Send, Closed::Request}, Case{Blocked::Read, Closed::Request},
          Case{Blocked::Send, Closed::Connection}, Case{Blocked::Read, Closed::Session}}) {
        // /stall keeps the send from returning, while /stallbody is used so the send returns and
        // ReadAll then blocks.
        const auto open = Open(
            Scripted->Url(c.Call == Blocked::Send ? "/stall" : "/stallbody?size=1000&sent=100"));
        bool ok = true;
        DWORD error = 0;
        Clock::time_point returned;
        // The worker writes ok, error and returned, and the main thread reads them only after
        // join, which orders those accesses.
        std::thread worker([&] {
            ok = HttpSendRequestA(open.Request, {}, {});
            if (ok && c.Call == Blocked::Read) ok = ReadAll(open.Request).has_value();
            error = GetLastError();
            returned = Clock::now();
        });
        // 200 ms gives the worker time to enter the blocking call before the close.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        const auto closed = Clock::now();
        switch (c.Handle) {
            case Closed::Request:
                InternetCloseHandle(open.Request);
                break;
            case Closed::Connection:
                InternetCloseHandle(open.Connection);
                break;
            case Closed::Session:
                InternetCloseHandle(open.Session);
                break;
        }
        worker.join();
        EXPECT_FALSE(ok);
        EXPECT_EQ(error, ERROR_INTERNET_OPERATION_CANCELLED);
        // Returning within 500 ms of the close shows the close itself woke the call, not some
        // timeout.
        EXPECT_LT(returned - closed, std::chrono::milliseconds(500));
        // Every later call on the closed request fails at once.
        DWORD read = 0;
        char byte;
        EXPECT_FALSE(InternetReadFile(open.Request, &byte, 1, read));
    }
}

// The sleep grows from 0 to 80 ms over the rounds, so the close lands at different points of the
// send.
TEST_F(ThreadsTest, TheLastReferenceMayGoOnTheBlockedThread) {
    // The closing thread drops its handles at once; the blocked call still holds the request
    // and releases libcurl's objects itself when it returns.
    for (int i = 0; i < 5; ++i) {
        auto open = Open(Scripted->Url("/stall"));
        RequestPtr request = open.Request;
        // The lambda holds its own RequestPtr copy, which stays alive after the main thread drops
        // every other reference.
        std::thread worker([request] { EXPECT_FALSE(HttpSendRequestA(request, {}, {})); });
        std::this_thread::sleep_for(std::chrono::milliseconds(20 * i));
        InternetCloseHandle(open.Request);
        InternetCloseHandle(open.Connection);
        InternetCloseHandle(open.Session);
        // Dropping the other references before join leaves the worker's copy as the last one.
        open = {};
        request.reset();
        worker.join();
    }
}

// One recorded notice. Text is filled only for redirects.
struct Notice {
    void* Handle;
    void* Context;
    DWORD Status;
    std::string Text;
};

// Taken by RecordNotice and by every test that clears or reads gNotices.
std::mutex gNoticesMutex;
std::vector<Notice> gNotices;

void RecordNotice(void* handle, void* context, DWORD status, void* info, DWORD length) {
    Notice notice{handle, context, status, {}};
    if (status == INTERNET_STATUS_REDIRECT) {
        // The length counts the terminating zero, so length - 1 characters are kept.
        notice.Text.assign(static_cast<const char*>(info), length - 1);
    }
    const std::lock_guard lock(gNoticesMutex);
    gNotices.push_back(notice);
}

// Throws on every notice, to show the transfer completes even when the status routine fails.
void ThrowingCallback(void*, void*, DWORD, void*, DWORD) {
    throw std::runtime_error("a handler failed");
}

// Keeps the remaining statuses in their original order.
std::vector<DWORD> StatusesOf(const std::vector<Notice>& notices) {
    std::vector<DWORD> out;
    for (const Notice& n : notices) {
        // Connection closing depends on the server's keep-alive timing.
        if (n.Status != INTERNET_STATUS_CLOSING_CONNECTION &&
            n.Status != INTERNET_STATUS_CONNECTION_CLOSED) {
            out.push_back(n.Status);
        }
    }
    return out;
}

TEST_F(ThreadsTest, NoticesComeInOrderWithTheHandlesContext) {
    struct Case {
        std::string Path;
        std::vector<DWORD> Expected;
    };
    // Raw status numbers. Open has two 60 notices: only the first is checked against the
    // connection handle, and every other notice against the request.
    const std::vector<DWORD> open = {60, 60};
    const std::vector<DWORD> connect = {10, 11, 20, 21};
    const std::vector<DWORD> exchange = {30, 31, 40, 41};
    auto join = [](std::initializer_list<std::vector<DWORD>> parts) {
        std::vector<DWORD> all;
        for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
        return all;
    };
    // In the redirect case the exchange repeats after notice 110 with no second connect group,
    // because the kept-alive connection is reused.
    const Case cases[] = {
        {"/hello.txt", join({open, connect, exchange, {70}})},
        // The redirect stays on the kept-alive connection.
        {"/r302/hello.txt", join({open, connect, exchange, {110}, exchange, {70}})},
    };
    // Every notice must carry the address of this local, not its value.
    int context = 0;
    for (const Case& c : cases) {
        {
            const std::lock_guard lock(gNoticesMutex);
            gNotices.clear();
        }
        OpenOptions options;
        options.Callback = RecordNotice;
        options.Context = &context;
        const auto request = Open(Nginx->Url(c.Path), options);
        ASSERT_TRUE(HttpSendRequestA(request.Request, {}, {}));
        EXPECT_EQ(StatusCode(request.Request), 200);
        ASSERT_TRUE(ReadAll(request.Request).has_value());
        InternetCloseHandle(request.Request);
        // Nothing about a closed handle follows its closing notice.
        ASSERT_TRUE(HttpSendRequestA(request.Request, {}, {}) == false);
        const std::lock_guard lock(gNoticesMutex);
        EXPECT_EQ(StatusesOf(gNotices), c.Expected) << c.Path;
        for (const Notice& n : gNotices) {
            EXPECT_EQ(n.Context, &context) << n.Status;
            // Only the first notice, and only if it is a 60, belongs to the connection handle.
            // Every other notice belongs to the request.
            const void* expectedHandle = n.Status == 60 && &n == &gNotices.front()
                                             ? static_cast<void*>(request.Connection.get())
                                             : static_cast<void*>(request.Request.get());
            EXPECT_EQ(n.Handle, expectedHandle) << n.Status;
            if (n.Status == INTERNET_STATUS_REDIRECT) {
                EXPECT_EQ(n.Text, Nginx->Url("/hello.txt"));
            }
        }
    }
}

// ThrowingCallback is called for every notice, including the redirect, yet the body still arrives
// in full.
TEST_F(ThreadsTest, AStatusRoutineThatThrowsDoesNotDisturbTheTransfer) {
    OpenOptions options;
    options.Callback = ThrowingCallback;
    const auto open = Open(Nginx->Url("/r302/hello.txt"), options);
    ASSERT_TRUE(HttpSendRequestA(open.Request, {}, {}));
    EXPECT_EQ(ReadAll(open.Request), "hello world\n");
}

// Session, connection and request are all given a null context. Even with a status routine
// installed, nothing may be recorded.
TEST_F(ThreadsTest, NoticesWithoutAContextAreNotDelivered) {
    {
        const std::lock_guard lock(gNoticesMutex);
        gNotices.clear();
    }
    const auto session = InternetOpenA("t", INTERNET_OPEN_TYPE_DIRECT, "", "", 0);
    InternetSetStatusCallback(session, RecordNotice);
    const auto connection =
        InternetConnectA(session, "127.0.0.1", static_cast<INTERNET_PORT>(Nginx->Port()), "", "",
                         INTERNET_SERVICE_HTTP, 0, nullptr);
    const auto request = HttpOpenRequestA(connection, "GET", "/hello.txt", "", "", {}, 0, nullptr);
    ASSERT_TRUE(HttpSendRequestA(request, {}, {}));
    InternetCloseHandle(request);
    const std::lock_guard lock(gNoticesMutex);
    EXPECT_TRUE(gNotices.empty());
}

}  // namespace
