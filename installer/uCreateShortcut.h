// CreateShortcut: writes a desktop link (a Desktop Entry file, "<name>.desktop") that starts a
// program, into one of the user's standard shell folders or into a given folder.
#pragma once

#include <cstdint>

#include "rtl/StrUtils.h"

using rtl::String;

// Where the link goes. Any other byte value gives no folder.
enum TShortcutLocation : uint8_t {
    slDesktop = 0,      // the shell folder "Desktop"
    slQuickLaunch = 1,  // "Quick Launch" of the MapGroups key (none on this platform)
    slSendTo = 2,       // the shell folder "SendTo" (none on this platform)
    slStartMenu = 3,    // the shell folder "Start Menu"
    slFolder = 4,       // SubFolder itself
};

// The extension of link files.
inline constexpr const char* kLinkExtension = ".desktop";

// Writes a link to the program FileName.
//   ShortcutName: base name of the link without extension; empty takes FileName's name.
//   SubFolder: for slFolder the folder that receives the link, else an optional existing
//              folder below the place's folder.
//   WorkingFolder: empty means the folder of FileName (with its trailing "/").
//   Arguments, Description: stored as they are.
// LinkFileName receives the full path of the link written; it is empty when no folder could be
// determined or the link could not be written.
void CreateShortcut(const String& FileName, TShortcutLocation Location, const String& ShortcutName,
                    const String& SubFolder, const String& WorkingFolder, const String& Arguments,
                    const String& Description, String& LinkFileName);
