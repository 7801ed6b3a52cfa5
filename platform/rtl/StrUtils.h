// Byte-string helpers. A String is a std::string of bytes in the system's 8-bit code page;
// nothing here converts between code pages, and case mapping touches ASCII letters only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace rtl {

using String = std::string;

String IntToStr(long long value);
// Decimal value of the whole text (an optional sign, then digits, nothing else); Default
// when it is no number or does not fit in 32 bits.
int StrToIntDef(std::string_view text, int Default);
bool TryStrToInt(std::string_view text, int& value);

bool IsBlank(char c);  // code 32 or below
String Trim(std::string_view text);
String TrimLeft(std::string_view text);
String TrimRight(std::string_view text);
String LowerCase(std::string_view text);
String UpperCase(std::string_view text);
bool SameText(std::string_view a, std::string_view b);

// The absolute form of a path: relative paths are taken from the current folder; "." and ".."
// components are resolved by name, without following links.
String ExpandFileName(const String& fileName);
// The system's text for an errno value.
String SysErrorMessage(int error);

bool FileExists(const String& fileName);  // any non-folder entry
bool DirectoryExists(const String& dirName);
bool ForceDirectories(const String& dirName);  // creates every missing level
bool DeleteFile(const String& fileName);
String ExtractFilePath(const String& fileName);  // up to and including the last '/'
String ExtractFileName(const String& fileName);  // after the last '/'
String ChangeFileExt(const String& fileName, const String& extension);

// Milliseconds of a monotonic clock, wrapping at 2^32 like the tick counter it stands for.
uint32_t GetTickCount();

}  // namespace rtl
