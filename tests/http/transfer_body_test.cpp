// Downloads into memory: what each kind of answer ends as (body, length, progress, failures of
// the peer), and "file" URLs.
#include <gtest/gtest.h>

#include "ChildProcess.h"
#include "transfer_fixture.h"

namespace transfertest {
namespace {

// Adds nothing to the fixture; no output file name is set here.
class BodyTest : public TransferTest {};

// One row of the memory download table; the fields set to -1 or 0 are skipped when checking.
struct MemoryCase {
    const char* Name;
    // Takes the fixture so the row can reach the servers' ports at run time; "host down" and the
    // unsplittable URL ignore it.
    std::function<std::string(BodyTest&)> Url;
    Events Outcome;
    int FileSize;           // OnDone / OnConnLost; -1: not checked
    int BytesRead;          // OnConnLost; -1: not checked
    int ErrorCode;          // OnHTTPError; 0: not checked
    // Compared with the body's prefix of the same length, so an empty value matches any body.
    std::string BodyStart;  // the outcome stream begins with these bytes
};

// A body cut off after 500 of 1000 declared bytes ends as ConnLost with FileSize 1000, BytesRead
// 500 and those 500 bytes. A stall without a declared length reports FileSize 0. A status line
// that is missing or not a number ends as HostUnreachable, not HTTPError. A 5000-byte header still
// yields Done with the 3-byte body "big".
TEST_F(BodyTest, EachKindOfAnswerEndsInItsOutcome) {
    Nginx().WriteFile("body/10000.bin", Pattern(10000));
    const std::vector<MemoryCase> cases = {
        {"whole body with length",
         [](BodyTest& t) { return t.Nginx().Url("/body/10000.bin"); },
         {"Done"},
         10000,
         -1,
         0,
         Pattern(10000)},
        {"no Content-Length",
         [](BodyTest& t) { return t.Scripted().Url("/nolength?size=5000"); },
         {"Done"},
         5000,
         -1,
         0,
         Pattern(5000)},
        {"cut short",
         [](BodyTest& t) { return t.Scripted().Url("/cut?size=1000&sent=500"); },
         {"ConnLost", "AnyError"},
         1000,
         500,
         0,
         Pattern(500)},
        {"stall inside the body",
         [](BodyTest& t) { return t.Scripted().Url("/stallbody?size=1000&sent=100"); },
         {"ConnLost", "AnyError"},
         1000,
         100,
         0,
         Pattern(100)},
        {"stall inside a body without length",
         [](BodyTest& t) { return t.Scripted().Url("/nolengthstall?sent=100"); },
         {"ConnLost", "AnyError"},
         0,
         100,
         0,
         Pattern(100)},
        {"404 with its page",
         [](BodyTest& t) { return t.Nginx().Url("/body/missing.bin"); },
         {"HTTPError", "AnyError"},
         -1,
         -1,
         404,
         "<html>"},
        {"other status",
         [](BodyTest& t) { return t.Scripted().Url("/status?code=503"); },
         {"HTTPError", "AnyError"},
         -1,
         -1,
         503,
         "status 503"},
        {"host down",
         [](BodyTest&) {
             // A free loopback port with nobody listening, so the connection is refused.
             return "http://127.0.0.1:" + std::to_string(testsupport::FreeLoopbackPort()) + "/x";
         },
         {"HostUnreachable", "AnyError"},
         -1,
         -1,
         0,
         ""},
        {"status line that is not a number",
         [](BodyTest& t) { return t.Scripted().Url("/badstatus"); },
         {"HostUnreachable", "AnyError"},
         -1,
         -1,
         0,
         ""},
        {"no status line",
         [](BodyTest& t) { return t.Scripted().Url("/nostatus"); },
         {"HostUnreachable", "AnyError"},
         -1,
         -1,
         0,
         ""},
        {"header over 4096 bytes",
         [](BodyTest& t) { return t.Scripted().Url("/bigheader?size=5000"); },
         {"Done"},
         3,
         -1,
         0,
         "big"},
        {"URL that cannot be split",
         [](BodyTest&) { return std::string("http://"); },
         {"HostUnreachable", "AnyError"},
         -1,
         -1,
         0,
         ""},
    };
    for (const MemoryCase& c : cases) {
        SCOPED_TRACE(c.Name);
        http->URL = c.Url(*this);
        const Log result = Run();
        EXPECT_EQ(result.Outcome, c.Outcome);
        if (c.FileSize >= 0) EXPECT_EQ(result.FileSize, c.FileSize);
        if (c.BytesRead >= 0) EXPECT_EQ(result.BytesRead, c.BytesRead);
        if (c.ErrorCode != 0) EXPECT_EQ(result.ErrorCode, c.ErrorCode);
        // The prefix is taken from the body, so a body shorter than BodyStart fails the
        // comparison.
        EXPECT_EQ(result.Body.substr(0, c.BodyStart.size()), c.BodyStart);
    }
}

// 100000 bytes in blocks of at most 4096 need at least (100000 + 4095) / 4096 = 25 reports. Every
// report already shows the full stream size, BytesRead rises strictly and by at most 4096, and the
// last report reaches 100000 and 100 percent.
TEST_F(BodyTest, MemoryBodyArrivesWholeWithProgressPerBlock) {
    const size_t size = 100000;
    Nginx().WriteFile("body/100000.zip", Pattern(size));
    http->URL = Nginx().Url("/body/100000.zip");
    const Log result = Run();
    ASSERT_EQ(result.Outcome, Events{"Done"});
    EXPECT_EQ(result.ContentType, "application/zip");
    EXPECT_EQ(result.FileSize, static_cast<int>(size));
    EXPECT_TRUE(result.Body == Pattern(size)) << "body differs";
    // One report per block of at most the buffer size, the stream sized once beforehand.
    ASSERT_GE(result.Progress.size(), (size + 4095) / 4096);
    int previous = 0;
    for (const ProgressRecord& p : result.Progress) {
        EXPECT_EQ(p.DataSize, static_cast<int>(size));
        EXPECT_GT(p.BytesRead, previous);
        EXPECT_LE(p.BytesRead - previous, 4096);
        EXPECT_EQ(p.StreamSize, static_cast<int64_t>(size));
        previous = p.BytesRead;
    }
    EXPECT_EQ(result.Progress.back().BytesRead, static_cast<int>(size));
    EXPECT_EQ(result.Progress.back().PercentsDone, 100);
}

// With 1000-byte blocks, 20000 bytes need at least 20 reports, and no step between reports may
// exceed 1000.
TEST_F(BodyTest, BufferSizeSetsTheBlock) {
    Nginx().WriteFile("body/block.bin", Pattern(20000));
    http->URL = Nginx().Url("/body/block.bin");
    http->TransferBufferSize = 1000;
    const Log result = Run();
    ASSERT_EQ(result.Outcome, Events{"Done"});
    ASSERT_GE(result.Progress.size(), 20u);
    for (size_t i = 1; i < result.Progress.size(); ++i)
        EXPECT_LE(result.Progress[i].BytesRead - result.Progress[i - 1].BytesRead, 1000);
}

// Without a declared length DataSize and the share stay 0, and the estimate is the negated elapsed
// time.
TEST_F(BodyTest, WithoutLengthProgressHasNoShareAndNoEstimate) {
    http->URL = Scripted().Url("/nolength?size=9000");
    const Log result = Run();
    ASSERT_EQ(result.Outcome, Events{"Done"});
    ASSERT_FALSE(result.Progress.empty());
    for (const ProgressRecord& p : result.Progress) {
        EXPECT_EQ(p.DataSize, 0);
        EXPECT_EQ(p.PercentsDone, 0);
        EXPECT_EQ(p.EstimatedTimeLeft, -p.ElapsedTime);
    }
}

// Replacing OnDone drops the fixture's recorder, so the handler pushes "Done" itself to keep the
// row check passing. After Run the lent pointer is only compared, never used.
TEST_F(BodyTest, StreamLentToOnDoneIsFreedAfterwards) {
    Nginx().WriteFile("body/lent.bin", Pattern(3000));
    http->URL = Nginx().Url("/body/lent.bin");
    rtl::TStream* lent = nullptr;
    bool startRefused = false;
    http->OnDone = [&](rtl::TObject*, const String&, int, rtl::TStream* stream) {
        lent = stream;
        log.Outcome.push_back("Done");
        // The transfer is still claimed while its outcome is delivered.
        startRefused = !http->Start(false);
    };
    Run();
    EXPECT_NE(lent, nullptr);
    EXPECT_TRUE(startRefused);
    EXPECT_FALSE(http->IsBusy());
    // The next transfer is accepted at once.
    const Log again = Run();
    EXPECT_EQ(again.Outcome, Events{"Done"});
}

// ---- "file" URLs ----

TEST_F(BodyTest, FileUrlsReadLocalFiles) {
    // The file name contains a space, so the escaped-name case needs %20 decoded.
    testsupport::TempDir dir;
    const std::string path = dir.WriteFile("local file.bin", Pattern(7000));
    // Installs the header recorder, so the empty HeaderInfo check below proves that file URLs
    // raise no OnHeaderInfo.
    WatchHeaderInfo();
    struct Case {
        const char* Name;
        std::string Url;
        uint32_t Start;
        Events Outcome;
        int FileSize;
        std::string Body;
        int ErrorCode;
    };
    const std::vector<Case> cases = {
        {"whole file", "file://" + path, 0, {"Done"}, 7000, Pattern(7000), 0},
        {"escaped name",
         "file://" + dir.path().string() + "/local%20file.bin",
         0,
         {"Done"},
         7000,
         Pattern(7000),
         0},
        {"from a start inside",
         "file://" + path,
         5000,
         {"Done"},
         7000,
         Pattern(7000).substr(5000),
         0},
        {"start at the end", "file://" + path, 7000, {"Done"}, 7000, "", 0},
        {"start beyond the end", "file://" + path, 7001, {"HTTPError", "AnyError"}, -1, "", 416},
        {"missing file",
         "file://" + dir.path().string() + "/none",
         0,
         {"HTTPError", "AnyError"},
         -1,
         "",
         404},
        {"a folder", "file://" + dir.path().string(), 0, {"HTTPError", "AnyError"}, -1, "", 404},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        http->URL = c.Url;
        // The case's start is passed as the range start. Starting at 7000 of 7000 gives Done with
        // an empty body, and 7001 gives 416.
        const Log result = Run(c.Start, 0);
        EXPECT_EQ(result.Outcome, c.Outcome);
        if (c.FileSize >= 0) EXPECT_EQ(result.FileSize, c.FileSize);
        if (c.ErrorCode != 0) EXPECT_EQ(result.ErrorCode, c.ErrorCode);
        EXPECT_TRUE(result.Body == c.Body) << result.Body.size() << " bytes";
        EXPECT_TRUE(result.HeaderInfo.empty());
    }
}

// ---- A job ended by an exception ----

TEST_F(BodyTest, StreamThatCannotGrowEndsAsLostConnectionNotDone) {
    // Ends in ConnLost even though the connection is intact: the failure while storing a block is
    // reported that way. FileSize still carries the declared 50000.
    Nginx().WriteFile("body/grow.bin", Pattern(50000));
    http->URL = Nginx().Url("/body/grow.bin");
    // The handler moves the lent stream so far that the next block cannot be stored.
    http->OnProgress = [](rtl::TObject*, const String&, int, int, int, int, uint8_t, float,
                          rtl::TStream* stream) {
        // Moves the position to 2^62, far past any size the stream can grow to.
        stream->Seek(int64_t{1} << 62, rtl::TSeekOrigin::soBeginning);
    };
    const Log result = Run();
    EXPECT_EQ(result.Outcome, (Events{"ConnLost", "AnyError"}));
    EXPECT_EQ(result.FileSize, 50000);
    EXPECT_FALSE(http->IsBusy());
}

// ---- Handlers that raise in the completion step ----

TEST_F(BodyTest, RaisingOutcomeHandlerStillReleasesTheTransfer) {
    // Every outcome handler throws after recording its name, so each case ends with its own event
    // followed by AnyError, which is not an outcome row.
    Nginx().WriteFile("body/raise.bin", Pattern(3000));
    struct Case {
        const char* Name;
        std::string Url;
        Events Outcome;
    };
    const std::vector<Case> cases = {
        {"OnDone raises", Nginx().Url("/body/raise.bin"), {"Done", "AnyError"}},
        {"OnHTTPError raises", Nginx().Url("/body/none.bin"), {"HTTPError", "AnyError"}},
        {"OnHostUnreachable raises", Scripted().Url("/nostatus"), {"HostUnreachable", "AnyError"}},
    };
    const auto raise = [this](const char* name) {
        log.Outcome.push_back(name);
        throw std::runtime_error(name);
    };
    http->OnDone = [&](rtl::TObject*, const String&, int, rtl::TStream*) { raise("Done"); };
    http->OnHTTPError = [&](rtl::TObject*, int, rtl::TStream*) { raise("HTTPError"); };
    http->OnHostUnreachable = [&](rtl::TObject*) { raise("HostUnreachable"); };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        http->URL = c.Url;
        // Begin and Finish(false) stand in for Run, because Run's row check would reject these
        // sequences.
        Begin();
        const Log result = Finish(false);
        // One OnAnyError reports the exception; the transfer is released all the same.
        EXPECT_EQ(result.Outcome, c.Outcome);
        EXPECT_FALSE(http->IsBusy());
    }
    // Puts the fixture's recorders back in place of the throwing handlers, so the last transfer
    // shows the component still works normally.
    Hook();
    http->URL = Nginx().Url("/body/raise.bin");
    EXPECT_EQ(Run().Outcome, Events{"Done"});
}

}  // namespace
}  // namespace transfertest
