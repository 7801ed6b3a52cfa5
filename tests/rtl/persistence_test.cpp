// Window descriptions: text round trips, syntax errors with their lines, and the two-phase
// reader that changes nothing when any property of a block is wrong.
#include <gtest/gtest.h>

#include <climits>

#include "rtl/WindowDescription.h"

namespace {

using namespace rtl;

// Every byte value from 0 to 255 once, in order, so the round trip covers each of them.
std::string AllBytes() {
    std::string s;
    for (int i = 0; i < 256; ++i) s += static_cast<char>(i);
    return s;
}

// Compares two object trees recursively; the size ASSERTs stop a level before indexing past the
// shorter list, and the trace names the property that differs.
void ExpectSameObjects(const TObjectDescription& a, const TObjectDescription& b) {
    EXPECT_EQ(a.Name, b.Name);
    EXPECT_EQ(a.ClassName, b.ClassName);
    ASSERT_EQ(a.Properties.size(), b.Properties.size());
    for (size_t i = 0; i < a.Properties.size(); ++i) {
        SCOPED_TRACE(a.Properties[i].Name);
        EXPECT_EQ(a.Properties[i].Name, b.Properties[i].Name);
        EXPECT_EQ(a.Properties[i].Value, b.Properties[i].Value);
    }
    ASSERT_EQ(a.Children.size(), b.Children.size());
    for (size_t i = 0; i < a.Children.size(); ++i) ExpectSameObjects(a.Children[i], b.Children[i]);
}

// Strings escape quotes and backslashes and write bytes such as 0x01 and 0xE9 as \x with
// upper-case hex; sets use brackets, bytes hex in braces, lines a parenthesised list, identifiers
// stay bare, and children are indented two spaces.
TEST(WindowDescription, WritesTheDocumentedTextForm) {
    TObjectDescription form{"FormMain", "TFormMain"};
    TObjectDescription http{"acHTTP1", "TacHTTP"};
    http.Add("AcceptTypes", TPropertyValue::Str("say \"hi\" \\ \x01\xe9"));
    http.Add("TransferBufferSize", TPropertyValue::Int(-5));
    http.Add("WorkOffline", TPropertyValue::Bool(true));
    http.Add("CacheOptions", TPropertyValue::SetOf({"coA", "coB"}));
    http.Add("Empty", TPropertyValue::SetOf({}));
    // The length 3 keeps the zero byte that ends the literal.
    http.Add("LInfo", TPropertyValue::Bytes(std::string("\x03\xa4\x00", 3)));
    http.Add("AddHeaders", TPropertyValue::Lines({"X-A: 1", ""}));
    http.Add("Proxy.AccessType", TPropertyValue::Ident("atUseProxy"));
    form.Children.push_back(http);
    EXPECT_EQ(FormatDescription(form),
              "object FormMain: TFormMain\n"
              "  object acHTTP1: TacHTTP\n"
              "    AcceptTypes = \"say \\\"hi\\\" \\\\ \\x01\\xE9\"\n"
              "    TransferBufferSize = -5\n"
              "    WorkOffline = True\n"
              "    CacheOptions = [coA, coB]\n"
              "    Empty = []\n"
              "    LInfo = {03A400}\n"
              "    AddHeaders = (\"X-A: 1\", \"\")\n"
              "    Proxy.AccessType = atUseProxy\n"
              "  end\n"
              "end\n");
}

TEST(WindowDescription, RoundTripsEveryKindOfValue) {
    TObjectDescription form{"Form1", "TForm1"};
    // The smallest and, below, the largest long long check that integers survive at both ends of
    // their range.
    form.Add("Tag", TPropertyValue::Int(LLONG_MIN));
    TObjectDescription a{"A1", "TA"};
    a.Add("Bytes", TPropertyValue::Str(AllBytes()));
    a.Add("Binary", TPropertyValue::Bytes(AllBytes()));
    a.Add("NoBytes", TPropertyValue::Bytes(""));
    a.Add("List", TPropertyValue::Lines({AllBytes(), "", "a, b", ")"}));
    a.Add("Big", TPropertyValue::Int(LLONG_MAX));
    a.Add("Set", TPropertyValue::SetOf({"x_1", "Y"}));
    // An identifier spelled like a boolean must come back equal to the same identifier.
    a.Add("Deep.Er.Name", TPropertyValue::Ident("False"));
    TObjectDescription b{"B1", "TB"};
    form.Children = {a, b};
    // Two top-level objects, one of which also appears as a child of the first.
    const std::vector<TObjectDescription> objects{form, b};

    const auto parsed = ParseDescription(FormatDescription(objects));
    ASSERT_EQ(parsed.size(), 2u);
    ExpectSameObjects(parsed[0], form);
    ExpectSameObjects(parsed[1], b);
    // FindObject also finds objects nested inside another.
    EXPECT_EQ(FindObject(parsed, "A1")->ClassName, "TA");
    EXPECT_EQ(FindObject(parsed, "A1")->Find("Big")->Line, 8);
    EXPECT_EQ(FindObject(parsed, "nothing"), nullptr);
}

// Comment lines, blank lines, CRLF endings, tabs, loose spacing around ':', '=' and commas, spaced
// hex digits of either case, and a final "end" with no newline are all accepted.
TEST(WindowDescription, ReadsLooseSpacingCommentsAndCrLf) {
    const auto parsed = ParseDescription(
        "# settings\r\n"
        "\r\n"
        "object X1 : TX\r\n"
        "\tName.Part=\"v\"   \r\n"
        "  Set = [ a ,b ]\r\n"
        "  Bin = { 0a 1B\t}\r\n"
        "  List = ( \"p\" , \"q\" )\r\n"
        "end");
    ASSERT_EQ(parsed.size(), 1u);
    const TObjectDescription& x = parsed[0];
    EXPECT_EQ(x.Find("Name.Part")->Value, TPropertyValue::Str("v"));
    // Lines are counted from the first line of the text, the comment and the blank line included.
    EXPECT_EQ(x.Find("Name.Part")->Line, 4);
    EXPECT_EQ(x.Find("Set")->Value, TPropertyValue::SetOf({"a", "b"}));
    EXPECT_EQ(x.Find("Bin")->Value, TPropertyValue::Bytes("\x0a\x1b"));
    EXPECT_EQ(x.Find("List")->Value, TPropertyValue::Lines({"p", "q"}));
}

TEST(WindowDescription, SyntaxErrorsNameTheLine) {
    struct Case {
        const char* text;
        int line;
        const char* property;
        const char* reason;
    };
    // Structural errors carry an empty property; a string or hex block left open is reported on
    // its own line, and a missing end on the last line read.
    const Case cases[] = {
        {"object A: TA\n  S = \"open\nend\n", 2, "S", "unterminated string"},
        {"object A: TA\n  S = \"bad \\q\"\nend\n", 2, "S", "bad escape"},
        {"object A: TA\n  S = \"bad \\x4\"\nend\n", 2, "S", "bad escape"},
        {"object A: TA\n\n  B = {ABC}\nend\n", 3, "B", "truncated binary data"},
        {"object A: TA\n  B = {AB\nend\n", 2, "B", "truncated binary data"},
        {"object A: TA\n  B = {AG}\nend\n", 2, "B", "hex digit expected"},
        {"object A: TA\n  I = 99999999999999999999\nend\n", 2, "I", "out of range"},
        {"object A: TA\n  I = -\nend\n", 2, "I", "integer expected"},
        {"object A: TA\n  I = 12abc\nend\n", 2, "I", "unexpected text after the value"},
        {"object A: TA\n  I 12\nend\n", 2, "I", "'=' expected"},
        {"object A: TA\n  I =\nend\n", 2, "I", "value expected"},
        {"object A: TA\n  E = [a,]\nend\n", 2, "E", "name expected"},
        {"object A: TA\n  E = [a b]\nend\n", 2, "E", "']' expected"},
        {"object A: TA\n  L = (\"a\" \"b\")\nend\n", 2, "L", "')' expected"},
        {"object A: TA\n  X = @\nend\n", 2, "X", "unexpected character '@'"},
        {"  P = 1\n", 1, "P", "outside an object block"},
        {"object A: TA\nend\nend\n", 3, "", "end without object"},
        {"object A TA\nend\n", 1, "", "':' expected"},
        {"object A: TA extra\nend\n", 1, "", "after the class name"},
        {"object A: TA\n  object B: TB\n  end\n", 3, "", "object A has no end"},
        {"= 5\n", 1, "", "name expected"},
    };
    // Each case must throw, with the line and property stored separately and also repeated in the
    // message as "line N".
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        try {
            ParseDescription(c.text);
            ADD_FAILURE() << "no error";
        } catch (const EDescriptionError& e) {
            EXPECT_EQ(e.Line(), c.line);
            EXPECT_EQ(e.Property(), c.property);
            EXPECT_NE(e.Message().find(c.reason), std::string::npos) << e.Message();
            EXPECT_NE(e.Message().find("line " + std::to_string(c.line)), std::string::npos)
                << e.Message();
        }
    }
}

// A small target with a settings object, filled by a reader.
struct Settings {
    std::string Server = "default";
    int Port = 8080;
};
struct Target {
    std::string Text = "initial";
    long long Count = 1;
    bool Flag = false;
    int Mode = 0;
    // Bits 0 and 2 are set by default, so a reader that left Options alone is told apart from one
    // that cleared it.
    uint64_t Options = 0b101;
    std::vector<std::string> Lines{"keep"};
    std::string Record;
    Settings Proxy;
    // Every field is compared, the nested settings too, so equality with Target{} shows that
    // nothing was written.
    bool operator==(const Target& o) const {
        return Text == o.Text && Count == o.Count && Flag == o.Flag && Mode == o.Mode &&
               Options == o.Options && Lines == o.Lines && Record == o.Record &&
               Proxy.Server == o.Proxy.Server && Proxy.Port == o.Proxy.Port;
    }
};

// Each definition ties a property name to a callback that writes into t; the callbacks hold t by
// reference, so the reader must not outlive t.
TPropertyReader ReaderFor(Target& t) {
    TPropertyReader r;
    r.DefineString("Text", [&t](const std::string& v) { t.Text = v; });
    // The bounds are inclusive: 1000 is accepted, 1001 and -1 are refused.
    r.DefineInteger("Count", 0, 1000, [&t](long long v) { t.Count = v; });
    r.DefineBoolean("Flag", [&t](bool v) { t.Flag = v; });
    // The callback receives the index of the name in the list, so mdAuto gives 2.
    r.DefineEnum("Mode", {"mdOff", "mdOn", "mdAuto"}, [&t](int v) { t.Mode = v; });
    // Each name sets the bit at its index, so [opB, opC, opB] gives 0b010 | 0b100 = 0b110, the
    // repeated opB changing nothing.
    r.DefineSet("Options", {"opA", "opB", "opC"}, [&t](uint64_t v) { t.Options = v; });
    r.DefineStrings("Lines", [&t](const std::vector<std::string>& v) { t.Lines = v; });
    // The check runs first and may throw to refuse the block; the closure it returns is run only
    // once every property has passed. {0241 42} gives bytes 02 41 42, and 2 + 1 = 3 matches the
    // size; {0341} gives 03 41, and 3 + 1 is not 2.
    r.DefineBinary("Record", [&t](const std::string& bytes) -> TPropertyReader::Apply {
        if (bytes.empty() ||
            static_cast<size_t>(static_cast<unsigned char>(bytes[0])) + 1 != bytes.size())
            throw Exception("truncated record");
        // bytes is captured by value because the closure runs later, when the reader applies the
        // block.
        return [&t, bytes] { t.Record = bytes; };
    });
    r.DefineString("Proxy.Server", [&t](const std::string& v) { t.Proxy.Server = v; });
    r.DefineInteger("Proxy.Port", 0, 65535,
                    [&t](long long v) { t.Proxy.Port = static_cast<int>(v); });
    return r;
}

// Names and identifiers match without regard to case ("count", "true", "MDAUTO"), the last of two
// Text lines wins, and an empty list replaces the default entry.
TEST(PropertyReader, AppliesEveryPropertyInPlace) {
    Target t;
    Settings* const proxy = &t.Proxy;
    const auto objects = ParseDescription(
        "object T1: TTarget\n"
        "  Text = \"new\"\n"
        "  count = 1000\n"
        "  Flag = true\n"
        "  Mode = MDAUTO\n"
        "  Options = [opB, opC, opB]\n"
        "  Lines = ()\n"
        "  Record = {0241 42}\n"
        "  Proxy.Server = \"proxy\"\n"
        "  Proxy.Port = 0\n"
        "  Text = \"last wins\"\n"
        "end\n");
    // Passing the class name makes Read first check the block's class.
    ReaderFor(t).Read(objects[0], "TTarget");
    Target expected;
    expected.Text = "last wins";
    expected.Count = 1000;
    expected.Flag = true;
    expected.Mode = 2;
    expected.Options = 0b110;
    expected.Lines = {};
    expected.Record = "\x02\x41\x42";
    expected.Proxy = {"proxy", 0};
    EXPECT_EQ(t, expected);
    // The nested settings are written in place, not replaced by a new object.
    EXPECT_EQ(&t.Proxy, proxy);
}

TEST(PropertyReader, AnyBadPropertyChangesNothing) {
    struct Case {
        const char* line;
        const char* property;
        const char* reason;
    };
    const Case cases[] = {
        {"Unknown = 1", "Unknown", "unknown property"},
        {"Proxy.Nope = 1", "Proxy.Nope", "unknown property"},
        {"Count = \"5\"", "Count", "an integer expected, found a string"},
        {"Count = 1001", "Count", "outside 0..1000"},
        {"Count = -1", "Count", "outside 0..1000"},
        {"Text = 5", "Text", "a string expected, found an integer"},
        {"Flag = Yes", "Flag", "unknown value Yes"},
        {"Flag = 1", "Flag", "an identifier expected"},
        {"Mode = [mdOn]", "Mode", "an identifier expected, found a set"},
        {"Mode = mdNever", "Mode", "unknown value mdNever"},
        {"Options = [opA, opX]", "Options", "unknown value opX"},
        {"Options = opA", "Options", "a set expected"},
        {"Lines = \"x\"", "Lines", "a string list expected"},
        {"Record = {0341}", "Record", "truncated record"},
        {"Record = \"\\x01A\"", "Record", "binary data expected"},
        {"Proxy.Port = 65536", "Proxy.Port", "outside 0..65535"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // Good settings come before and after the bad one: none of them may be applied.
        const std::string text = std::string("object T1: TTarget\n  Text = \"changed\"\n") +
                                 "  Proxy.Server = \"changed\"\n  " + c.line +
                                 "\n  Count = 7\nend\n";
        Target t;
        try {
            // Without a class name, Read checks only the properties.
            ReaderFor(t).Read(ParseDescription(text)[0]);
            ADD_FAILURE() << "no error";
        } catch (const EDescriptionError& e) {
            EXPECT_EQ(e.Property(), c.property);
            EXPECT_EQ(e.Line(), 4);
            EXPECT_NE(e.Message().find(std::string("T1.") + c.property + " (line 4)"),
                      std::string::npos)
                << e.Message();
            EXPECT_NE(e.Message().find(c.reason), std::string::npos) << e.Message();
        }
        EXPECT_EQ(t, Target{});
    }
}

TEST(PropertyReader, RefusesABlockOfAnotherClass) {
    Target t;
    const auto objects = ParseDescription("object T1: TOther\n  Text = \"x\"\nend\n");
    // A block of another class is refused before any property is applied.
    EXPECT_THROW(ReaderFor(t).Read(objects[0], "TTarget"), EDescriptionError);
    EXPECT_EQ(t, Target{});
}

}  // namespace
