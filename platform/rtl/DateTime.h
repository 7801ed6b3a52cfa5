// TDateTime: a date and time as a double counting days since 30 December 1899, the fraction
// being the time of day. Encoding is checked: an impossible date or time raises EConvertError
// from the Encode functions and returns false from the Try functions.
#pragma once

#include <cstdint>

namespace rtl {

using TDateTime = double;

constexpr double MSecsPerDay = 24.0 * 60 * 60 * 1000;

bool IsLeapYear(int year);
int DaysInMonth(int year, int month);  // 0 for a month outside 1..12

bool TryEncodeDate(int year, int month, int day, TDateTime& date);  // years 1..9999
bool TryEncodeTime(int hour, int min, int sec, int msec, TDateTime& time);
TDateTime EncodeDate(int year, int month, int day);          // "Invalid argument to date encode"
TDateTime EncodeTime(int hour, int min, int sec, int msec);  // "Invalid argument to time encode"

struct DateParts {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, msec = 0;
};
// Splits a value into its calendar date and time of day (rounded to the millisecond).
DateParts DecodeDateTime(TDateTime value);

}  // namespace rtl
