// Utility routines of the download component: file attribute sets, URL splitting and escaping,
// and HTTP date parsing. None of them raises: failures are reported by the result (False, or 0
// for a date).
#pragma once

#include <cstdint>

#include "rtl/DateTime.h"
#include "rtl/Set.h"
#include "rtl/StrUtils.h"

using rtl::String;
using rtl::TDateTime;

enum TacFileAttribute : uint8_t {
    atrArchive,
    atrHidden,
    atrReadOnly,
    atrSystem,
    atrTemporary,
    atrOffline,
};
using TacFileAttributes = rtl::TSet<TacFileAttribute, uint8_t>;

// Gives the file the attribute set (the DOS attribute bits of each member, 0 for the empty set);
// True when the attributes were set.
bool ApplyFileAttributes(const String& FileName, TacFileAttributes Attributes);

// Splits URL into its parts ("http://" is assumed when it holds no "://"); each %xx escape is
// turned back into its byte. False (outputs unchanged) when a part exceeds its limit: scheme 32,
// host 256, user 128, password 128, path 2048, extra information 2048 bytes.
bool CrackURL(const String& URL, String& Scheme, String& HostName, String& UrlPath,
              String& UserName, String& Password, String& ExtraInfo, uint16_t& Port);

// Escapes the extra part of a URL: bytes below 0x20, from 0x80 up, and space # % * + < > become
// "%" and two upper-case hex digits.
String EscapeUrlText(const String& S);

extern const char* const HTTPWeekdayNames[7];
extern const char* const HTTPMonthNames[12];

// Cuts the text before the first Delimiter out of Source (all of it when there is none); with
// Remove, Source keeps only what follows the delimiter.
String CutToken(String& Source, const String& Delimiter, bool Remove);
int WeekdayIndex(const String& S);  // 1..7, 0 when no weekday
int MonthIndex(const String& S);    // 1..12, 0 when no month
// "+hhmm" / "-hhmm" as a signed fraction of a day; 0 when Text is no such offset.
TDateTime ParseGMTOffset(const String& Text);
// UTC minus local time, as a fraction of a day, for the moment of the call.
TDateTime CurrentUTCBias();
TDateTime UTCToLocalDateTime(TDateTime Value);
// An HTTP date (RFC 1123, RFC 850, asctime and looser forms) in local time; 0 when unreadable.
TDateTime HTTPDateToDateTime(const String& Value);
