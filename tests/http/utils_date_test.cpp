// HTTP date parsing and its pieces: tokens, names, zone offsets and the local-time conversion.
#include <cstdlib>
#include <ctime>
#include <optional>

#include <gtest/gtest.h>

#include "acUtils.h"
#include "rtl/DateTime.h"

namespace {

using rtl::EncodeDate;
using rtl::EncodeTime;

constexpr double kHalfMillisecond = 0.5 / rtl::MSecsPerDay;

// Runs a test in a given time zone; the environment is changed before any thread starts.
class InZone : public ::testing::Test {
  protected:
    void UseZone(const char* tz) {
        setenv("TZ", tz, 1);
        tzset();
    }
    void TearDown() override {
        if (FSaved)
            setenv("TZ", FSaved->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

  private:
    std::optional<std::string> FSaved =
        getenv("TZ") ? std::optional<std::string>(getenv("TZ")) : std::nullopt;
};

// Minutes east of UTC right now, from the C library directly.
long GmtOffsetMinutesNow() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return local.tm_gmtoff / 60;
}

TDateTime Utc(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
    return EncodeDate(y, mo, d) + EncodeTime(h, mi, s, 0);
}

using HTTPDate = InZone;

TEST_F(HTTPDate, ReadsFormsZonesAndLooseVariantsInUtcZone) {
    UseZone("UTC0");
    const TDateTime worked = Utc(1994, 11, 6, 8, 49, 37);
    struct Case {
        const char* value;
        TDateTime expected;  // 0: no date
    };
    const Case cases[] = {
        {"Sun, 06 Nov 1994 08:49:37 GMT", worked},
        {"Sunday, 06-Nov-94 08:49:37 GMT", worked},
        {"Sun Nov  6 08:49:37 1994", worked},
        {"  \t06 Nov 1994 08:49:37 GMT\r\n", worked},
        // Numeric zones move the value to UTC; named zones and other spellings count as UTC.
        {"Sun, 06 Nov 1994 08:49:37 +0200", Utc(1994, 11, 6, 6, 49, 37)},
        {"Sun, 06 Nov 1994 08:49:37 -0500", Utc(1994, 11, 6, 13, 49, 37)},
        {"Sun, 06 Nov 1994 23:30:00 -0100", Utc(1994, 11, 7, 0, 30, 0)},
        {"Sun, 06 Nov 1994 08:49:37 +0200 (CEST)", Utc(1994, 11, 6, 6, 49, 37)},
        {"Sun, 06 Nov 1994 08:49:37 UTC", worked},
        {"Sun, 06 Nov 1994 08:49:37 EST", worked},
        {"Sun, 06 Nov 1994 08:49:37 CEST", worked},
        {"Sun, 06 Nov 1994 08:49:37 +01:00", worked},
        {"Sun, 06 Nov 1994 08:49:37 GMT+0100", worked},
        {"Sun, 06 Nov 1994 08:49:37 +2500", worked},
        // Years: two digits are 2000-2079 or 1980-1999; longer ones stay as written.
        {"06 Nov 00 08:49:37 GMT", Utc(2000, 11, 6, 8, 49, 37)},
        {"06 Nov 79 08:49:37 GMT", Utc(2079, 11, 6, 8, 49, 37)},
        {"06 Nov 80 08:49:37 GMT", Utc(1980, 11, 6, 8, 49, 37)},
        {"06 Nov 99 08:49:37 GMT", Utc(1999, 11, 6, 8, 49, 37)},
        {"06 Nov 994 08:49:37 GMT", Utc(994, 11, 6, 8, 49, 37)},
        // Names in any case, months in full, month before day.
        {"sUNDAY, 06 NOVEMBER 1994 08:49:37 gmt", worked},
        {"November 6 1994 08:49:37", worked},
        // A day that is no number is the 1st; no time is midnight; no seconds is :00.
        {"Sun, xx Nov 1994 08:49:37 GMT", Utc(1994, 11, 1, 8, 49, 37)},
        {"Sun, 06 Nov 1994", Utc(1994, 11, 6)},
        {"Sun, 06 Nov 1994 08:49 GMT", Utc(1994, 11, 6, 8, 49, 0)},
        {"Sun, 06 Nov 1994 08:xx:37 GMT", Utc(1994, 11, 6, 8, 0, 37)},
        // A year of 1900 takes the rest as the year; the time and zone after it are dropped.
        {"Mon, 01 Jan 1900 12:30:00 +0200", Utc(1900, 1, 1)},
        // Unreadable: no date.
        {"", 0},
        {" \t ", 0},
        {"06-Nov-94", 0},
        {"Sun, 06 Foo 1994 08:49:37 GMT", 0},
        {"Sun, 31 Feb 1994 08:49:37 GMT", 0},
        {"Sun, 06 Nov 10000 08:49:37 GMT", 0},
        {"Sun, 06 Nov 99999999999 08:49:37 GMT", 0},
        {"Sun, -6 Nov 1994 08:49:37 GMT", 0},
        {"Sun, 06 Nov 1994 24:00:00 GMT", 0},
        {"Sun, 06 Nov 1994 08:60:00 GMT", 0},
        {"Sun, 06 Nov 1994 08:49:60 GMT", 0},
        {"Sun, 06 Nov 1994 -1:49:37 GMT", 0},
        {"Sun, 06 Nov 1994 99999999999:00:00 GMT", 0},
        {"garbage", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_NEAR(HTTPDateToDateTime(c.value), c.expected, kHalfMillisecond);
    }
}

TEST_F(HTTPDate, ConvertsWithTheOffsetInForceNow) {
    struct Zone {
        const char* tz;
        bool hasDaylightSaving;
    };
    const Zone zones[] = {
        {"UTC0", false},
        {"<+0530>-5:30", false},
        {"CET-1CEST,M3.5.0,M10.5.0/3", true},
        {"EST5EDT,M3.2.0,M11.1.0", true},
    };
    for (const Zone& z : zones) {
        SCOPED_TRACE(z.tz);
        UseZone(z.tz);
        const double nowOffset = GmtOffsetMinutesNow() / 1440.0;
        EXPECT_NEAR(CurrentUTCBias(), -nowOffset, kHalfMillisecond);
        EXPECT_NEAR(UTCToLocalDateTime(100.0), 100.0 + nowOffset, kHalfMillisecond);
        // A winter and a summer date both get today's offset, whatever was in force then.
        EXPECT_NEAR(HTTPDateToDateTime("Tue, 15 Jan 2030 12:00:00 GMT"),
                    Utc(2030, 1, 15, 12) + nowOffset, kHalfMillisecond);
        EXPECT_NEAR(HTTPDateToDateTime("Mon, 15 Jul 2030 12:00:00 GMT"),
                    Utc(2030, 7, 15, 12) + nowOffset, kHalfMillisecond);
    }
}

TEST(ParseGMTOffset, ReadsSignedHoursAndMinutes) {
    struct Case {
        const char* text;
        TDateTime expected;
    };
    const Case cases[] = {
        {"+0200", 2 / 24.0},
        {"-0530", -(5 / 24.0 + 30 / 1440.0)},
        {"  +0100 \t", 1 / 24.0},
        {"+0130 (XST)", 1 / 24.0 + 30 / 1440.0},
        {"+2359", 23 / 24.0 + 59 / 1440.0},
        {"+2400", 0},
        {"+0060", 0},
        {"+01:00", 0},
        {"+-100", 0},
        {"+02", 0},
        {"0200", 0},
        {"GMT", 0},
        {"", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_NEAR(ParseGMTOffset(c.text), c.expected, kHalfMillisecond);
    }
}

TEST(CutToken, CutsAtTheFirstDelimiter) {
    struct Case {
        String source, delimiter;
        bool remove;
        String token, rest;
    };
    const Case cases[] = {
        {"a b c", " ", true, "a", "b c"},
        {"a b c", " ", false, "a", "a b c"},
        {"abc", " ", true, "abc", ""},
        {"abc", " ", false, "abc", "abc"},
        {"08::37", ":", true, "08", ":37"},
        {"x--y", "--", true, "x", "y"},
        {"", " ", true, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        String source = c.source;
        EXPECT_EQ(CutToken(source, c.delimiter, c.remove), c.token);
        EXPECT_EQ(source, c.rest);
    }
}

TEST(NameTables, WeekdaysByTwoLettersMonthsByThree) {
    struct Case {
        const char* text;
        int weekday, month;
    };
    const Case cases[] = {
        {"Sun", 1, 0},    {"sa", 7, 0},   {"THURSDAY", 5, 0},  {"Tu", 3, 0},   {"S", 0, 0},
        {"", 0, 0},       {"Nov", 0, 11}, {"november", 0, 11}, {"DEC", 0, 12}, {"No", 0, 0},
        {"Mayday", 0, 5}, {"Janu", 0, 1}, {"Frx", 6, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(WeekdayIndex(c.text), c.weekday);
        EXPECT_EQ(MonthIndex(c.text), c.month);
    }
    EXPECT_STREQ(HTTPWeekdayNames[6], "Sat");
    EXPECT_STREQ(HTTPMonthNames[11], "Dec");
}

}  // namespace
