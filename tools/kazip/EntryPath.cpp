// Splitting archive entry names into safe path components.
#include "EntryPath.h"

namespace {
bool IsSeparator(char c) {
    return c == '/' || c == '\\';
}
}  // namespace

std::optional<TEntryPath> SplitEntryName(const std::string& Name) {
    // Any colon is refused, wherever it appears in the name.
    if (Name.empty() || IsSeparator(Name.front()) || Name.find(':') != std::string::npos)
        return std::nullopt;
    std::vector<std::string> parts;
    std::string part;
    auto flush = [&]() {
        if (!part.empty() && part != ".") parts.push_back(part);
        part.clear();
    };
    for (const char c : Name) {
        if (IsSeparator(c))
            flush();
        else
            part += c;
    }
    // Name is not empty here, and a trailing separator marks a folder entry. Example: "a//./b/"
    // gives parts a, b with folder true, so Folders a, b and an empty Leaf; "a/c.txt" gives
    // Folders a and Leaf c.txt.
    const bool folder = IsSeparator(Name.back());
    flush();
    for (const std::string& p : parts)
        if (p == "..") return std::nullopt;
    // Names such as "./" leave no component and are refused here.
    if (parts.empty()) return std::nullopt;
    TEntryPath path;
    if (!folder) {
        path.Leaf = parts.back();
        parts.pop_back();
    }
    path.Folders = std::move(parts);
    return path;
}
