// A request's own header list: ordered "Name: value" lines, names compared without regard to
// case, changed with WinInet's ADD / REPLACE / ADD_IF_NEW rules.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "inet/WinInet.h"

namespace inet {

struct HeaderLine {
    std::string Name;
    std::string Value;
};

// Splits header text into lines at CR LF (or a lone LF), skipping empty lines; each line must
// be "Name: value" with a name of token characters. Values lose surrounding blanks. False on a
// malformed line.
bool ParseHeaderLines(std::string_view text, std::vector<HeaderLine>& lines);

bool SameHeaderName(std::string_view a, std::string_view b);

class HeaderList {
  public:
    // Applies header text with the modifiers of HttpAddRequestHeadersA. False (and the list
    // unchanged) on a malformed line (ERROR_HTTP_INVALID_HEADER) or, with ADD_IF_NEW, an
    // existing name (ERROR_INVALID_PARAMETER); the error number is returned in error.
    bool Apply(std::string_view text, DWORD modifiers, DWORD& error);

    bool Contains(std::string_view name) const;
    const std::vector<HeaderLine>& Lines() const { return FLines; }

  private:
    void Replace(const HeaderLine& line);

    std::vector<HeaderLine> FLines;
};

}  // namespace inet
