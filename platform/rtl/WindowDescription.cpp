// Window descriptions: text format, parser, writer and the checked two-phase reader.
#include "WindowDescription.h"

#include <charconv>
#include <utility>

#include "StrUtils.h"

namespace rtl {

// ---------------------------------------------------------------------------------------------
// Values and blocks

TPropertyValue TPropertyValue::Str(std::string text) {
    TPropertyValue v;
    v.Kind = TValueKind::String;
    v.Text = std::move(text);
    return v;
}

TPropertyValue TPropertyValue::Int(long long value) {
    TPropertyValue v;
    v.Kind = TValueKind::Integer;
    v.Integer = value;
    return v;
}

TPropertyValue TPropertyValue::Ident(std::string identifier) {
    TPropertyValue v;
    v.Kind = TValueKind::Identifier;
    v.Text = std::move(identifier);
    return v;
}

TPropertyValue TPropertyValue::Bool(bool value) {
    // Booleans are stored as the identifiers True and False, which DefineBoolean matches
    // regardless of case.
    return Ident(value ? "True" : "False");
}

TPropertyValue TPropertyValue::SetOf(std::vector<std::string> members) {
    TPropertyValue v;
    v.Kind = TValueKind::Set;
    v.Items = std::move(members);
    return v;
}

TPropertyValue TPropertyValue::Bytes(std::string bytes) {
    TPropertyValue v;
    v.Kind = TValueKind::Binary;
    v.Text = std::move(bytes);
    return v;
}

TPropertyValue TPropertyValue::Lines(std::vector<std::string> strings) {
    TPropertyValue v;
    v.Kind = TValueKind::List;
    v.Items = std::move(strings);
    return v;
}

void TObjectDescription::Add(std::string name, TPropertyValue value) {
    Properties.push_back({std::move(name), std::move(value), 0});
}

const TStoredProperty* TObjectDescription::Find(std::string_view name) const {
    // The search runs from the back, so when a name repeats the last occurrence wins; comparison
    // is exact, unlike the reader's case-insensitive lookup.
    for (auto it = Properties.rbegin(); it != Properties.rend(); ++it)
        if (it->Name == name) return &*it;
    return nullptr;
}

std::vector<std::string> SetMemberNames(uint64_t bits, const std::vector<std::string>& names) {
    std::vector<std::string> members;
    // Bit i selects names[i]; bits beyond the name list or above bit 63 are ignored. Example: bits
    // 5 with names {A, B, C} gives {A, C}.
    for (size_t i = 0; i < names.size() && i < 64; ++i)
        if ((bits >> i) & 1u) members.push_back(names[i]);
    return members;
}

// ---------------------------------------------------------------------------------------------
// Writer

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

// Quote and backslash get a backslash, printable ASCII stays as is, and every other byte becomes
// \x with two upper-case hex digits, which QuotedString decodes back. Example: a tab is written as
// \x09.
void AppendQuoted(std::string& out, const std::string& text) {
    out += '"';
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (ch == '"' || ch == '\\') {
            out += '\\';
            out += ch;
        } else if (c >= 0x20 && c <= 0x7E) {
            out += ch;
        } else {
            out += "\\x";
            out += kHexDigits[c >> 4];
            out += kHexDigits[c & 0xF];
        }
    }
    out += '"';
}

void AppendValue(std::string& out, const TPropertyValue& value) {
    switch (value.Kind) {
        case TValueKind::String:
            AppendQuoted(out, value.Text);
            break;
        case TValueKind::Integer:
            out += std::to_string(value.Integer);
            break;
        case TValueKind::Identifier:
            // Identifiers are written unchecked, and read back only if they are names the parser
            // accepts.
            out += value.Text;
            break;
        case TValueKind::Set:
            out += '[';
            for (size_t i = 0; i < value.Items.size(); ++i) {
                if (i > 0) out += ", ";
                out += value.Items[i];
            }
            out += ']';
            break;
        case TValueKind::Binary:
            // Binary data is two hex digits per byte without separators; the parser also accepts
            // blanks between digits.
            out += '{';
            for (const char ch : value.Text) {
                const auto c = static_cast<unsigned char>(ch);
                out += kHexDigits[c >> 4];
                out += kHexDigits[c & 0xF];
            }
            out += '}';
            break;
        case TValueKind::List:
            out += '(';
            for (size_t i = 0; i < value.Items.size(); ++i) {
                if (i > 0) out += ", ";
                AppendQuoted(out, value.Items[i]);
            }
            out += ')';
            break;
    }
}

void AppendObject(std::string& out, const TObjectDescription& object, int depth) {
    // Each nesting level indents by two spaces, properties sit two spaces deeper than their object
    // line, and children follow all properties.
    const std::string indent(static_cast<size_t>(depth) * 2, ' ');
    out += indent + "object " + object.Name + ": " + object.ClassName + "\n";
    for (const TStoredProperty& p : object.Properties) {
        out += indent + "  " + p.Name + " = ";
        AppendValue(out, p.Value);
        out += '\n';
    }
    for (const TObjectDescription& child : object.Children) AppendObject(out, child, depth + 1);
    out += indent + "end\n";
}

}  // namespace

std::string FormatDescription(const TObjectDescription& object) {
    std::string out;
    AppendObject(out, object, 0);
    return out;
}

std::string FormatDescription(const std::vector<TObjectDescription>& objects) {
    std::string out;
    // Several top-level objects are written one after another, and ParseDescription returns them
    // as separate roots.
    for (const TObjectDescription& object : objects) AppendObject(out, object, 0);
    return out;
}

const TObjectDescription* FindObject(const std::vector<TObjectDescription>& objects,
                                     std::string_view name) {
    // Depth-first: an object is tested before its children and each subtree before later siblings,
    // so the first match in text order is returned.
    for (const TObjectDescription& object : objects) {
        if (object.Name == name) return &object;
        if (const TObjectDescription* found = FindObject(object.Children, name)) return found;
    }
    return nullptr;
}

// ---------------------------------------------------------------------------------------------
// Parser

namespace {

bool IsIdentStart(char c) {
    // Names are ASCII only; bytes above 127 can neither start nor continue one.
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}
bool IsIdentChar(char c) {
    return IsIdentStart(c) || (c >= '0' && c <= '9');
}
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Reads one line's tokens; every failure raises a syntax error for that line.
class LineScanner {
  public:
    LineScanner(std::string_view text, int line, std::string property)
        : FText(text), FLine(line), FProperty(std::move(property)) {}

    // The message names the property when the scanner was built for one, otherwise the description
    // as a whole; property and line also travel on the exception.
    [[noreturn]] void Fail(const std::string& what) const {
        const std::string where =
            FProperty.empty() ? "window description" : "property " + FProperty;
        throw EDescriptionError(
            Format("Error reading %s (line %d): %s", where.c_str(), FLine, what.c_str()), FProperty,
            FLine);
    }

    void SkipBlanks() {
        while (FPos < FText.size() && (FText[FPos] == ' ' || FText[FPos] == '\t')) ++FPos;
    }
    bool AtEnd() {
        SkipBlanks();
        return FPos >= FText.size();
    }
    // Peek skips blanks first and gives '\0' at the end of the line, so callers test a character
    // without checking the position.
    char Peek() { return AtEnd() ? '\0' : FText[FPos]; }
    void Expect(char c) {
        if (Peek() != c) Fail(std::string("'") + c + "' expected");
        ++FPos;
    }
    bool Accept(char c) {
        if (Peek() != c) return false;
        ++FPos;
        return true;
    }

    // An identifier; with dots, a dotted name.
    std::string Identifier(bool dotted) {
        SkipBlanks();
        const size_t start = FPos;
        for (;;) {
            // With dotted, each dot must be followed by another name part, so "a." or "a..b" fail
            // with name expected; without it the scan stops before a dot.
            if (FPos >= FText.size() || !IsIdentStart(FText[FPos])) Fail("name expected");
            while (FPos < FText.size() && IsIdentChar(FText[FPos])) ++FPos;
            if (!dotted || FPos >= FText.size() || FText[FPos] != '.') break;
            ++FPos;
        }
        return std::string(FText.substr(start, FPos - start));
    }

    TPropertyValue Value() {
        // The first non-blank character picks the value kind; a minus or digit always means an
        // integer.
        const char c = Peek();
        if (c == '"') return TPropertyValue::Str(QuotedString());
        if (c == '-' || (c >= '0' && c <= '9')) return TPropertyValue::Int(IntegerValue());
        if (IsIdentStart(c)) return TPropertyValue::Ident(Identifier(false));
        if (c == '[') return TPropertyValue::SetOf(SetMembers());
        if (c == '{') return TPropertyValue::Bytes(BinaryData());
        if (c == '(') return TPropertyValue::Lines(StringList());
        Fail(c == '\0' ? "value expected" : std::string("unexpected character '") + c + "'");
    }

  private:
    std::string QuotedString() {
        Expect('"');
        std::string out;
        for (;;) {
            // A string must close on the same line, and a backslash always takes the next
            // character as an escape.
            if (FPos >= FText.size()) Fail("unterminated string");
            const char c = FText[FPos++];
            if (c == '"') return out;
            if (c != '\\') {
                out += c;
                continue;
            }
            if (FPos >= FText.size()) Fail("unterminated string");
            const char e = FText[FPos++];
            if (e == '"' || e == '\\') {
                out += e;
            } else if (e == 'x' && FPos + 1 < FText.size() && HexDigit(FText[FPos]) >= 0 &&
                       HexDigit(FText[FPos + 1]) >= 0) {
                // \x needs exactly two hex digits of either case; anything shorter is a bad
                // escape.
                out += static_cast<char>(HexDigit(FText[FPos]) * 16 + HexDigit(FText[FPos + 1]));
                FPos += 2;
            } else {
                Fail("bad escape in string");
            }
        }
    }

    long long IntegerValue() {
        SkipBlanks();
        const size_t start = FPos;
        // Value calls this only after Peek saw a minus or digit, so FPos is inside the text.
        // from_chars must consume the whole run: a lone minus fails as integer expected, and a
        // value beyond long long fails as out of range.
        if (FText[FPos] == '-') ++FPos;
        while (FPos < FText.size() && FText[FPos] >= '0' && FText[FPos] <= '9') ++FPos;
        long long value = 0;
        const char* first = FText.data() + start;
        const char* last = FText.data() + FPos;
        const auto [ptr, ec] = std::from_chars(first, last, value, 10);
        if (ec == std::errc::result_out_of_range) Fail("integer out of range");
        if (ec != std::errc() || ptr != last) Fail("integer expected");
        return value;
    }

    std::vector<std::string> SetMembers() {
        Expect('[');
        std::vector<std::string> members;
        // Empty brackets give an empty set; otherwise names are comma-separated, and a trailing
        // comma fails with name expected.
        if (Accept(']')) return members;
        do {
            members.push_back(Identifier(false));
        } while (Accept(','));
        Expect(']');
        return members;
    }

    std::vector<std::string> StringList() {
        Expect('(');
        std::vector<std::string> strings;
        if (Accept(')')) return strings;
        do {
            SkipBlanks();
            strings.push_back(QuotedString());
        } while (Accept(','));
        Expect(')');
        return strings;
    }

    std::string BinaryData() {
        Expect('{');
        std::string bytes;
        // high holds the pending first digit of a pair, or -1; blanks may stand anywhere, even
        // inside a pair. Example: {4 1 FF} gives the two bytes 0x41 and 0xFF.
        int high = -1;
        for (;;) {
            SkipBlanks();
            if (FPos >= FText.size()) Fail("truncated binary data");
            const char c = FText[FPos++];
            if (c == '}') break;
            const int digit = HexDigit(c);
            if (digit < 0) Fail("hex digit expected in binary data");
            if (high < 0) {
                high = digit;
            } else {
                bytes += static_cast<char>(high * 16 + digit);
                high = -1;
            }
        }
        if (high >= 0) Fail("truncated binary data (odd number of hex digits)");
        return bytes;
    }

    std::string_view FText;
    size_t FPos = 0;
    int FLine;
    std::string FProperty;
};

}  // namespace

std::vector<TObjectDescription> ParseDescription(std::string_view text) {
    std::vector<TObjectDescription> roots;
    std::vector<TObjectDescription> open;  // the blocks being read, innermost last
    int lineNumber = 0;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        start = end + 1;
        ++lineNumber;
        // Lines end at LF and a CR before it is dropped, so CR LF text parses the same; numbering
        // starts at 1 and counts blank and comment lines.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);

        LineScanner scan(line, lineNumber, "");
        // Blank lines and lines whose first non-blank character is # are skipped.
        if (scan.AtEnd() || scan.Peek() == '#') continue;
        // The first word is read dotted so a name like Font.Size is taken whole; object and end
        // are recognised only in that exact case.
        const std::string word = scan.Identifier(true);
        if (word == "object") {
            TObjectDescription object;
            // The block stays in open until its end line; its line number feeds the reader's
            // class-mismatch message.
            object.Line = lineNumber;
            object.Name = scan.Identifier(false);
            scan.Expect(':');
            object.ClassName = scan.Identifier(false);
            if (!scan.AtEnd()) scan.Fail("unexpected text after the class name");
            open.push_back(std::move(object));
        } else if (word == "end") {
            if (!scan.AtEnd()) scan.Fail("unexpected text after end");
            if (open.empty()) scan.Fail("end without object");
            TObjectDescription done = std::move(open.back());
            open.pop_back();
            (open.empty() ? roots : open.back().Children).push_back(std::move(done));
        } else {
            // A second scanner, named after the property, rereads the line from its start so
            // errors name the property; the name is scanned again only to move past it.
            LineScanner value(line, lineNumber, word);
            if (open.empty()) value.Fail("property outside an object block");
            value.Identifier(true);
            value.Expect('=');
            TPropertyValue parsed = value.Value();
            if (!value.AtEnd()) value.Fail("unexpected text after the value");
            // Properties keep text order and their line; a repeated name is kept every time.
            open.back().Properties.push_back({word, std::move(parsed), lineNumber});
        }
    }
    if (!open.empty()) {
        // Blocks still open at the end of the text fail at the last line number, naming the
        // innermost unfinished object.
        LineScanner(std::string_view(), lineNumber, "")
            .Fail("object " + open.back().Name + " has no end");
    }
    return roots;
}

// ---------------------------------------------------------------------------------------------
// Reader

namespace {

const char* KindName(TValueKind kind) {
    switch (kind) {
        case TValueKind::String:
            return "a string";
        case TValueKind::Integer:
            return "an integer";
        case TValueKind::Identifier:
            return "an identifier";
        case TValueKind::Set:
            return "a set";
        case TValueKind::Binary:
            return "binary data";
        case TValueKind::List:
            return "a string list";
    }
    return "a value";
}

void RequireKind(const TPropertyValue& value, TValueKind kind) {
    if (value.Kind != kind)
        throw Exception(Format("%s expected, found %s", KindName(kind), KindName(value.Kind)));
}

int MemberIndex(const std::vector<std::string>& members, const std::string& name) {
    for (size_t i = 0; i < members.size(); ++i)
        if (SameText(members[i], name)) return static_cast<int>(i);
    // Matching ignores ASCII case and yields the position in the member list; the first match
    // wins.
    throw Exception("unknown value " + name);
}

}  // namespace

void TPropertyReader::Define(const std::string& name, Prepare prepare) {
    // Entries keep definition order; if a name is defined twice, FindEntry returns the first.
    FEntries.push_back({name, std::move(prepare)});
}

void TPropertyReader::DefineString(const std::string& name,
                                   std::function<void(const std::string&)> set) {
    // Each Define* wraps its setter in a check run in the first phase, which returns an Apply
    // holding a copy of the value, so nothing is set until every property has passed.
    Define(name, [set = std::move(set)](const TPropertyValue& v) -> Apply {
        RequireKind(v, TValueKind::String);
        return [set, text = v.Text] { set(text); };
    });
}

void TPropertyReader::DefineInteger(const std::string& name, long long min, long long max,
                                    std::function<void(long long)> set) {
    Define(name, [set = std::move(set), min, max](const TPropertyValue& v) -> Apply {
        RequireKind(v, TValueKind::Integer);
        // The bounds are inclusive. Example: with 0..100, 100 passes and 101 fails as "101 is
        // outside 0..100".
        if (v.Integer < min || v.Integer > max)
            throw Exception(Format("%lld is outside %lld..%lld", v.Integer, min, max));
        return [set, n = v.Integer] { set(n); };
    });
}

void TPropertyReader::DefineBoolean(const std::string& name, std::function<void(bool)> set) {
    // False is member 0 and True member 1, so any case of true sets true.
    DefineEnum(name, {"False", "True"}, [set = std::move(set)](int i) { set(i != 0); });
}

void TPropertyReader::DefineEnum(const std::string& name, std::vector<std::string> members,
                                 std::function<void(int)> set) {
    Define(name,
           [set = std::move(set), members = std::move(members)](const TPropertyValue& v) -> Apply {
               RequireKind(v, TValueKind::Identifier);
               const int index = MemberIndex(members, v.Text);
               return [set, index] { set(index); };
           });
}

void TPropertyReader::DefineSet(const std::string& name, std::vector<std::string> members,
                                std::function<void(uint64_t)> set) {
    Define(name,
           [set = std::move(set), members = std::move(members)](const TPropertyValue& v) -> Apply {
               RequireKind(v, TValueKind::Set);
               uint64_t bits = 0;
               // Each member sets the bit at its position in the member list, and repeats set the
               // same bit. Example: members {A, B, C} and [C, A] give 5.
               for (const std::string& m : v.Items) bits |= uint64_t{1} << MemberIndex(members, m);
               return [set, bits] { set(bits); };
           });
}

void TPropertyReader::DefineStrings(const std::string& name,
                                    std::function<void(const std::vector<std::string>&)> set) {
    Define(name, [set = std::move(set)](const TPropertyValue& v) -> Apply {
        RequireKind(v, TValueKind::List);
        return [set, items = v.Items] { set(items); };
    });
}

void TPropertyReader::DefineBinary(const std::string& name,
                                   std::function<Apply(const std::string&)> prepare) {
    Define(name, [prepare = std::move(prepare)](const TPropertyValue& v) -> Apply {
        RequireKind(v, TValueKind::Binary);
        // The prepare callback decodes the bytes itself and returns its own Apply, so decoding
        // errors surface during checking.
        return prepare(v.Text);
    });
}

const TPropertyReader::Entry* TPropertyReader::FindEntry(std::string_view name) const {
    for (const Entry& e : FEntries)
        if (SameText(e.Name, name)) return &e;
    return nullptr;
}

void TPropertyReader::Read(const TObjectDescription& block, std::string_view expectedClass) const {
    // An empty expectedClass accepts any class; otherwise the class name must match exactly.
    if (!expectedClass.empty() && block.ClassName != expectedClass) {
        throw EDescriptionError(
            Format("Error reading %s (line %d): class %s expected, found %s", block.Name.c_str(),
                   block.Line, std::string(expectedClass).c_str(), block.ClassName.c_str()),
            "", block.Line);
    }
    std::vector<Apply> steps;
    steps.reserve(block.Properties.size());
    for (const TStoredProperty& p : block.Properties) {
        // Errors name the object, the property and the property's own line.
        const auto fail = [&](const std::string& why) {
            throw EDescriptionError(Format("Error reading %s.%s (line %d): %s", block.Name.c_str(),
                                           p.Name.c_str(), p.Line, why.c_str()),
                                    p.Name, p.Line);
        };
        const Entry* entry = FindEntry(p.Name);
        if (entry == nullptr) fail("unknown property");
        try {
            // EDescriptionError from a check passes through unchanged; any other Exception is
            // rewrapped with its message, so every check failure names the property.
            steps.push_back(entry->Check(p.Value));
        } catch (const EDescriptionError&) {
            throw;
        } catch (const Exception& e) {
            fail(e.Message());
        }
    }
    // Setters run only once every property has passed, in text order, so a bad value leaves the
    // target untouched; a repeated property is applied each time, the last one last.
    for (const Apply& step : steps) step();
}

}  // namespace rtl
