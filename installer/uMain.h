// TFormMain, the installer's one window: the welcome text, the shortcut option, the command
// button bound to Start, Abort or Close, the status line and the progress bar; the download
// component acHTTP1 and the archive component KAZip1. A run downloads the archive into memory,
// saves it as the hidden temporary file "instdata.tmp" in the target folder, unpacks every
// entry there (InstallFiles) and places the desktop shortcut.
#pragma once

#include "KAZip.h"
#include "acHTTP.h"
#include "forms/ActnList.h"
#include "forms/ComCtrls.h"
#include "forms/ExtCtrls.h"
#include "forms/Form.h"
#include "forms/StdCtrls.h"

// The address the installer downloads the product archive from.
String DefaultDownloadURL();

class TFormMain : public forms::TForm {
  public:
    explicit TFormMain(rtl::TComponent* AOwner);
    ~TFormMain() override;
    std::string ClassName() const override { return "TFormMain"; }

    // The desktop folder followed by "Brivo/", or the fallback folder; always ends with "/".
    String GetTargetFolder() const;

    // The unpacking phase: the saved archive in the target folder becomes the product's files.
    void InstallFiles();

    // Handlers.
    void FormCreate(rtl::TObject* Sender);
    void FormCloseQuery(rtl::TObject* Sender, bool& CanClose);
    void actStartExecute(rtl::TObject* Sender);
    void actAbortExecute(rtl::TObject* Sender);
    void actExitExecute(rtl::TObject* Sender);
    void actMakeShortCutExecute(rtl::TObject* Sender);
    void actMakeShortCutUpdate(rtl::TObject* Sender);
    void acHTTP1Progress(rtl::TObject* Sender, const String& ContentType, int DataSize,
                         int BytesRead, int ElapsedTime, int EstimatedTimeLeft,
                         uint8_t PercentsDone, float TransferRate, rtl::TStream* Stream);
    void acHTTP1Done(rtl::TObject* Sender, const String& ContentType, int FileSize,
                     rtl::TStream* Stream);
    void acHTTP1Aborted(rtl::TObject* Sender);
    void acHTTP1ConnLost(rtl::TObject* Sender, const String& ContentType, int FileSize,
                         int BytesRead, rtl::TStream* Stream);
    void acHTTP1HostUnreachable(rtl::TObject* Sender);
    void acHTTP1HTTPError(rtl::TObject* Sender, int ErrorCode, rtl::TStream* Stream);
    void acHTTP1PasswordRequest(rtl::TObject* Sender, const String& Realm, bool& TryAgain);

    // Where Start downloads from (the built-in address unless changed).
    String DownloadURL = DefaultDownloadURL();

    // The window's parts, owned by the form.
    forms::TPanel& Panel2;
    forms::TLabel& Label2;
    forms::TLabel& Label1;
    forms::TCheckBox& CheckBox1;
    forms::TLabel& Label3;
    forms::TButton& Button1;
    forms::TProgressBar& ProgressBar1;
    forms::TPanel& Panel1;
    forms::TActionList& ActionList1;
    forms::TAction& actStart;
    forms::TAction& actAbort;
    forms::TAction& actMakeShortCut;
    forms::TAction& actExit;
    TacHTTP& acHTTP1;
    TKAZip& KAZip1;

    // True after the window was closed while the unpacking phase ran; the close is carried out
    // once the phase has returned.
    bool CloseDeferred() const { return FCloseDeferred; }

  private:
    void CreateControls();
    void ApplyComponentSettings();
    void ConnectHandlers();
    void ChooseFont();
    void SetStatus(const String& Text);
    void EndRun(const String& Text);  // failure: status, bar to 0, Button1 to Start
    void SaveAndInstall(rtl::TStream* Stream);
    void UnpackEntries(const String& Folder, rtl::TMemoryStream& Buffer);
    static void KeepExecutableMode(const TKAZipEntriesEntry& Entry, const String& Path);
    void ProcessMessages();

    int FHandlerDepth = 0;  // >0 while an OnDone handler runs
    bool FCloseDeferred = false;
};

// True when an archive entry name may not be written below the target folder: an absolute name
// (a leading "/" or "\", or a drive letter and colon), a ".." component ("/" and "\" both
// separate components) or an embedded zero byte.
bool IsUnsafeEntryName(const String& Name);
