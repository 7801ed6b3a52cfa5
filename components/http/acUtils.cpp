// Utility routines of the download component: file attribute sets, URL splitting and escaping,
// and HTTP date parsing.
#include "acUtils.h"

#include "shell/FileAttributes.h"

namespace {

// The DOS attribute bit of each TacFileAttribute, by ordinal.
constexpr uint32_t kAttributeBits[] = {
    shell::FILE_ATTRIBUTE_ARCHIVE, shell::FILE_ATTRIBUTE_HIDDEN,    shell::FILE_ATTRIBUTE_READONLY,
    shell::FILE_ATTRIBUTE_SYSTEM,  shell::FILE_ATTRIBUTE_TEMPORARY, shell::FILE_ATTRIBUTE_OFFLINE,
};

}  // namespace

bool ApplyFileAttributes(const String& FileName, TacFileAttributes Attributes) {
    uint32_t bits = 0;
    for (int i = 0; i <= static_cast<int>(atrOffline); ++i)
        if (Attributes.Contains(static_cast<TacFileAttribute>(i))) bits |= kAttributeBits[i];
    return shell::SetFileAttributes(FileName, bits);
}
