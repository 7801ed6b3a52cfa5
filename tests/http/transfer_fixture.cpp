// The transfer fixture (see transfer_fixture.h).
#include "transfer_fixture.h"

#include <algorithm>
#include <memory>

#include "inet/WinInet.h"

namespace transfertest {

// Built once and kept for the program. Finish compares the whole Outcome vector with each row, so
// both order and count matter: ConnLost must come before AnyError, but AnyError comes before
// OutputFileError.
const std::vector<Events>& OutcomeRows() {
    static const std::vector<Events> rows = {
        {"DoneInterrupted"},
        {"AnyError", "OutputFileError"},
        {"Done"},
        {"ConnLost", "AnyError"},
        {"UploadCGITimeoutFailed", "AnyError"},
        {"HostUnreachable", "AnyError"},
        {"HTTPError", "AnyError"},
        {"Aborted"},
    };
    return rows;
}

// Reuses the scripted server's body generator, so files written to nginx and scripted bodies match
// byte for byte.
std::string Pattern(size_t n) {
    return testsupport::ScriptedServer::Body(n);
}

namespace {

// Reads the whole stream from position 0 and then restores the old position, so recording it does
// not disturb the component. A null stream gives an empty string.
std::string StreamBytes(rtl::TStream* stream) {
    if (stream == nullptr) return {};
    const int64_t position = stream->Position();
    stream->SetPosition(0);
    std::string bytes(static_cast<size_t>(stream->Size()), '\0');
    const int64_t read = stream->Read(bytes.data(), static_cast<int64_t>(bytes.size()));
    // Shrinks the buffer to what was actually read; a negative result leaves it empty.
    bytes.resize(static_cast<size_t>(std::max<int64_t>(read, 0)));
    stream->SetPosition(position);
    return bytes;
}

}  // namespace

// The servers live for the whole suite. The CA file lets TLS connections to nginx pass certificate
// checks.
void TransferTest::SetUpTestSuite() {
    sNginx = std::make_unique<testsupport::NginxServer>();
    sScripted = std::make_unique<testsupport::ScriptedServer>();
    inet::SetCertificateAuthorityFile(testsupport::NginxServer::CAFile());
}

// Stops the servers in the reverse order of their creation.
void TransferTest::TearDownTestSuite() {
    sScripted.reset();
    sScripted = nullptr;
    sNginx.reset();
    sNginx = nullptr;
}

// The short time-outs also bound the stall cases, which end as lost connections within about two
// seconds.
TransferTest::TransferTest() : http(std::make_unique<TacHTTP>(nullptr)) {
    // Short time-outs: no test waits long for a silent peer.
    http->Timeouts().ConnectTimeout = 2000;
    http->Timeouts().ReceiveTimeout = 2000;
    http->Timeouts().SendTimeout = 2000;
    // Hooks the recorders at construction, so every test starts with every event recorded.
    Hook();
}

TransferTest::~TransferTest() {
    // A transfer still running (a failed test) is ended without further events.
    http.reset();
}

// Any outcome event raised off the main thread sets the flag, and Finish then fails the test.
void TransferTest::RecordOutcome(const std::string& name) {
    if (!threads::IsMainThread()) log.OffMainThread = true;
    log.Outcome.push_back(name);
}

void TransferTest::Hook() {
    TacHTTP& h = *http;
    h.OnDone = [this](rtl::TObject*, const String& type, int size, rtl::TStream* stream) {
        RecordOutcome("Done");
        log.ContentType = type;
        log.FileSize = size;
        log.StreamGiven = stream != nullptr;
        log.Body = StreamBytes(stream);
    };
    h.OnConnLost = [this](rtl::TObject*, const String& type, int size, int read,
                          rtl::TStream* stream) {
        RecordOutcome("ConnLost");
        log.ContentType = type;
        log.FileSize = size;
        log.BytesRead = read;
        log.StreamGiven = stream != nullptr;
        log.Body = StreamBytes(stream);
    };
    h.OnHTTPError = [this](rtl::TObject*, int code, rtl::TStream* stream) {
        RecordOutcome("HTTPError");
        log.ErrorCode = code;
        log.StreamGiven = stream != nullptr;
        log.Body = StreamBytes(stream);
    };
    h.OnHostUnreachable = [this](rtl::TObject*) { RecordOutcome("HostUnreachable"); };
    h.OnAnyError = [this](rtl::TObject*) { RecordOutcome("AnyError"); };
    h.OnOutputFileError = [this](rtl::TObject*) { RecordOutcome("OutputFileError"); };
    h.OnDoneInterrupted = [this](rtl::TObject*) { RecordOutcome("DoneInterrupted"); };
    h.OnAborted = [this](rtl::TObject*) { RecordOutcome("Aborted"); };
    h.OnUploadCGITimeoutFailed = [this](rtl::TObject*) { RecordOutcome("UploadCGITimeoutFailed"); };
    // Records the lent stream's size, or -1 when there is no stream.
    h.OnProgress = [this](rtl::TObject*, const String&, int dataSize, int bytesRead, int elapsed,
                          int left, uint8_t percents, float, rtl::TStream* stream) {
        if (!threads::IsMainThread()) log.OffMainThread = true;
        log.Progress.push_back(
            {dataSize, bytesRead, elapsed, left, percents, stream ? stream->Size() : -1});
    };
}

void TransferTest::WatchHeaderInfo(bool Continue) {
    http->OnHeaderInfo = [this, Continue](
                             rtl::TObject*, int code, const String& raw, const String& type,
                             const String& language, const String& encoding, int length,
                             const String& location, TDateTime date, TDateTime modified,
                             TDateTime expires, const String& etag, bool& continueDownload) {
        if (!threads::IsMainThread()) log.OffMainThread = true;
        log.Notices.push_back("HeaderInfo");
        log.HeaderInfo.push_back(
            {code, raw, type, language, encoding, location, etag, length, date, modified, expires});
        // Continue is the answer handed back to the component for each header.
        continueDownload = Continue;
    };
}

void TransferTest::Begin(uint32_t Start, uint32_t End) {
    // Clears the log first, so nothing from an earlier transfer survives. If the start is refused,
    // the ASSERT ends the test.
    log = Log{};
    ASSERT_TRUE(http->StartRange(Start, End, false));
}

// First waits until IsBusy clears, then until Executing ends, then processes pending messages
// once, so that any event arriving late after a wrong outcome shows up in the log before it is
// checked.
Log TransferTest::Finish(bool CheckRow) {
    EXPECT_TRUE(PumpUntil([this] { return !http->IsBusy(); })) << "the transfer did not end";
    // Events that would follow a wrong outcome get a moment to arrive.
    PumpUntil([this] { return !http->Executing(); });
    app.ProcessMessages();
    const auto& rows = OutcomeRows();
    if (CheckRow)
        EXPECT_NE(std::find(rows.begin(), rows.end(), log.Outcome), rows.end())
            << "not an outcome row: " << ::testing::PrintToString(log.Outcome);
    EXPECT_FALSE(log.OffMainThread);
    return log;
}

Log TransferTest::Run(uint32_t Start, uint32_t End) {
    Begin(Start, End);
    return Finish();
}

}  // namespace transfertest
