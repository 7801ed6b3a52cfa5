// Desktop Entry files (the links that Linux desktops launch): the value escapes and the Exec
// quoting of the Desktop Entry rules, the text of an application entry, and writing it as an
// executable file that the desktop may trust.
#pragma once

#include <string>

namespace shell {

using String = std::string;

// What an application entry says. Empty Comment and Path leave their keys out.
struct TDesktopEntry {
    String Name;       // the title the desktop shows
    String Program;    // full path of the program Exec starts
    String Arguments;  // command-line text after the program, written as it is
    String Path;       // working folder
    String Comment;    // tool tip
};

// The general escapes of a string value: "\" becomes "\\", and newline, tab and carriage
// return become "\n", "\t", "\r".
String EscapeDesktopValue(const String& value);

// One Exec argument, quoted as the Desktop Entry rules ask: an argument holding a space, a tab,
// a newline or any of "'\><~|&;$*?#()` is wrapped in double quotes, inside which ", `, $ and
// \ take a backslash; an empty argument becomes "". Field codes are not interpreted: a literal
// "%" is written "%%". The result still needs the general value escapes.
String QuoteExecArgument(const String& argument);

// The Exec value: the quoted program, then a space and the arguments when there are any.
String ExecLine(const String& program, const String& arguments);

// The whole file: the [Desktop Entry] group with Type=Application, Version=1.0, Name, Exec,
// Path, Comment and Terminal=false, each value escaped.
String FormatDesktopEntry(const TDesktopEntry& entry);

// Writes the entry to fileName (replacing any file there) with mode 0755, then asks GIO to mark
// it trusted (best effort: without a desktop session the mark cannot be set and that is not a
// failure). False when the file could not be written completely or its mode not set.
bool WriteDesktopEntry(const String& fileName, const TDesktopEntry& entry);

}  // namespace shell
