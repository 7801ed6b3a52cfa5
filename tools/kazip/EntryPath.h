// The rule for turning an archive entry name into a path under a target folder: "/" and "\"
// both separate components; a name that begins with a separator or holds a drive colon is
// absolute, and a ".." component leaves the folder; both are refused.
#pragma once

#include <optional>
#include <string>
#include <vector>

struct TEntryPath {
    std::vector<std::string> Folders;  // the components before the last one
    std::string Leaf;                  // the last component; empty for a folder entry
};

// The components of Name, or nullopt when the name is absolute, has a ".." component or has
// no component at all. Empty and "." components are dropped.
std::optional<TEntryPath> SplitEntryName(const std::string& Name);
