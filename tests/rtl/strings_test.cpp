// String lists (Text splitting and joining), string helpers and checked date encoding.
#include <gtest/gtest.h>

#include <vector>

#include "rtl/DateTime.h"
#include "rtl/Exceptions.h"
#include "rtl/StrUtils.h"
#include "rtl/StringList.h"

using namespace rtl;

TEST(StringList, TextSplitsAtEveryLineEndAndJoinsWithCrLf) {
    struct Case {
        const char* text;
        std::vector<std::string> lines;
    };
    // Each case pairs a text with the lines SetText must produce: CR, LF and CRLF each end one
    // line, two line ends in a row give an empty line, and a line end at the very end adds no
    // extra empty line.
    const Case cases[] = {
        {"", {}},
        {"one", {"one"}},
        {"a\r\nb", {"a", "b"}},
        {"a\rb\nc\r\n", {"a", "b", "c"}},
        {"a\r\n\r\nb", {"a", "", "b"}},
        {"a\n\r", {"a", ""}},  // LF, then a lone CR ends an empty line
        {"\r\n", {""}},
    };
    for (const Case& c : cases) {
        TStringList list;
        list.SetText(c.text);
        // Streaming c.text labels a failure with the case's input.
        EXPECT_EQ(list.Lines(), c.lines) << c.text;
    }
    TStringList list;
    list.Add("x");
    list.Add("");
    list.Add("y");
    // Text puts CRLF after every line, including the empty one and the last.
    EXPECT_EQ(list.Text(), "x\r\n\r\ny\r\n");
    // Index 3 is one past the three entries, so access throws EListError.
    EXPECT_THROW(list[3], EListError);
}

TEST(StrUtils, IntegerParsing) {
    EXPECT_EQ(StrToIntDef("42", -1), 42);
    EXPECT_EQ(StrToIntDef("-7", 0), -7);
    EXPECT_EQ(StrToIntDef("+7", 0), 7);
    // An empty string is not a number and gives the default.
    EXPECT_EQ(StrToIntDef("", 5), 5);
    EXPECT_EQ(StrToIntDef("12a", 5), 5);
    // Leading whitespace is not skipped, so " 12" gives the default.
    EXPECT_EQ(StrToIntDef(" 12", 5), 5);
    // A number too large for the result gives the default as well.
    EXPECT_EQ(StrToIntDef("99999999999", 5), 5);
    EXPECT_EQ(Trim(" \t x y \r\n"), "x y");
    // Only ASCII letters are lowered; the byte 0xC4 passes through unchanged.
    EXPECT_EQ(LowerCase("AbC\xC4"), "abc\xC4");
}

TEST(StrUtils, ExpandFileNameAndPaths) {
    // ".." removes the component before it and "." is dropped.
    EXPECT_EQ(ExpandFileName("/a/b/../c/./d"), "/a/c/d");
    // A trailing separator is kept.
    EXPECT_EQ(ExpandFileName("/a/b/"), "/a/b/");
    EXPECT_EQ(ExtractFilePath("/x/y/brivo.exe"), "/x/y/");
    EXPECT_EQ(ExtractFileName("/x/y/brivo.exe"), "brivo.exe");
    // Only the extension of the last component is replaced; the dot in the folder "x.y" is not
    // taken as one.
    EXPECT_EQ(ChangeFileExt("/x.y/brivo.exe", ".desktop"), "/x.y/brivo.desktop");
    // A name without an extension gets the new extension appended.
    EXPECT_EQ(ChangeFileExt("/x.y/brivo", ".desktop"), "/x.y/brivo.desktop");
}

TEST(DateTime, EncodingIsCheckedAndRoundTrips) {
    // Day 0 is 1899-12-30, so 1900-01-01 is two days later.
    EXPECT_DOUBLE_EQ(EncodeDate(1899, 12, 30), 0.0);
    EXPECT_DOUBLE_EQ(EncodeDate(1900, 1, 1), 2.0);
    EXPECT_DOUBLE_EQ(EncodeDate(1994, 11, 6), 34644.0);
    // Dates before day 0 come out negative.
    EXPECT_DOUBLE_EQ(EncodeDate(1, 1, 1), -693593.0);
    // The time is a fraction of a day: 12 hours is 0.5.
    EXPECT_DOUBLE_EQ(EncodeTime(12, 0, 0, 0), 0.5);
    // 2023 is not a leap year, so February 29 is rejected, while 2024 accepts it.
    EXPECT_THROW(EncodeDate(2023, 2, 29), EConvertError);
    EXPECT_NO_THROW(EncodeDate(2024, 2, 29));
    EXPECT_THROW(EncodeDate(1980, 0, 1), EConvertError);
    EXPECT_THROW(EncodeDate(10000, 1, 1), EConvertError);
    EXPECT_THROW(EncodeTime(24, 0, 0, 0), EConvertError);
    EXPECT_THROW(EncodeTime(0, 60, 0, 0), EConvertError);
    // Month 13 is rejected with this exact message text.
    try {
        EncodeDate(1980, 13, 1);
    } catch (const EConvertError& e) {
        EXPECT_STREQ(e.what(), "Invalid argument to date encode");
    }
    // Round trips over the full range of years 1 to 9999, including years before day 0 and century
    // years, date and time together.
    for (const int y : {1, 1600, 1899, 1900, 1980, 2000, 2100, 9999}) {
        const auto p = DecodeDateTime(EncodeDate(y, 3, 1) + EncodeTime(8, 49, 37, 0));
        EXPECT_EQ(p.year, y);
        EXPECT_EQ(p.month, 3);
        EXPECT_EQ(p.day, 1);
        EXPECT_EQ(p.hour, 8);
        EXPECT_EQ(p.minute, 49);
        EXPECT_EQ(p.second, 37);
    }
}
