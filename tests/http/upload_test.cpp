// Uploads against the scripted server, which parses the multipart/form-data body with Python's
// email package and describes what it received: the body sent in blocks with progress, the
// parts intact (names that would break a header, bytes that look like boundaries, the
// OnUploadFieldRequest handler's changes), an empty form, the body sent again after a 401 and
// after a forced retry, a server that takes the body and answers nothing, aborts inside the
// write loop, and the refused starts.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <stdexcept>

#include "ChildProcess.h"
#include "TempDir.h"
#include "acMultipart.h"
#include "inet/WinInet.h"
#include "threads/Application.h"
#include "transfer_fixture.h"

namespace transfertest {
namespace {

// Exposes the request handle, so that a test can add credentials while the body goes out.
class UploadHTTP : public TacHTTP {
  public:
    using TacHTTP::TacHTTP;
    // Gives the progress handler the live request, so that options can be set on it while the body
    // goes out.
    std::shared_ptr<inet::Request> RequestHandle() const { return hRequest; }
};

// One part as the server described it, after its four words were decoded from hex.
struct FormPart {
    std::string Name, FileName, ContentType, Data;
};

// What the server's /form scenario reports.
struct FormReport {
    // A value of -1 in any of these fields means its line was missing from the report.
    std::string ContentType;
    long Length = -1;
    int Defects = -1;
    int Requests = -1;
    std::vector<FormPart> Parts;
};

// "-" stands for an empty value; otherwise each pair of hex digits becomes one byte, so "616263"
// gives "abc", and an odd last digit is dropped.
std::string Unhex(const std::string& text) {
    if (text == "-") return {};
    std::string out;
    for (size_t i = 0; i + 1 < text.size(); i += 2)
        out += static_cast<char>(std::stoi(text.substr(i, 2), nullptr, 16));
    return out;
}

// Each line is a key and the rest after the first space; unknown keys are skipped, and a part line
// holds the name, file name, type and data as four hex words.
FormReport ParseReport(const std::string& text) {
    FormReport report;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        const size_t space = line.find(' ');
        const std::string key = line.substr(0, space);
        const std::string rest = space == std::string::npos ? "" : line.substr(space + 1);
        if (key == "content_type") {
            report.ContentType = rest;
        } else if (key == "length") {
            report.Length = std::stol(rest);
        } else if (key == "defects") {
            report.Defects = std::stoi(rest);
        } else if (key == "requests") {
            report.Requests = std::stoi(rest);
        } else if (key == "part") {
            std::istringstream words(rest);
            std::string name, fileName, type, data;
            words >> name >> fileName >> type >> data;
            report.Parts.push_back({Unhex(name), Unhex(fileName), Unhex(type), Unhex(data)});
        }
    }
    return report;
}

struct UploadProgress {
    int DataSize, BytesTransferred, PercentsDone;
};

// Timeouts of 2000 ms end the silent-server cases quickly.
class UploadTest : public TransferTest {
  protected:
    UploadTest() {
        // The fixture's http is replaced by an UploadHTTP, so Hook runs after the replacement, on
        // the new object.
        http = std::make_unique<UploadHTTP>(nullptr);
        http->Timeouts().ConnectTimeout = 2000;
        http->Timeouts().ReceiveTimeout = 2000;
        http->Timeouts().SendTimeout = 2000;
        Hook();
        WatchUploadProgress();
    }

    // The cast holds as long as http is the UploadHTTP made in the constructor.
    UploadHTTP& Http() { return static_cast<UploadHTTP&>(*http); }

    // Each call is recorded and then handed to Then; setting the handler again drops an earlier
    // Then. A call made off the main thread sets OffMainThread in the log.
    void WatchUploadProgress(std::function<void(const UploadProgress&)> Then = {}) {
        http->OnUploadProgress = [this, Then](rtl::TObject*, int dataSize, int transferred, int,
                                              int, uint8_t percents, float) {
            if (!threads::IsMainThread()) log.OffMainThread = true;
            uploads.push_back({dataSize, transferred, percents});
            if (Then) Then(uploads.back());
        };
    }

    // Starts an upload (asserting it is accepted) and waits for its outcome.
    Log RunUpload(const std::vector<std::string>& Fields, const std::vector<std::string>& Files) {
        // uploads and log are reset first, so the results hold this run only.
        uploads.clear();
        log = Log{};
        EXPECT_TRUE(http->Upload(*Lines(Fields), *Lines(Files), false));
        return Finish();
    }

    // Returned as a unique_ptr so that, dereferenced inside the Upload call, the list lives until
    // that statement ends.
    static std::unique_ptr<rtl::TStringList> Lines(const std::vector<std::string>& Items) {
        auto list = std::make_unique<rtl::TStringList>();
        for (const std::string& item : Items) list->Add(item);
        return list;
    }

    // A handler that gives the first file Data as its bytes.
    void SupplyFile(const std::string& Data) {
        // Writes Data into whatever stream is offered, for every index; with a file list of {""},
        // the single file part's bytes come only from here.
        http->OnUploadFieldRequest = [Data](rtl::TObject*, uint16_t, rtl::TMemoryStream* stream,
                                            String&, String&) {
            stream->Write(Data.data(), static_cast<int64_t>(Data.size()));
        };
    }

    std::vector<int> Transferred() const {
        std::vector<int> out;
        for (const UploadProgress& p : uploads) out.push_back(p.BytesTransferred);
        return out;
    }

    std::vector<UploadProgress> uploads;
};

// The size of a body holding one file part of Data bytes, under the generated boundary.
size_t FileBodySize(size_t DataSize) {
    TacFormPart part;
    part.IsFile = true;
    part.Name = "file";
    part.Data.assign(DataSize, 'x');
    return BuildFormBody({part}, RandomFormBoundary()).size();
}

TEST_F(UploadTest, BodyGoesOutInBlocksOfTheBufferSize) {
    // The data is cut so that the whole body is exactly 10000 bytes: with a 4096 buffer the
    // progress reads 4096, 8192 and 10000, with 3000 it takes four steps, and with 10000 a single
    // one.
    const size_t overhead = FileBodySize(0);
    const std::string data = Pattern(10000 - overhead);
    struct Case {
        TacBufferSize Buffer;
        std::vector<int> Transferred;
    };
    for (const Case& c : {Case{4096, {4096, 8192, 10000}}, Case{3000, {3000, 6000, 9000, 10000}},
                          Case{10000, {10000}}}) {
        SCOPED_TRACE(c.Buffer);
        http->TransferBufferSize = c.Buffer;
        http->URL = Scripted().Url("/form");
        SupplyFile(data);
        const Log result = RunUpload({}, {""});
        ASSERT_EQ(result.Outcome, Events{"Done"});
        const FormReport report = ParseReport(result.Body);
        EXPECT_EQ(report.Length, 10000);
        ASSERT_EQ(report.Parts.size(), 1u);
        EXPECT_EQ(report.Parts[0].Data, data);
        EXPECT_EQ(Transferred(), c.Transferred);
        for (const UploadProgress& p : uploads) EXPECT_EQ(p.DataSize, 10000);
        EXPECT_EQ(uploads.back().PercentsDone, 100);
    }
}

TEST_F(UploadTest, FieldsAndFilesArriveIntact) {
    testsupport::TempDir dir("brivo-upload");
    // Every byte value, lines that look like delimiters, and a bare CR and LF.
    std::string binary;
    // Every byte value twice over, followed by lines built to look like boundary delimiters and a
    // bare CR and LF.
    for (int i = 0; i < 512; ++i) binary += static_cast<char>(i & 0xFF);
    binary += "\r\n--\r\n------acHTTPFormBoundary\r\n--x--\r\n\n\r";
    const std::string path = dir.WriteFile("report 2024.bin", binary);

    // asked keeps each call's file index and what the stream held before the handler touched it.
    std::vector<std::pair<uint16_t, std::string>> asked;  // index, the stream's bytes on entry
    http->OnUploadFieldRequest = [&](rtl::TObject*, uint16_t index, rtl::TMemoryStream* stream,
                                     String& fieldName, String& fileName) {
        // The stream is read from position 0 to capture the bytes that were loaded into it from
        // the file.
        std::string bytes(static_cast<size_t>(stream->Size()), '\0');
        stream->SetPosition(0);
        stream->Read(bytes.data(), stream->Size());
        asked.emplace_back(index, bytes);
        // Index 1 has no path, so its stream starts empty and is written as it is; index 2 already
        // holds the file's bytes, so it is cleared first, or the new text would land beside them.
        if (index == 1) {
            // No file on disk: the handler gives the bytes and the names.
            stream->Write("generated", 9);
            fieldName = "gen";
            fileName = "gen.txt";
        } else if (index == 2) {
            // Replaced bytes, and names that would end the quoted text or the header line.
            stream->Clear();
            stream->Write("replaced", 8);
            fieldName = "we\"ird\r\nname";
            fileName = "a\"b\rc\nd.txt";
        }
    };
    http->URL = Scripted().Url("/form");
    // "empty=" gives an empty value, "eq=a=b=c" splits at the first '=', and "novalue" becomes a
    // name with empty data.
    const Log result = RunUpload({"alpha=1", "empty=", "eq=a=b=c", "novalue"}, {path, "", path});
    ASSERT_EQ(result.Outcome, Events{"Done"});

    ASSERT_EQ(asked.size(), 3u);
    // The index counts files only: the first file is 0, although four fields come before it.
    EXPECT_EQ(asked[0], std::make_pair(uint16_t{0}, binary));
    EXPECT_EQ(asked[1], std::make_pair(uint16_t{1}, std::string()));
    EXPECT_EQ(asked[2], std::make_pair(uint16_t{2}, binary));

    const FormReport report = ParseReport(result.Body);
    EXPECT_EQ(report.ContentType.rfind("multipart/form-data; boundary=", 0), 0u)
        << report.ContentType;
    EXPECT_EQ(report.Defects, 0);
    const std::string octets = "application/octet-stream";
    // Fields come first in their order, then files; a file part is named "file" with the last part
    // of its path as file name, and handler names arrive escaped as EscapeFormName does.
    const std::vector<std::vector<std::string>> expected = {
        {"alpha", "", "", "1"},
        {"empty", "", "", ""},
        {"eq", "", "", "a=b=c"},
        {"novalue", "", "", ""},
        {"file", "report 2024.bin", octets, binary},
        {"gen", "gen.txt", octets, "generated"},
        {"we%22ird%0D%0Aname", "a%22b%0Dc%0Ad.txt", octets, "replaced"},
    };
    ASSERT_EQ(report.Parts.size(), expected.size()) << result.Body;
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        const FormPart& part = report.Parts[i];
        EXPECT_EQ((std::vector<std::string>{part.Name, part.FileName, part.ContentType, part.Data}),
                  expected[i]);
    }
    // The last progress call reports the full body length that the server counted.
    EXPECT_EQ(uploads.back().BytesTransferred, report.Length);
}

TEST_F(UploadTest, EmptyFormSendsAnEmptyBody) {
    http->URL = Scripted().Url("/form");
    const Log result = RunUpload({}, {});
    ASSERT_EQ(result.Outcome, Events{"Done"});
    const FormReport report = ParseReport(result.Body);
    EXPECT_EQ(report.Length, 0);
    EXPECT_TRUE(report.Parts.empty());
    // An empty body raises no upload progress at all.
    EXPECT_TRUE(uploads.empty()) << "no progress for an empty body";
}

TEST_F(UploadTest, PasswordRequestSendsTheBodyAgainWithCredentials) {
    const std::string data = Pattern(9000);
    SupplyFile(data);
    std::vector<std::string> realms;
    http->OnPasswordRequest = [&](rtl::TObject*, const String& realm, bool& tryAgain) {
        realms.push_back(realm);
        http->Username = testsupport::NginxServer::kUser;
        http->Password = testsupport::NginxServer::kPassword;
        tryAgain = true;
    };
    // The /formauth scenario answers 401 first; the handler supplies credentials and asks to try
    // again.
    http->URL = Scripted().Url("/formauth?id=password");
    const Log result = RunUpload({"who=me"}, {""});
    ASSERT_EQ(result.Outcome, Events{"Done"}) << result.Body;
    // A single realm means the second attempt, with credentials, was accepted.
    EXPECT_EQ(realms, std::vector<std::string>{"Upload"});
    const FormReport report = ParseReport(result.Body);
    EXPECT_GE(report.Requests, 2);
    ASSERT_EQ(report.Parts.size(), 2u);
    EXPECT_EQ(report.Parts[1].Data, data);
    // The whole body went out on each pass: the progress starts over at the second.
    const int size = static_cast<int>(report.Length);
    const std::vector<int> transferred = Transferred();
    EXPECT_EQ(std::count(transferred.begin(), transferred.end(), size), 2)
        << ::testing::PrintToString(transferred);
    // The first call reports 4096 bytes.
    EXPECT_EQ(uploads.front().BytesTransferred, 4096);
}

// Here no password handler runs: credentials are set on the live request once the first pass
// reports the whole body sent, and the server's 401 then makes the whole body go out again.
TEST_F(UploadTest, ForcedRetrySendsTheWholeBodyAgain) {
    const std::string data = Pattern(6000);
    SupplyFile(data);
    bool credentialsGiven = false;
    // Credentials reach the request while its body goes out: the server's 401 then asks for
    // the whole body again, with them.
    WatchUploadProgress([&](const UploadProgress& p) {
        // Acts only once, at the call where the whole body has gone out.
        if (credentialsGiven || p.BytesTransferred != p.DataSize) return;
        credentialsGiven = true;
        const auto request = Http().RequestHandle();
        const std::string user = testsupport::NginxServer::kUser;
        const std::string password = testsupport::NginxServer::kPassword;
        inet::InternetSetOptionA(request, inet::INTERNET_OPTION_USERNAME, user.c_str(),
                                 static_cast<inet::DWORD>(user.size()));
        inet::InternetSetOptionA(request, inet::INTERNET_OPTION_PASSWORD, password.c_str(),
                                 static_cast<inet::DWORD>(password.size()));
    });
    http->URL = Scripted().Url("/formauth?id=forced");
    const Log result = RunUpload({}, {""});
    ASSERT_EQ(result.Outcome, Events{"Done"}) << result.Body;
    const FormReport report = ParseReport(result.Body);
    EXPECT_GE(report.Requests, 2);
    ASSERT_EQ(report.Parts.size(), 1u);
    EXPECT_EQ(report.Parts[0].Data, data);
    const int size = static_cast<int>(report.Length);
    // Two full passes: each climbs from one 4096 block to the whole size.
    EXPECT_EQ(Transferred(), (std::vector<int>{4096, size, 4096, size}));
}

// The /postclose scenario takes the body and sends no answer.
TEST_F(UploadTest, BodyTakenWithoutAnAnswer) {
    // After an upload the silence is the script's time-out; after a form POST the host's.
    struct Case {
        const char* Name;
        bool Upload;
        Events Outcome;
    };
    for (const Case& c : {Case{"upload", true, {"UploadCGITimeoutFailed", "AnyError"}},
                          Case{"form post", false, {"HostUnreachable", "AnyError"}}}) {
        SCOPED_TRACE(c.Name);
        http->URL = Scripted().Url("/postclose");
        Log result;
        if (c.Upload) {
            SupplyFile(Pattern(5000));
            result = RunUpload({"a=b"}, {""});
            // The field with 5000 file bytes goes out in two blocks before the silence.
            EXPECT_EQ(uploads.size(), 2u);
        } else {
            http->POSTData = "a=b";
            result = Run();
            // POSTData is cleared so that the form data cannot carry over into a later run on this
            // object.
            http->POSTData.clear();
        }
        EXPECT_EQ(result.Outcome, c.Outcome);
    }
}

// The abort is made from inside the first progress call in both modes, and the 100000-byte file
// leaves many blocks unsent.
TEST_F(UploadTest, AbortInsideTheWriteLoop) {
    for (const bool immediately : {false, true}) {
        SCOPED_TRACE(immediately ? "immediately" : "at the next check point");
        WatchUploadProgress([this, immediately](const UploadProgress&) {
            if (uploads.size() == 1) http->Abort(false, immediately);
        });
        SupplyFile(Pattern(100000));
        http->URL = Scripted().Url("/form");
        const Log result = RunUpload({}, {""});
        EXPECT_EQ(result.Outcome, Events{"Aborted"});
        // Either way no block after the first is reported.
        EXPECT_EQ(uploads.size(), 1u);
    }
    // The component takes the next upload.
    WatchUploadProgress();
    SupplyFile("after");
    const Log again = RunUpload({}, {""});
    ASSERT_EQ(again.Outcome, Events{"Done"});
    EXPECT_EQ(ParseReport(again.Body).Parts.at(0).Data, "after");
}

TEST_F(UploadTest, RefusedStartsSendNothing) {
    int asked = 0;
    http->OnUploadFieldRequest = [&](rtl::TObject*, uint16_t, rtl::TMemoryStream*, String&,
                                     String&) { ++asked; };
    // While a transfer runs.
    http->URL = Scripted().Url("/stall");
    // /stall keeps this transfer busy, so the upload below is refused and its field handler is
    // never asked.
    Begin();
    EXPECT_FALSE(http->Upload(*Lines({"a=b"}), *Lines({""}), false));
    EXPECT_EQ(asked, 0);
    http->Abort(false, true);
    EXPECT_EQ(log.Outcome, Events{"Aborted"});

    // A file that cannot be read, and a handler that raises: refused before anything starts.
    log = Log{};
    http->URL = Scripted().Url("/form");
    // An unreadable path is refused before the field handler is asked.
    EXPECT_FALSE(http->Upload(*Lines({}), *Lines({"/nonexistent/brivo-upload.bin"}), false));
    EXPECT_EQ(asked, 0);
    http->OnUploadFieldRequest = [](rtl::TObject*, uint16_t, rtl::TMemoryStream*, String&,
                                    String&) { throw std::runtime_error("no bytes"); };
    // A handler that throws makes Upload return false and leaves the object idle; pending messages
    // are processed to show that no outcome or progress follows.
    EXPECT_FALSE(http->Upload(*Lines({}), *Lines({""}), false));
    EXPECT_FALSE(http->IsBusy());
    app.ProcessMessages();
    EXPECT_TRUE(log.Outcome.empty());
    EXPECT_TRUE(uploads.empty());
}

// ---- achttp-get ----

class UploadToolTest : public UploadTest {
  protected:
    struct Result {
        int Status;
        std::string Output;
    };
    // Runs achttp-get with Args; its standard output and error go to one file.
    Result Get(std::vector<std::string> Args) {
        // Same as ToolTest's Get: the program's path is put first, and standard output and error
        // go to out.txt, removed beforehand.
        Args.insert(Args.begin(), std::string(BRIVO_BINARY_DIR) + "/tools/achttp-get/achttp-get");
        const std::string out = dir / "out.txt";
        std::filesystem::remove(out);
        const int status = testsupport::RunProgram(Args, out);
        return {status, testsupport::ReadFile(out)};
    }
    testsupport::TempDir dir{"brivo-upload-tool"};
};

TEST_F(UploadToolTest, FormPartsFromTheCommandLine) {
    const std::string file = dir.WriteFile("notes.txt", "line one\r\nline two");
    const std::string body = dir / "answer.txt";
    // -F name=value gives a field and name=@path a file; the report lists fields first, so doc
    // comes third although it was given second.
    Result result = Get({"-F", "a=1", "-F", "doc=@" + file, "-F", "b=x=y", "--body", body,
                         Scripted().Url("/form")});
    EXPECT_EQ(result.Status, 0) << result.Output;
    EXPECT_EQ(result.Output.rfind("OnDone type=text/plain size=", 0), 0u) << result.Output;
    const FormReport report = ParseReport(testsupport::ReadFile(body));
    ASSERT_EQ(report.Parts.size(), 3u);
    // b=x=y splits at the first '=' only.
    EXPECT_EQ(report.Parts[0].Name + "=" + report.Parts[0].Data, "a=1");
    EXPECT_EQ(report.Parts[1].Name + "=" + report.Parts[1].Data, "b=x=y");
    EXPECT_EQ(report.Parts[2].Name, "doc");
    // The file name sent is the path's last part, and the data's CRLF arrives unchanged.
    EXPECT_EQ(report.Parts[2].FileName, "notes.txt");
    EXPECT_EQ(report.Parts[2].Data, "line one\r\nline two");

    // Even with -q, a file that cannot be read prints the program's message and exits with 1.
    result = Get({"-q", "-F", "doc=@" + (dir / "missing.txt"), Scripted().Url("/form")});
    EXPECT_EQ(result.Status, 1);
    EXPECT_EQ(result.Output, "achttp-get: cannot read the files to upload\n");
    // A -F without '=', one with an empty name, or -F mixed with -d is bad usage.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"-F", "novalue", "http://127.0.0.1/"},
          std::vector<std::string>{"-F", "=v", "http://127.0.0.1/"},
          std::vector<std::string>{"-F", "a=1", "-d", "b=2", "http://127.0.0.1/"}}) {
        SCOPED_TRACE(::testing::PrintToString(args));
        EXPECT_EQ(Get(args).Status, 2);
    }
}

TEST_F(UploadToolTest, VerbosePrintsStatusNoticesAndRedirects) {
    Nginx().WriteFile("tool/notices.bin", Pattern(2000));
    const Result result = Get({"-v", Nginx().Url("/r302/tool/notices.bin")});
    EXPECT_EQ(result.Status, 0);
    EXPECT_NE(result.Output.find("OnConnectionStatus status=20 text=\"Connecting to server\"\n"),
              std::string::npos)
        << result.Output;
    // With -v the redirect's status line is followed at once by OnRedirected and the new URL.
    EXPECT_NE(result.Output.find("OnConnectionStatus status=110 text=Redirect\nOnRedirected url=" +
                                 Nginx().Url("/tool/notices.bin") + "\n"),
              std::string::npos)
        << result.Output;
    // Without -v only the redirect itself is told.
    const Result quiet = Get({Nginx().Url("/r302/tool/notices.bin")});
    EXPECT_EQ(quiet.Output, "OnRedirected url=" + Nginx().Url("/tool/notices.bin") +
                                "\nOnDone type=application/octet-stream size=2000\n");
}

}  // namespace
}  // namespace transfertest
