// TStrings / TStringList: an ordered list of byte-string lines. Text joins the lines, each
// followed by CR LF; assigning Text splits it at CR, LF or CR LF (a last line without a line
// end still counts; a trailing line end adds no empty line).
#pragma once

#include <string>
#include <vector>

#include "Persistent.h"

namespace rtl {

class TStrings : public TPersistent {
  public:
    std::string ClassName() const override { return "TStrings"; }

    int Count() const { return static_cast<int>(FLines.size()); }
    const std::string& operator[](int index) const;
    void Put(int index, const std::string& value);
    int Add(const std::string& line);
    void Delete(int index);
    void Clear() { FLines.clear(); }
    int IndexOf(const std::string& line) const;
    const std::vector<std::string>& Lines() const { return FLines; }

    std::string Text() const;
    void SetText(const std::string& text);

    // Copies the lines of another TStrings; other sources follow the TPersistent rule.
    void Assign(const TPersistent* Source) override;

    bool operator==(const TStrings& other) const { return FLines == other.FLines; }

  private:
    std::vector<std::string> FLines;
};

class TStringList : public TStrings {
  public:
    std::string ClassName() const override { return "TStringList"; }
};

}  // namespace rtl
