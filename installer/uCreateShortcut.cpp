// The folder rule, the naming rule and the path composition of desktop links.
#include "uCreateShortcut.h"

#include "shell/DesktopEntry.h"
#include "shell/Registry.h"

namespace {

// The folder a place stands for; empty when the registry has none.
String PlaceFolder(TShortcutLocation Location, const String& SubFolder) {
    const shell::TRegistry registry;
    const auto shellFolder = [&](const char* value) {
        return registry.ReadString(shell::TRegistry::kShellFoldersKey, value).value_or("");
    };
    switch (Location) {
        case slDesktop:
            return shellFolder("Desktop");
        case slQuickLaunch:
            return registry.ReadString(shell::TRegistry::kMapGroupsKey, "Quick Launch")
                .value_or("");
        case slSendTo:
            return shellFolder("SendTo");
        case slStartMenu:
            return shellFolder("Start Menu");
        case slFolder:
            return SubFolder;
    }
    return "";
}

}  // namespace

void CreateShortcut(const String& FileName, TShortcutLocation Location, const String& ShortcutName,
                    const String& SubFolder, const String& WorkingFolder, const String& Arguments,
                    const String& Description, String& LinkFileName) {
    LinkFileName.clear();

    const String linkName = ShortcutName.empty()
                                ? rtl::ChangeFileExt(rtl::ExtractFileName(FileName), kLinkExtension)
                                : ShortcutName + kLinkExtension;
    const String folder = PlaceFolder(Location, SubFolder);
    if (folder.empty()) return;

    // The parts are joined as they are; a folder ending with "/" gives "//", which is harmless.
    const String linkPath = (!SubFolder.empty() && Location != slFolder)
                                ? folder + "/" + SubFolder + "/" + linkName
                                : folder + "/" + linkName;

    shell::TDesktopEntry entry;
    entry.Name = rtl::ChangeFileExt(linkName, "");
    entry.Program = FileName;
    entry.Arguments = Arguments;
    entry.Path = WorkingFolder.empty() ? rtl::ExtractFilePath(FileName) : WorkingFolder;
    entry.Comment = Description;
    // A link that could not be written is not reported as made.
    if (shell::WriteDesktopEntry(linkPath, entry)) LinkFileName = linkPath;
}
