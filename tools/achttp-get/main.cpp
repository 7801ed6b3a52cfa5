// achttp-get: fetches one URL with the download component and prints one line per event, the
// event's name first, then its values as key=value words. Exit status 0 after OnDone, 1 after
// any other outcome, 2 on bad usage. Runs without a GUI: the application object's message
// loop serves the calls the component's worker hands to the main thread.
#include <cstdio>
#include <string>

#include "EventLine.h"
#include "GetOptions.h"
#include "acHTTP.h"
#include "rtl/Exceptions.h"
#include "rtl/Streams.h"
#include "threads/Application.h"

namespace {

// Print compares with <, so the order matters: Quiet < Normal < Verbose. A line needing Normal
// prints at Normal and Verbose, and a line needing Quiet prints at every level.
enum class Level { Quiet, Normal, Verbose };

// Owns the component, wires each event it uses to a printing handler, and records the exit status
// those handlers decide.
class Downloader {
  public:
    // -q wins over -v: with both given the level is Quiet.
    explicit Downloader(const GetOptions& Options)
        : FOptions(Options),
          FLevel(Options.Quiet     ? Level::Quiet
                 : Options.Verbose ? Level::Verbose
                                   : Level::Normal) {
        // Every handler is assigned here, before Run starts a transfer, so no event is raised
        // before its handler exists.
        Configure();
        HookOutcomes();
        HookRequests();
        HookProgress();
    }

    // Runs the transfer; its events have all been delivered when this returns.
    int Run() {
        // An upload takes the place of the range download, and the -r values are not used in that
        // case.
        if (FOptions.IsUpload()) {
            if (!StartUpload()) {
                std::fprintf(stderr, "achttp-get: cannot read the files to upload\n");
                // When the files cannot be read, the run ends with status 1 before any event line
                // is printed.
                return 1;
            }
        } else {
            FHttp.StartRange(FOptions.RangeStart, FOptions.RangeEnd, true);
        }
        // Flushed so every event line is written out before main returns the status.
        std::fflush(stdout);
        // FExitCode starts at 1 and only the OnDone handler sets it to 0, so any other outcome, or
        // no outcome at all, yields 1.
        return FExitCode;
    }

  private:
    // Sends the -F parts as a form; each file part gets its field name through
    // OnUploadFieldRequest.
    bool StartUpload() {
        // Field texts are passed as given ("name=value"). For files only the paths are listed, and
        // their field names come from the handler below.
        rtl::TStringList fields, files;
        for (const std::string& field : FOptions.FormFields) fields.Add(field);
        for (const GetOptions::FormFile& file : FOptions.FormFiles) files.Add(file.Path);
        FHttp.OnUploadFieldRequest = [this](rtl::TObject*, uint16_t index, rtl::TMemoryStream*,
                                            String& fieldName, String&) {
            // index is a position in files, which was filled in FormFiles order, so it picks the
            // matching -F name. at() raises on an index outside that list.
            fieldName = FOptions.FormFiles.at(index).Name;
        };
        FHttp.OnUploadProgress = [this](rtl::TObject*, int size, int sent, int elapsed, int left,
                                        uint8_t percent, float rate) {
            Print(EventLine("OnUploadProgress")
                      .Add("size", size)
                      .Add("sent", sent)
                      .Add("percent", static_cast<long long>(percent))
                      .Add("elapsed", elapsed)
                      .Add("left", left)
                      .Add("rate", static_cast<double>(rate)),
                  Level::Verbose);
        };
        return FHttp.Upload(fields, files, true);
    }

    void Print(const EventLine& Line, Level Needed) {
        // Example: with -v the level is Verbose, so a Normal line passes; with -q it is Quiet, so
        // the same line returns here.
        if (FLevel < Needed) return;
        std::fputs(Line.Text().c_str(), stdout);
        std::fputc('\n', stdout);
    }
    // Outcome lines need only Quiet, so they are printed even with -q.
    void Outcome(const EventLine& Line) { Print(Line, Level::Quiet); }

    void Configure() {
        FHttp.URL = FOptions.Url;
        FHttp.OutputFileName = FOptions.OutputFile;
        // Each -H text becomes one header line, in command-line order.
        for (const std::string& header : FOptions.Headers) FHttp.AddHeaders().Add(header);
        if (FOptions.PostData) FHttp.POSTData = *FOptions.PostData;
        switch (FOptions.RequestMethod) {
            case GetOptions::Method::Get:
                FHttp.RequestMethod = rmGET;
                break;
            case GetOptions::Method::Post:
                FHttp.RequestMethod = rmPOST;
                break;
            case GetOptions::Method::Auto:
                // Auto leaves the choice between GET and POST to the component.
                FHttp.RequestMethod = rmAutoDetect;
                break;
        }
        TacHTTPProxy& proxy = FHttp.Proxy();
        // --direct sets direct access, but a -x host checked next overrides it, so with both given
        // the proxy is used.
        if (FOptions.Direct) proxy.AccessType = atDirect;
        if (!FOptions.ProxyHost.empty()) {
            proxy.AccessType = atUseProxy;
            proxy.ProxyServer = FOptions.ProxyHost;
            proxy.ProxyPort = FOptions.ProxyPort;
        }
        if (FOptions.ProxyUser) {
            proxy.ProxyUsername = *FOptions.ProxyUser;
            proxy.ProxyPassword = *FOptions.ProxyPassword;
        }
        // Zero leaves the component's own buffer size in place.
        if (FOptions.BufferSize != 0) FHttp.TransferBufferSize = FOptions.BufferSize;
        if (FOptions.IgnoreCertificates) {
            // -k turns on all three certificate options together.
            FHttp.InternetOptions.Include(ioIgnoreCertificateInvalid);
            FHttp.InternetOptions.Include(ioIgnoreCertificateDateInvalid);
            FHttp.InternetOptions.Include(ioIgnoreUnknownCertificateAuthority);
        }
        if (FOptions.NoRedirect) FHttp.InternetOptions.Include(ioNoAutoRedirect);
    }

    // Saves the stream handed to an outcome event when --body asks for it.
    void SaveBody(rtl::TStream* Stream) {
        // Nothing is saved without --body, or when the event brings no stream.
        if (FOptions.BodyFile.empty() || Stream == nullptr) return;
        try {
            rtl::TFileStream file(FOptions.BodyFile, rtl::fmCreate);
            file.CopyFrom(*Stream, 0);
        } catch (const std::exception& error) {
            // A failed save is reported on standard error but leaves the exit status unchanged.
            std::fprintf(stderr, "achttp-get: cannot save the body: %s\n", error.what());
        }
    }

    void HookOutcomes() {
        FHttp.OnDone = [this](rtl::TObject*, const String& type, int size, rtl::TStream* stream) {
            Outcome(EventLine("OnDone").Add("type", type).Add("size", size));
            SaveBody(stream);
            // The only place where the status becomes 0.
            FExitCode = 0;
        };
        FHttp.OnConnLost = [this](rtl::TObject*, const String& type, int size, int read,
                                  rtl::TStream* stream) {
            Outcome(EventLine("OnConnLost").Add("type", type).Add("size", size).Add("read", read));
            // The partial body is saved, but the status stays 1.
            SaveBody(stream);
        };
        FHttp.OnHTTPError = [this](rtl::TObject*, int code, rtl::TStream* stream) {
            Outcome(EventLine("OnHTTPError").Add("code", code));
            SaveBody(stream);
        };
        // Builds a handler that takes only the sender and prints just the event name as an
        // outcome. name must outlive the handler, which string literals do.
        const auto plain = [this](const char* name) {
            return [this, name](rtl::TObject*) { Outcome(EventLine(name)); };
        };
        FHttp.OnHostUnreachable = plain("OnHostUnreachable");
        FHttp.OnAnyError = plain("OnAnyError");
        FHttp.OnOutputFileError = plain("OnOutputFileError");
        FHttp.OnDoneInterrupted = plain("OnDoneInterrupted");
        FHttp.OnAborted = plain("OnAborted");
        FHttp.OnUploadCGITimeoutFailed = plain("OnUploadCGITimeoutFailed");
    }

    void HookRequests() {
        FHttp.OnPasswordRequest = [this](rtl::TObject*, const String& realm, bool& tryAgain) {
            // Credentials from -u are offered once. A later request answers retry=no instead of
            // sending the same pair again.
            tryAgain = FOptions.User.has_value() && !FPasswordAnswered;
            if (tryAgain) {
                // Set on the component itself rather than handed back through the event.
                FHttp.Username = *FOptions.User;
                FHttp.Password = *FOptions.Password;
                FPasswordAnswered = true;
            }
            Print(EventLine("OnPasswordRequest")
                      .Add("realm", realm)
                      .Add("retry", tryAgain ? "yes" : "no"),
                  Level::Normal);
        };
        FHttp.OnProxyAuthenticationRequest = [this](rtl::TObject*, String& user, String& password,
                                                    bool& tryAgain) {
            // Follows the same once-only rule as -u, but with its own flag, so the server and the
            // proxy can each be answered once.
            tryAgain = FOptions.ProxyUser.has_value() && !FProxyAnswered;
            if (tryAgain) {
                user = *FOptions.ProxyUser;
                password = *FOptions.ProxyPassword;
                FProxyAnswered = true;
            }
            Print(EventLine("OnProxyAuthenticationRequest").Add("retry", tryAgain ? "yes" : "no"),
                  Level::Normal);
        };
        // These two run on the worker thread; printing there is safe (stdio locks).
        FHttp.OnRedirected = [this](rtl::TObject*, const String& url) {
            Print(EventLine("OnRedirected").Add("url", url), Level::Normal);
        };
        FHttp.OnConnectionStatus = [this](rtl::TObject*, int status, const String& text) {
            Print(EventLine("OnConnectionStatus").Add("status", status).Add("text", text),
                  Level::Verbose);
        };
    }

    void HookProgress() {
        // Always assigned: each block is handed to the main thread, as in an application that
        // shows progress; printed only with -v.
        FHttp.OnProgress = [this](rtl::TObject*, const String&, int size, int read, int elapsed,
                                  int left, uint8_t percent, float rate, rtl::TStream*) {
            // Returning before the line is built keeps the cost of each block low when nothing
            // will be printed.
            if (FLevel < Level::Verbose) return;
            Print(EventLine("OnProgress")
                      .Add("size", size)
                      .Add("read", read)
                      .Add("percent", static_cast<long long>(percent))
                      .Add("elapsed", elapsed)
                      .Add("left", left)
                      .Add("rate", static_cast<double>(rate)),
                  Level::Verbose);
        };
        // Without -v the header handler is never assigned.
        if (FLevel < Level::Verbose) return;
        FHttp.OnHeaderInfo = [this](rtl::TObject*, int code, const String&, const String& type,
                                    const String& language, const String& encoding, int length,
                                    const String& location, TDateTime date, TDateTime modified,
                                    TDateTime expires, const String& etag, bool&) {
            Print(EventLine("OnHeaderInfo")
                      .Add("code", code)
                      .Add("type", type)
                      .Add("length", length)
                      .Add("language", language)
                      .Add("encoding", encoding)
                      .Add("location", location)
                      .Add("etag", etag)
                      .Add("date", date)
                      .Add("modified", modified)
                      .Add("expires", expires),
                  Level::Verbose);
        };
    }

    const GetOptions& FOptions;
    const Level FLevel;
    // Created with no owner and destroyed together with the Downloader.
    TacHTTP FHttp{nullptr};
    int FExitCode = 1;
    // Set when a request is first answered, so that later requests decline.
    bool FPasswordAnswered = false;
    bool FProxyAnswered = false;
};

}  // namespace

int main(int argc, char** argv) {
    std::string error;
    const std::optional<GetOptions> options = ParseGetOptions(argc, argv, error);
    if (!options) {
        // The reason comes first, then the usage text.
        std::fprintf(stderr, "achttp-get: %s\n%s", error.c_str(), GetUsage());
        return 2;
    }
    // Created before the Downloader and so destroyed after it. This keeps the message loop that
    // serves the component's main-thread calls alive for the whole transfer.
    threads::Application app;
    // options outlives downloader, which keeps only a reference to it.
    Downloader downloader(*options);
    return downloader.Run();
}
