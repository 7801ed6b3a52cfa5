// Window descriptions: the stored settings of a window's components as text, with a writer, a
// parser and a checked reader that applies the settings to a component.
//
// Format (one line per item; blank lines and lines starting with '#' are ignored):
//
//   object FormMain: TFormMain          a block per component; blocks may nest
//     object acHTTP1: TacHTTP
//       AcceptTypes = "*/*"             string: "..." with \" \\ and \xHH escapes; every
//                                       byte outside 0x20..0x7E is written as \xHH
//       TransferBufferSize = 8192       integer: optional '-', decimal digits
//       RequestMethod = rmGET           identifier: enumeration members, True / False
//       CacheOptions = [coAlwaysReload, coNoCacheWrite]    set: identifiers in brackets
//       LInfo = {03A4C9D2}              binary data: hex digit pairs in braces (blanks allowed)
//       AddHeaders = ("X-A: 1", "X-B: 2")                  string list: strings in parentheses
//       Proxy.AccessType = atUseProxy   a property of an owned settings object: dotted name
//     end
//   end
//
// Each value stands on its property's line. Reading is two-phase: every property of a block is
// checked first (known name, right kind, value in range) and only then applied, so a block with
// any error changes nothing. Errors raise EDescriptionError naming the object, the property and
// the line.
//
//   auto objects = rtl::ParseDescription(text);          // syntax only
//   rtl::TPropertyReader reader;                          // what a class accepts
//   reader.DefineInteger("Tag", INT32_MIN, INT32_MAX, [&](long long v) { c.SetTag(v); });
//   reader.Read(*rtl::FindObject(objects, "acHTTP1"));   // check all, then apply
//
//   rtl::TObjectDescription block{"acHTTP1", "TacHTTP"}; // writing
//   block.Add("URL", rtl::TPropertyValue::Str(url));
//   std::string text = rtl::FormatDescription(block);
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Exceptions.h"

namespace rtl {

enum class TValueKind : uint8_t { String, Integer, Identifier, Set, Binary, List };

struct TPropertyValue {
    TValueKind Kind = TValueKind::String;
    std::string Text;                // String and Identifier text, Binary bytes
    long long Integer = 0;           // Integer
    std::vector<std::string> Items;  // Set members, List strings

    static TPropertyValue Str(std::string text);
    static TPropertyValue Int(long long value);
    static TPropertyValue Ident(std::string identifier);
    static TPropertyValue Bool(bool value);  // the identifier True or False
    static TPropertyValue SetOf(std::vector<std::string> members);
    static TPropertyValue Bytes(std::string bytes);
    static TPropertyValue Lines(std::vector<std::string> strings);

    bool operator==(const TPropertyValue&) const = default;
};

struct TStoredProperty {
    std::string Name;  // dotted for a property of a settings object ("Proxy.AccessType")
    TPropertyValue Value;
    int Line = 0;  // where it was read; 0 for a property built in code
};

struct TObjectDescription {
    TObjectDescription() = default;
    TObjectDescription(std::string name, std::string className)
        : Name(std::move(name)), ClassName(std::move(className)) {}

    std::string Name;
    std::string ClassName;
    std::vector<TStoredProperty> Properties;
    std::vector<TObjectDescription> Children;
    int Line = 0;

    void Add(std::string name, TPropertyValue value);
    // The last property of that name, or nullptr.
    const TStoredProperty* Find(std::string_view name) const;
};

// A description that cannot be read (or a setting that cannot be written).
class EDescriptionError : public EStreamError {
  public:
    EDescriptionError(const std::string& message, std::string property, int line)
        : EStreamError(message), FProperty(std::move(property)), FLine(line) {}
    const std::string& Property() const { return FProperty; }  // "" for a syntax error
    int Line() const { return FLine; }                         // 0 when unknown

  private:
    std::string FProperty;
    int FLine;
};

// Parses the text into its top-level blocks; raises EDescriptionError for bad syntax (with the
// line), including a block without its "end".
std::vector<TObjectDescription> ParseDescription(std::string_view text);
std::string FormatDescription(const TObjectDescription& object);
std::string FormatDescription(const std::vector<TObjectDescription>& objects);
// The block of that name among objects and their children (depth first), or nullptr.
const TObjectDescription* FindObject(const std::vector<TObjectDescription>& objects,
                                     std::string_view name);

// The members of bits, by ordinal, named from names (bit n = names[n]).
std::vector<std::string> SetMemberNames(uint64_t bits, const std::vector<std::string>& names);

// What one class accepts from a block, and how each value is applied.
class TPropertyReader {
  public:
    using Apply = std::function<void()>;
    // Checks a value and returns what applies it; throws rtl::Exception with the reason when
    // the value does not fit (the reader adds the object, the property and the line).
    using Prepare = std::function<Apply(const TPropertyValue&)>;

    void Define(const std::string& name, Prepare prepare);
    void DefineString(const std::string& name, std::function<void(const std::string&)> set);
    void DefineInteger(const std::string& name, long long min, long long max,
                       std::function<void(long long)> set);
    void DefineBoolean(const std::string& name, std::function<void(bool)> set);
    void DefineEnum(const std::string& name, std::vector<std::string> members,
                    std::function<void(int)> set);
    void DefineSet(const std::string& name, std::vector<std::string> members,
                   std::function<void(uint64_t)> set);
    void DefineStrings(const std::string& name,
                       std::function<void(const std::vector<std::string>&)> set);
    // prepare receives the bytes, checks them and returns what applies them.
    void DefineBinary(const std::string& name, std::function<Apply(const std::string&)> prepare);

    // Checks the class name (when expected is not empty) and every property of the block, then
    // applies them in their order. Any error raises EDescriptionError before anything is
    // applied. Child blocks are not read.
    void Read(const TObjectDescription& block, std::string_view expectedClass = {}) const;

  private:
    struct Entry {
        std::string Name;
        Prepare Check;
    };
    const Entry* FindEntry(std::string_view name) const;
    std::vector<Entry> FEntries;
};

}  // namespace rtl
