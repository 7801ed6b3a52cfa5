// The installer window: its controls and actions, the download phase and the saving of the
// downloaded archive.
#include "uMain.h"

#include <sys/stat.h>

#include <QFontDatabase>
#include <QFontMetrics>
#include <cstdlib>

#include "FormMainDescription.h"
#include "KAZipStorage.h"
#include "acHTTPStorage.h"
#include "forms/Application.h"
#include "rtl/Exceptions.h"
#include "shell/FileAttributes.h"
#include "shell/Registry.h"
#include "uCreateShortcut.h"

#ifndef BRIVO_DOWNLOAD_HOST
#define BRIVO_DOWNLOAD_HOST "127.0.0.1:8731"
#endif

namespace {

// Label1 shows this text, and ChooseFont wraps the same text at Label1's width to test each font
// size, so changing it can change the size chosen.
constexpr const char* kWelcomeText =
    "This tool will download and install Velmora Brivo on your computer. The software will be "
    "installed in a folder on the desktop called Brivo.\n"
    "\n"
    "By default a shortcut to the program will be placed on the desktop. Uncheck the box below "
    "if you dont want the shortcut. Once the installation is finished, you can delete this "
    "installation tool from your computer.\n"
    "\n"
    "Press the Start button below to start the downloading and installation process.";

// Every text the status line shows; the font is chosen so that each one fits.
constexpr const char* kStatusTexts[] = {
    "Status",
    "Downloading installation file",
    "Saving installation file...",
    "Opening installation file",
    "Extracting program files",
    "Creating Shortcut",
    "Installation Complete",
    "Could not create target folder",
    "Connection to download server lost",
    "Could not connect to download server",
    "Error when downloading file",
    "Server required password.",
    "Could not save installation file",
    "Could not open installation file",
    "Installation file is corrupted",
    "Could not extract program files",
    "Could not create shortcut",
};

// Used by GetTargetFolder when the registry gives no desktop folder. With HOME "/home/ann" the
// result is "/home/ann/velmora/brivo/"; with HOME unset or empty it is "/tmp/velmora/brivo/". The
// test of the last character keeps a HOME ending in "/" from giving "//".
String FallbackTargetFolder() {
    const char* home = std::getenv("HOME");
    const String base = (home && *home) ? String(home) : String("/tmp");
    return base + (base.back() == '/' ? "" : "/") + "velmora/brivo/";
}

// Counts a running OnDone handler for as long as it lives.
class HandlerScope {
  public:
    // The count rises in the constructor and falls in the destructor, so it also falls when
    // SaveAndInstall leaves by an exception. Copying is deleted so that each scope lowers the
    // count exactly once.
    explicit HandlerScope(int& depth) : FDepth(depth) { ++FDepth; }
    ~HandlerScope() { --FDepth; }
    HandlerScope(const HandlerScope&) = delete;
    HandlerScope& operator=(const HandlerScope&) = delete;

  private:
    int& FDepth;
};

}  // namespace

String DefaultDownloadURL() {
    return String("http://") + BRIVO_DOWNLOAD_HOST + "/brivo/brivodk.zip";
}

// Examples: "a/../b" splits into "a", ".." and "b" and is refused; "a..b" is one component and
// passes; "C:x" is refused for its drive letter; an empty name passes.
bool IsUnsafeEntryName(const String& Name) {
    if (Name.empty()) return false;
    // A std::string can hold zero bytes, and a name cut short at one would reach the file system
    // as a different name from the one checked here.
    if (Name.find('\0') != String::npos) return true;
    if (Name[0] == '/' || Name[0] == '\\') return true;
    const auto isLetter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
    if (Name.size() >= 2 && isLetter(Name[0]) && Name[1] == ':') return true;
    size_t start = 0;
    // The loop runs while start <= size so that the last component, after the final separator, is
    // checked too. For "x/..", "x" is checked first, then start is 2, find gives npos, and
    // compare(2, 2, "..") matches; start = size + 1 ends the loop.
    while (start <= Name.size()) {
        size_t end = Name.find_first_of("/\\", start);
        if (end == String::npos) end = Name.size();
        if (Name.compare(start, end - start, "..") == 0) return true;
        start = end + 1;
    }
    return false;
}

// The order matters: CreateControls gives the controls their bounds before ChooseFont measures
// against them, and ApplyComponentSettings throws out of the constructor when the description
// lacks a component's block.
TFormMain::TFormMain(rtl::TComponent* AOwner)
    : forms::TForm(AOwner),
      Panel2(MakeOwned<forms::TPanel>(*this)),
      Label2(MakeOwned<forms::TLabel>(*this)),
      Label1(MakeOwned<forms::TLabel>(*this)),
      CheckBox1(MakeOwned<forms::TCheckBox>(*this)),
      Label3(MakeOwned<forms::TLabel>(*this)),
      Button1(MakeOwned<forms::TButton>(*this)),
      ProgressBar1(MakeOwned<forms::TProgressBar>(*this)),
      Panel1(MakeOwned<forms::TPanel>(*this)),
      ActionList1(MakeOwned<forms::TActionList>(*this)),
      actStart(MakeOwned<forms::TAction>(*this)),
      actAbort(MakeOwned<forms::TAction>(*this)),
      actMakeShortCut(MakeOwned<forms::TAction>(*this)),
      actExit(MakeOwned<forms::TAction>(*this)),
      acHTTP1(MakeOwned<TacHTTP>(*this)),
      KAZip1(MakeOwned<TKAZip>(*this)) {
    SetName("FormMain");
    CreateControls();
    ApplyComponentSettings();
    ConnectHandlers();
    ChooseFont();
    FormCreate(this);
}

TFormMain::~TFormMain() {
    // The components go with the form; marking it first makes the download component deliver
    // nothing more to this window while it is taken apart.
    Destroying();
}

void TFormMain::CreateControls() {
    SetCaption("Velmora Brivo Installer");
    SetBorderStyle(forms::TFormBorderStyle::bsSingle);
    SetBorderIcons({.SystemMenu = true, .Minimize = true, .Maximize = false});
    SetBorderWidth(4);
    SetClientSize(313, 285);
    SetAutoSize(true);
    SetPosition(forms::TPosition::poScreenCenter);

    const auto place = [this](forms::TControl& control, const char* name, int left, int top,
                              int width, int height) {
        control.SetName(name);
        control.SetParent(this);
        control.SetBounds(left, top, width, height);
    };
    place(Panel2, "Panel2", 0, 0, 313, 9);
    Panel2.SetBevelOuter(forms::TBevelCut::bvNone);
    place(Label2, "Label2", 0, 20, 313, 17);
    Label2.SetAutoSize(false);
    Label2.SetAlignment(forms::TAlignment::taCenter);
    Label2.SetBold(true);
    Label2.SetCaption("Welcome to Velmora Brivo");
    place(Label1, "Label1", 8, 44, 300, 153);
    Label1.SetAutoSize(false);
    Label1.SetWordWrap(true);
    Label1.SetCaption(kWelcomeText);
    // The caption and checked state come from actMakeShortCut once it is bound below.
    place(CheckBox1, "CheckBox1", 8, 204, 185, 17);
    place(Label3, "Label3", 106, 233, 30, 13);
    Label3.SetAutoSize(true);
    Label3.SetCaption("Status");
    // The status line and the bar stay hidden until the first Start.
    Label3.Hide();
    place(Button1, "Button1", 8, 244, 89, 25);
    place(ProgressBar1, "ProgressBar1", 104, 248, 209, 17);
    ProgressBar1.SetMin(0);
    ProgressBar1.SetMax(100);
    ProgressBar1.SetPosition(0);
    ProgressBar1.Hide();
    place(Panel1, "Panel1", 0, 276, 313, 9);
    Panel1.SetBevelOuter(forms::TBevelCut::bvNone);

    ActionList1.SetName("ActionList1");
    const auto action = [this](forms::TAction& a, const char* name, const char* caption) {
        a.SetName(name);
        a.SetCaption(caption);
        a.SetActionList(&ActionList1);
    };
    action(actStart, "actStart", "Start");
    action(actAbort, "actAbort", "Abort");
    action(actMakeShortCut, "actMakeShortCut", "Create Desktop Shortcut");
    action(actExit, "actExit", "Close");
    // Bound controls take the action's caption and state. Button1 switches between actStart,
    // actAbort and actExit over a run, and actMakeShortCutUpdate decides by which one is bound.
    CheckBox1.SetAction(&actMakeShortCut);
    Button1.SetAction(&actStart);
}

void TFormMain::ApplyComponentSettings() {
    // The components' settings come from the window's compiled-in description.
    const std::vector<rtl::TObjectDescription> objects =
        rtl::ParseDescription(kFormMainDescription);
    // FindObject points into objects, so the reference returned stays valid only while objects
    // lives, which covers both calls below.
    const auto block = [&objects](const char* name) -> const rtl::TObjectDescription& {
        const rtl::TObjectDescription* found = rtl::FindObject(objects, name);
        if (!found) throw rtl::Exception(String("window description lacks ") + name);
        return *found;
    };
    ReadHTTPSettings(acHTTP1, block("acHTTP1"));
    ReadKAZipSettings(KAZip1, block("KAZip1"));
}

void TFormMain::ConnectHandlers() {
    using namespace std::placeholders;
    OnCloseQuery = [this](rtl::TObject* s, bool& canClose) { FormCloseQuery(s, canClose); };
    actStart.OnExecute = [this](rtl::TObject* s) { actStartExecute(s); };
    actAbort.OnExecute = [this](rtl::TObject* s) { actAbortExecute(s); };
    actExit.OnExecute = [this](rtl::TObject* s) { actExitExecute(s); };
    actMakeShortCut.OnExecute = [this](rtl::TObject* s) { actMakeShortCutExecute(s); };
    actMakeShortCut.OnUpdate = [this](rtl::TObject* s) { actMakeShortCutUpdate(s); };
    // std::bind forwards the placeholders in order, so the count must match the handler's
    // parameters after this: nine for Progress, four for Done.
    acHTTP1.OnProgress =
        std::bind(&TFormMain::acHTTP1Progress, this, _1, _2, _3, _4, _5, _6, _7, _8, _9);
    acHTTP1.OnDone = std::bind(&TFormMain::acHTTP1Done, this, _1, _2, _3, _4);
    acHTTP1.OnAborted = [this](rtl::TObject* s) { acHTTP1Aborted(s); };
    acHTTP1.OnConnLost = std::bind(&TFormMain::acHTTP1ConnLost, this, _1, _2, _3, _4, _5);
    acHTTP1.OnHTTPError = std::bind(&TFormMain::acHTTP1HTTPError, this, _1, _2, _3);
    acHTTP1.OnHostUnreachable = [this](rtl::TObject* s) { acHTTP1HostUnreachable(s); };
    acHTTP1.OnPasswordRequest = std::bind(&TFormMain::acHTTP1PasswordRequest, this, _1, _2, _3);
}

// The desktop's default sans serif, at the largest size up to 8 points that keeps every text
// inside its control.
void TFormMain::ChooseFont() {
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setStyleHint(QFont::SansSerif);
    const auto fits = [this](const QFont& f) {
        QFont bold = f;
        bold.setBold(true);
        const QFontMetrics plain(f), strong(bold);
        // Label2 is bold, so its caption is measured with bold metrics, against both the label's
        // width and its height.
        if (strong.horizontalAdvance("Welcome to Velmora Brivo") > Label2.Width() ||
            strong.height() > Label2.Height())
            return false;
        // The rectangle is 10000 high so that the wrapped text is never clipped and its full
        // height can be compared with Label1's.
        const QRect welcome = plain.boundingRect(QRect(0, 0, Label1.Width(), 10000),
                                                 Qt::TextWordWrap, forms::ToQString(kWelcomeText));
        if (welcome.height() > Label1.Height()) return false;
        // The status line runs from its left edge to the form's right edge, above the bar.
        const int statusWidth = ClientWidth() - Label3.Left();
        // With the bounds from CreateControls this gives 313 - 106 = 207 pixels of width and 248 -
        // 233 = 15 of height.
        const int statusHeight = ProgressBar1.Top() - Label3.Top();
        for (const char* text : kStatusTexts)
            if (plain.horizontalAdvance(text) > statusWidth) return false;
        if (plain.height() > statusHeight) return false;
        // Check box: indicator and spacing (about 20 pixels in the common styles) before the text.
        if (plain.horizontalAdvance("Create Desktop Shortcut") + 22 > CheckBox1.Width())
            return false;
        // Button1 shows all three captions in turn over a run, so each must fit with its margin.
        for (const char* caption : {"Start", "Abort", "Close"})
            if (plain.horizontalAdvance(caption) + 16 > Button1.Width()) return false;
        return plain.height() <= CheckBox1.Height();
    };
    // From 8 pt down to 5 pt in quarter points.
    for (int quarters = 32; quarters >= 20; --quarters) {
        // For example, quarters 31 gives 7.75 pt. If no size fits, the loop ends at 5 pt and that
        // size is set anyway.
        font.setPointSizeF(quarters / 4.0);
        if (fits(font)) break;
    }
    SetFont(font);
}

// A desktop of "/home/ann/Desktop" gives "/home/ann/Desktop/Brivo/". The registry is read on every
// call, and a run calls this from actStartExecute, SaveAndInstall and InstallFiles.
String TFormMain::GetTargetFolder() const {
    String result;
    const shell::TRegistry registry;
    if (registry.KeyExists(shell::TRegistry::kShellFoldersKey)) {
        const String desktop =
            registry.ReadString(shell::TRegistry::kShellFoldersKey, "Desktop").value_or("");
        if (!desktop.empty()) {
            result = desktop;
            if (result.back() != '/') result += '/';
            result += "Brivo/";
        }
    }
    if (result.empty()) result = FallbackTargetFolder();
    return result;
}

// The shortcut option starts checked; the check box follows through its action.
void TFormMain::FormCreate(rtl::TObject*) {
    actMakeShortCut.SetChecked(true);
}

void TFormMain::FormCloseQuery(rtl::TObject*, bool& CanClose) {
    // Closing inside the unpacking phase would take the components apart under the running
    // handler: the window goes out of sight now and closes once the handler has returned.
    if (FHandlerDepth > 0) {
        // CanClose false keeps the form alive; acHTTP1Done calls Close again once the count is
        // back to zero, and that call passes this test. Outside the phase CanClose is left as it
        // came in.
        FCloseDeferred = true;
        CanClose = false;
        Hide();
    }
}

// The long steps call this so that the status text is painted; since input is handled here too, a
// close can arrive in the middle of the unpacking phase, which FormCloseQuery defers.
void TFormMain::ProcessMessages() {
    if (forms::TApplication* app = forms::TApplication::Instance()) app->ProcessMessages();
}

void TFormMain::SetStatus(const String& Text) {
    Label3.SetCaption(Text);
}

void TFormMain::EndRun(const String& Text) {
    ProgressBar1.SetPosition(0);
    SetStatus(Text);
    Button1.SetAction(&actStart);
}

// ForceDirectories also makes missing parent folders. When neither succeeds, nothing is downloaded
// and Start stays bound.
void TFormMain::actStartExecute(rtl::TObject*) {
    const String folder = GetTargetFolder();
    if (rtl::DirectoryExists(folder) || rtl::ForceDirectories(folder)) {
        // SaveAndInstall disables Abort at the end of a download, so each new run enables it
        // again.
        actAbort.SetEnabled(true);
        Button1.SetAction(&actAbort);
        ProgressBar1.SetPosition(0);
        ProgressBar1.SetMax(100);
        ProgressBar1.Show();
        SetStatus("Downloading installation file");
        Label3.Show();
        acHTTP1.URL = DownloadURL;
        // Both are cleared so that every run sends the same plain request for DownloadURL.
        acHTTP1.OutputFileName.clear();
        acHTTP1.POSTData.clear();
        acHTTP1.Start(false);
    } else {
        Label3.Show();
        SetStatus("Could not create target folder");
        ProgressBar1.SetPosition(0);
        ProgressBar1.Show();
        Button1.SetAction(&actStart);
    }
}

void TFormMain::actAbortExecute(rtl::TObject*) {
    acHTTP1.Abort(false, false);
}

void TFormMain::actExitExecute(rtl::TObject*) {
    Close();
}

void TFormMain::actMakeShortCutExecute(rtl::TObject*) {
    actMakeShortCut.SetChecked(!actMakeShortCut.Checked());
}

// The option can be changed only while Start is bound: before a run or after a failure, not during
// a download or after completion, when Close is bound.
void TFormMain::actMakeShortCutUpdate(rtl::TObject*) {
    actMakeShortCut.SetEnabled(Button1.Action() == &actStart);
}

// Only the percentage is used; actStartExecute set the bar's maximum to 100 to match.
void TFormMain::acHTTP1Progress(rtl::TObject*, const String&, int, int, int, int,
                                uint8_t PercentsDone, float, rtl::TStream*) {
    ProgressBar1.SetPosition(PercentsDone);
}

void TFormMain::acHTTP1ConnLost(rtl::TObject*, const String&, int, int, rtl::TStream*) {
    EndRun("Connection to download server lost");
}

void TFormMain::acHTTP1HostUnreachable(rtl::TObject*) {
    EndRun("Could not connect to download server");
}

void TFormMain::acHTTP1HTTPError(rtl::TObject*, int, rtl::TStream*) {
    EndRun("Error when downloading file");
}

void TFormMain::acHTTP1PasswordRequest(rtl::TObject*, const String&, bool& TryAgain) {
    EndRun("Server required password.");
    // No credentials are supplied; the run ends with the message above.
    TryAgain = false;
}

// Unlike EndRun, this also hides the bar and clears the status line.
void TFormMain::acHTTP1Aborted(rtl::TObject*) {
    SetStatus("");
    ProgressBar1.SetPosition(0);
    ProgressBar1.Hide();
    Button1.SetAction(&actStart);
}

// The scope ends before the test so that the count is back down. If a second Done arrives through
// ProcessMessages inside the first, only the outermost one finds the count at zero and closes.
void TFormMain::acHTTP1Done(rtl::TObject*, const String&, int, rtl::TStream* Stream) {
    {
        const HandlerScope scope(FHandlerDepth);
        SaveAndInstall(Stream);
    }
    // A close asked for while the phase ran is carried out now that it has returned.
    if (FCloseDeferred && FHandlerDepth == 0) {
        FCloseDeferred = false;
        Close();
    }
}

void TFormMain::SaveAndInstall(rtl::TStream* Stream) {
    // With the target "/home/ann/Desktop/Brivo/" the file is
    // "/home/ann/Desktop/Brivo/instdata.tmp".
    const String path = GetTargetFolder() + "instdata.tmp";
    actAbort.SetEnabled(false);
    SetStatus("Saving installation file...");
    ProcessMessages();

    bool saved = false;
    try {
        // A hidden file left by an earlier run has its attributes reset first, so that fmCreate
        // can replace it.
        if (rtl::FileExists(path)) shell::SetFileAttributes(path, shell::FILE_ATTRIBUTE_NORMAL);
        {
            // The inner block closes the file stream before the attributes change and before
            // InstallFiles opens the same file. A null or empty stream still creates the file,
            // just empty, and counts as saved.
            rtl::TFileStream file(path, rtl::fmCreate);
            if (Stream && Stream->Size() > 0) {
                Stream->SetPosition(0);
                file.CopyFrom(*Stream, Stream->Size());
            }
        }
        saved = true;
        shell::SetFileAttributes(path,
                                 shell::FILE_ATTRIBUTE_HIDDEN | shell::FILE_ATTRIBUTE_TEMPORARY);
    } catch (const std::exception&) {
        saved = false;
    }
    if (saved)
        InstallFiles();
    else
        EndRun("Could not save installation file");
}

void TFormMain::InstallFiles() {
    const String folder = GetTargetFolder();
    const String archive = folder + "instdata.tmp";
    SetStatus("Opening installation file");
    ProgressBar1.SetPosition(0);
    ProcessMessages();

    rtl::TMemoryStream buffer;
    // An archive still open from an earlier run is closed before the file is checked and opened
    // again.
    if (KAZip1.IsZipFile()) KAZip1.CloseArchive();
    if (!rtl::FileExists(archive)) {
        SetStatus("Could not open installation file");
        Button1.SetAction(&actStart);
        return;
    }
    try {
        KAZip1.OpenArchive(archive);
        if (KAZip1.Catalogue().Count() <= 0) {
            SetStatus("Installation file is corrupted");
            Button1.SetAction(&actStart);
            return;
        }
        // The bar counts entries: UnpackEntries moves it to each index, and the line after the
        // call sets it to the maximum.
        ProgressBar1.SetMax(KAZip1.Catalogue().Count());
        SetStatus("Extracting program files");
        ProcessMessages();
        // Any exception from here on, including an entry name refused by IsUnsafeEntryName, ends
        // in the catch below with "Could not extract program files".
        UnpackEntries(folder, buffer);
        ProgressBar1.SetPosition(ProgressBar1.Max());
        ProcessMessages();
        KAZip1.CloseArchive();
        // A temporary file that cannot be removed stays behind; the installation still counts.
        shell::SetFileAttributes(archive, shell::FILE_ATTRIBUTE_NORMAL);
        rtl::DeleteFile(archive);

        if (actMakeShortCut.Checked()) {
            SetStatus("Creating Shortcut");
            ProgressBar1.SetPosition(0);
            ProcessMessages();
            String link;
            // This makes "Brivo.desktop" on the desktop for the program in the target folder. The
            // empty working folder lets CreateShortcut use the program's own folder.
            CreateShortcut(folder + "brivo.exe", slDesktop, "Brivo", "", "", "", "", link);
            if (link.empty()) {
                SetStatus("Could not create shortcut");
                Button1.SetAction(&actStart);
                return;
            }
        }
        SetStatus("Installation Complete");
        ProgressBar1.SetPosition(0);
        // With Close bound, actMakeShortCutUpdate disables the option for good.
        Button1.SetAction(&actExit);
        ProcessMessages();
    } catch (const std::exception&) {
        SetStatus("Could not extract program files");
        ProgressBar1.SetPosition(0);
        Button1.SetAction(&actStart);
    }
}

// Each name is checked before any path is built from it, and the first refused name stops the
// whole unpacking. Folder "/h/Desktop/Brivo/" and entry "bin/x" give "/h/Desktop/Brivo/bin/x".
void TFormMain::UnpackEntries(const String& Folder, rtl::TMemoryStream& Buffer) {
    TKAZipEntries& catalogue = KAZip1.Catalogue();
    for (int i = 0; i < catalogue.Count(); ++i) {
        ProgressBar1.SetPosition(i);
        ProcessMessages();
        TKAZipEntriesEntry& entry = catalogue.EntryAt(i);
        const String& name = entry.StoredName();
        if (IsUnsafeEntryName(name))
            throw rtl::Exception("Entry \"" + name + "\" lies outside the target folder");
        // Separators stay as stored and no folder is made: an entry inside a folder that the
        // target folder lacks fails to write.
        const String path = Folder + name;
        if (rtl::FileExists(path)) shell::SetFileAttributes(path, shell::FILE_ATTRIBUTE_NORMAL);
        // Without emptying the buffer, a short entry would keep the tail of the longer entry
        // before it.
        Buffer.SetSize(0);
        Buffer.SetPosition(0);
        entry.ExtractInto(Buffer);
        Buffer.SaveToFile(path);
        KeepExecutableMode(entry, path);
    }
}

void TFormMain::KeepExecutableMode(const TKAZipEntriesEntry& Entry, const String& Path) {
    // An archive made on a Unix system keeps each file's mode in the upper half of the external
    // attributes. A program stored as executable stays executable once unpacked, so the desktop
    // shortcut can start it; the execute bits follow the read bits the file was given here.
    constexpr unsigned kMadeOnUnix = 3;
    const auto& header = Entry.CentralHeader();
    if ((header.VersionMadeBy >> 8) != kMadeOnUnix) return;
    // A file stored with mode 0755 has 0100755 in the upper half; masking with 0111 leaves its
    // execute bits, so it passes this test.
    if (((header.ExternalFileAttributes >> 16) & 0111) == 0) return;
    struct stat st {};
    if (::stat(Path.c_str(), &st) != 0) return;
    // A file written here as 0644 has read bits 0444, which shifted right by two give 0111, so it
    // becomes 0755; a file written as 0600 becomes 0700.
    const mode_t withExec = st.st_mode | ((st.st_mode & 0444) >> 2);
    // Failing to add the bits leaves a plain file, as an archive from any other system gives.
    ::chmod(Path.c_str(), withExec & 07777);
}
