// DOS file attributes on Linux. The attribute bits are kept as the text "0x<hex>" in the
// extended attribute user.DOSATTRIB; the read-only bit is also mirrored in the file's mode
// (read-only clears every write bit, a set without it gives the owner the write bit back).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace shell {

inline constexpr uint32_t FILE_ATTRIBUTE_READONLY = 0x1;
inline constexpr uint32_t FILE_ATTRIBUTE_HIDDEN = 0x2;
inline constexpr uint32_t FILE_ATTRIBUTE_SYSTEM = 0x4;
inline constexpr uint32_t FILE_ATTRIBUTE_ARCHIVE = 0x20;
inline constexpr uint32_t FILE_ATTRIBUTE_NORMAL = 0x80;
inline constexpr uint32_t FILE_ATTRIBUTE_TEMPORARY = 0x100;
inline constexpr uint32_t FILE_ATTRIBUTE_OFFLINE = 0x1000;

// Name of the extended attribute that holds the bits.
inline constexpr const char* kDosAttributeName = "user.DOSATTRIB";

// Gives the file (or folder) the attribute bits. True when it exists, its mode was changed and
// the bits were stored. On a file system without user extended attributes only "normal"
// (0 or FILE_ATTRIBUTE_NORMAL, which is what a file without stored bits reads as) succeeds;
// every other set reports False there. errno tells the cause of a failure.
bool SetFileAttributes(const std::string& path, uint32_t attributes);

// The stored bits, with FILE_ATTRIBUTE_READONLY added when the file has the read-only
// attribute; nullopt when the file does not exist. A file without stored bits reads as
// FILE_ATTRIBUTE_NORMAL (plus read-only when it applies).
std::optional<uint32_t> GetFileAttributes(const std::string& path);

// True when the process may not write the file (access W_OK fails) or its stored bits hold
// FILE_ATTRIBUTE_READONLY. False for a file that does not exist.
bool HasReadOnlyAttribute(const std::string& path);

// Reads the stored text form ("0x20", upper- or lower-case digits, an optional terminating
// zero); nullopt when it is not that form.
std::optional<uint32_t> ParseDosAttributeText(const std::string& text);
// The stored text form of the bits: "0x" and lower-case hex digits, no terminating zero.
std::string FormatDosAttributeText(uint32_t attributes);

}  // namespace shell
