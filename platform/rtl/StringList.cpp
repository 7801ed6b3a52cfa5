// Line access and the Text conversion of TStrings.
#include "StringList.h"

#include "Exceptions.h"

namespace rtl {

const std::string& TStrings::operator[](int index) const {
    // Every indexed access checks the range first; negative indexes are rejected before the cast
    // to size_t.
    if (index < 0 || index >= Count()) RaiseListIndexError(index);
    return FLines[static_cast<size_t>(index)];
}

void TStrings::Put(int index, const std::string& value) {
    if (index < 0 || index >= Count()) RaiseListIndexError(index);
    FLines[static_cast<size_t>(index)] = value;
}

int TStrings::Add(const std::string& line) {
    FLines.push_back(line);
    // The returned index is that of the appended line, which is always the last.
    return Count() - 1;
}

void TStrings::Delete(int index) {
    if (index < 0 || index >= Count()) RaiseListIndexError(index);
    FLines.erase(FLines.begin() + index);
}

int TStrings::IndexOf(const std::string& line) const {
    // Comparison is exact and case-sensitive; the first match wins.
    for (size_t i = 0; i < FLines.size(); ++i)
        if (FLines[i] == line) return static_cast<int>(i);
    return -1;
}

std::string TStrings::Text() const {
    std::string text;
    for (const std::string& line : FLines) {
        text += line;
        // Every line, the last included, ends with CR LF, so an empty list gives an empty string.
        text += "\r\n";
    }
    return text;
}

void TStrings::SetText(const std::string& text) {
    FLines.clear();
    size_t start = 0;
    while (start < text.size()) {
        size_t end = start;
        while (end < text.size() && text[end] != '\r' && text[end] != '\n') ++end;
        FLines.push_back(text.substr(start, end - start));
        // One CR, one LF, or CR then LF ends a line, while LF then CR counts as two line ends.
        // Example: "a\r\nb\n\nc" gives a, b, an empty line, c.
        if (end < text.size() && text[end] == '\r') ++end;
        if (end < text.size() && text[end] == '\n') ++end;
        start = end;
    }
}

void TStrings::Assign(const TPersistent* Source) {
    if (const auto* strings = dynamic_cast<const TStrings*>(Source)) {
        // Assigning a list to itself leaves it unchanged.
        if (strings != this) FLines = strings->FLines;
        return;
    }
    TPersistent::Assign(Source);
}

}  // namespace rtl
