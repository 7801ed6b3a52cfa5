// Checked encoding and decoding of TDateTime values (proleptic Gregorian calendar).
#include "DateTime.h"

#include <cmath>

#include "Exceptions.h"

namespace rtl {

namespace {
// Days from 1 January of year 1 to 30 December 1899.
constexpr long long kDateDelta = 693594;
// Row 1 is for leap years.
constexpr int kMonthDays[2][12] = {{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31},
                                   {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31}};

long long DaysFromCivil(int year, int month, int day) {
    const int leap = IsLeapYear(year) ? 1 : 0;
    long long days = day;
    for (int m = 1; m < month; ++m) days += kMonthDays[leap][m - 1];
    const long long y = year - 1;
    // Days before the year by Gregorian rules plus days within it, counting 1 January of year 1 as
    // day 1: 1 January 1900 gives 693595, encoded as 1.
    return y * 365 + y / 4 - y / 100 + y / 400 + days;
}
}  // namespace

bool IsLeapYear(int year) {
    return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

int DaysInMonth(int year, int month) {
    if (month < 1 || month > 12) return 0;
    return kMonthDays[IsLeapYear(year) ? 1 : 0][month - 1];
}

bool TryEncodeDate(int year, int month, int day, TDateTime& date) {
    if (year < 1 || year > 9999 || month < 1 || month > 12) return false;
    if (day < 1 || day > DaysInMonth(year, month)) return false;
    date = static_cast<double>(DaysFromCivil(year, month, day) - kDateDelta);
    return true;
}

bool TryEncodeTime(int hour, int min, int sec, int msec, TDateTime& time) {
    if (hour < 0 || hour > 23 || min < 0 || min > 59 || sec < 0 || sec > 59 || msec < 0 ||
        msec > 999)
        return false;
    // Milliseconds since midnight over a day's length: 12:00:00.000 gives 43200000 / 86400000 =
    // 0.5.
    time = (hour * 3600000.0 + min * 60000.0 + sec * 1000.0 + msec) / MSecsPerDay;
    return true;
}

TDateTime EncodeDate(int year, int month, int day) {
    TDateTime date = 0;
    if (!TryEncodeDate(year, month, day, date))
        throw EConvertError("Invalid argument to date encode");
    return date;
}

TDateTime EncodeTime(int hour, int min, int sec, int msec) {
    TDateTime time = 0;
    if (!TryEncodeTime(hour, min, sec, msec, time))
        throw EConvertError("Invalid argument to time encode");
    return time;
}

DateParts DecodeDateTime(TDateTime value) {
    DateParts parts;
    // Rounding to whole milliseconds first lets a value a hair below midnight decode as midnight
    // of the next day.
    long long totalMs = std::llround(value * MSecsPerDay);
    long long days = totalMs / static_cast<long long>(MSecsPerDay);
    long long ms = totalMs % static_cast<long long>(MSecsPerDay);
    // C++ division truncates toward zero, so a negative value is moved to the day before: -0.25
    // gives day -1 and 64800000 ms, 18:00 on 29 December 1899.
    if (ms < 0) {
        ms += static_cast<long long>(MSecsPerDay);
        --days;
    }
    // Days since 1 January of year 1, then the civil date by 400-year cycles.
    long long n = days + kDateDelta - 1;
    int year = 1;
    year += static_cast<int>(n / 146097) * 400;
    n %= 146097;
    int c = static_cast<int>(n / 36524);
    // The last day of a 400-year cycle (n = 146096) would give c = 4; clamping keeps it as day 366
    // of the cycle's leap year 400.
    if (c == 4) c = 3;
    year += c * 100;
    n -= c * 36524LL;
    year += static_cast<int>(n / 1461) * 4;
    n %= 1461;
    int y = static_cast<int>(n / 365);
    // Likewise the last day of a four-year block (n = 1460) stays as day 366 of its leap year.
    // Value 0 runs to year 1899 with n = 363, which the month loop turns into 30 December.
    if (y == 4) y = 3;
    year += y;
    n -= y * 365LL;
    int month = 1;
    while (n >= DaysInMonth(year, month)) {
        n -= DaysInMonth(year, month);
        ++month;
    }
    parts.year = year;
    parts.month = month;
    parts.day = static_cast<int>(n) + 1;
    parts.hour = static_cast<int>(ms / 3600000);
    parts.minute = static_cast<int>(ms / 60000 % 60);
    parts.second = static_cast<int>(ms / 1000 % 60);
    parts.msec = static_cast<int>(ms % 1000);
    return parts;
}

}  // namespace rtl
