// TacTransferJob: one run of the download component's transfer job on the worker thread. It
// holds what lives only for that run (the split URL, the verb, the request flags, the buffer
// size) and performs the engine's steps on the component's transfer state: the local file or
// the session, the attempt (connection, request, options, headers), the send loop with its
// authentication and range recovery, the response headers and the body phase.
#pragma once

#include <cstdint>

#include "acHTTP.h"

class TacTransferJob {
  public:
    explicit TacTransferJob(TacCustomHTTP& Http) : H(Http) {}

    // The whole job; returns when it ends (an abort ends the thread inside a check point).
    void Run();

    // The status routine installed on the session: hands each notice to the component named
    // by the notice's context value.
    static void StatusRoutine(void* hInternet, void* Context, uint32_t InternetStatus,
                              void* StatusInformation, uint32_t StatusInformationLength);

  private:
    // What a step leaves the job to do next.
    enum class Next { Continue, Restart, End };

    void Begin();
    void ServeLocalFile();
    bool OpenSession();
    bool OpenAttempt();
    void SetRequestOptions();
    Next SendLoop();
    bool SendOnce();
    Next HandleUnsatisfiableRange();
    void RequestPassword();
    void RequestProxyAuthentication();
    bool ReadResponseHeaders();
    void GatherHeaderInfo();
    Next BodyPhase();
    Next ChooseOutput();
    Next ReadBody();
    // The upload's send step (a POST with a prepared body).
    void SendUpload();

    // Drops the output stream of a failed or earlier attempt (an output file keeps its
    // incomplete attributes).
    void ReleaseOutputStream();
    // Back to a new attempt without a range: closes the request and the connection.
    void PrepareRestart();
    uint32_t RequestFlags() const;
    String Verb() const;

    TacCustomHTTP& H;
    String FScheme, FHostName, FUrlPath, FUserName, FPassword, FExtraInfo;
    uint16_t FPort = 0;
    bool FIsLocalFile = false;
    uint32_t FBufferSize = 0;
};
