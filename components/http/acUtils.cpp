// Utility routines of the download component: file attribute sets, URL splitting and escaping,
// and HTTP date parsing.
#include "acUtils.h"

#include <optional>

#include "shell/FileAttributes.h"
#include "shell/TimeZone.h"

using rtl::LowerCase;
using rtl::TrimLeft;

// ---------------------------------------------------------------------------------------------
// File attributes

namespace {

// The DOS attribute bit of each TacFileAttribute, by ordinal.
constexpr uint32_t kAttributeBits[] = {
    shell::FILE_ATTRIBUTE_ARCHIVE, shell::FILE_ATTRIBUTE_HIDDEN,    shell::FILE_ATTRIBUTE_READONLY,
    shell::FILE_ATTRIBUTE_SYSTEM,  shell::FILE_ATTRIBUTE_TEMPORARY, shell::FILE_ATTRIBUTE_OFFLINE,
};

}  // namespace

// Each ordinal from atrArchive to atrOffline indexes kAttributeBits, so the table must follow the
// enum order. A set holding atrHidden and atrReadOnly gives FILE_ATTRIBUTE_HIDDEN |
// FILE_ATTRIBUTE_READONLY, and the empty set passes 0.
bool ApplyFileAttributes(const String& FileName, TacFileAttributes Attributes) {
    uint32_t bits = 0;
    for (int i = 0; i <= static_cast<int>(atrOffline); ++i)
        if (Attributes.Contains(static_cast<TacFileAttribute>(i))) bits |= kAttributeBits[i];
    return shell::SetFileAttributes(FileName, bits);
}

// ---------------------------------------------------------------------------------------------
// URL splitting

namespace {

// Longest part that each output may hold, in bytes.
constexpr size_t kMaxScheme = 32;
constexpr size_t kMaxHostName = 256;
constexpr size_t kMaxUserName = 128;
constexpr size_t kMaxPassword = 128;
constexpr size_t kMaxUrlPath = 2048;
constexpr size_t kMaxExtraInfo = 2048;

// -1 marks a non-hex character, so Unescape keeps the '%' as it is.
int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Turns every %xx sequence back into its byte; a '%' not followed by two hex digits stays.
// Fails (nullopt) when the result exceeds maxLength or holds a zero byte: a part is a C string
// for the layers below, and an embedded zero would silently cut it (a path "/a%00b" would name
// the file "/a").
std::optional<String> Unescape(std::string_view part, size_t maxLength) {
    String out;
    out.reserve(part.size());
    for (size_t i = 0; i < part.size(); ++i) {
        char c = part[i];
        // Both following characters must exist, so a trailing "%4" stays literal, and "%zz" is
        // kept whole because HexValue rejects it.
        if (c == '%' && i + 2 < part.size()) {
            const int hi = HexValue(part[i + 1]);
            const int lo = HexValue(part[i + 2]);
            if (hi >= 0 && lo >= 0) {
                c = static_cast<char>(hi * 16 + lo);
                i += 2;
            }
        }
        if (c == '\0') return std::nullopt;
        out += c;
    }
    // The limit applies to the decoded text, so "%41" counts as one byte.
    if (out.size() > maxLength) return std::nullopt;
    return out;
}

// Letters first, then letters, digits, '+', '-' or '.'; an empty scheme such as in "://host"
// fails.
bool IsSchemeText(std::string_view s) {
    if (s.empty()) return false;
    const auto alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    if (!alpha(s[0])) return false;
    for (const char c : s)
        if (!alpha(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') return false;
    return true;
}

// The scheme is already lower-cased by SplitUrl; any other scheme, such as "ftp", gets port 0
// unless the URL names one.
uint16_t DefaultPort(const String& scheme) {
    if (scheme == "http") return 80;
    if (scheme == "https") return 443;
    return 0;
}

// "digits" up to 65535; an empty text gives the scheme's default port.
std::optional<uint16_t> ReadPort(std::string_view text, uint16_t defaultPort) {
    if (text.empty()) return defaultPort;
    // More than five characters are refused before the loop, so value stays below 100000 and
    // cannot overflow; "00080" still reads as 80, and "host:" with an empty port gets the default.
    if (text.size() > 5) return std::nullopt;
    unsigned value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    if (value > 65535) return std::nullopt;
    return static_cast<uint16_t>(value);
}

struct UrlParts {
    String scheme, host, path, user, password, extra;
    uint16_t port = 0;
};

// Splits "host", "[v6]" or either followed by ":port" into host and port.
bool SplitHostPort(std::string_view hostPort, uint16_t defaultPort, UrlParts& parts) {
    // A bracketed host keeps its brackets: "[::1]:8080" gives host "[::1]" and port 8080. An
    // unbracketed host splits at its first colon, so in "a:b:c" the port text is "b:c", and
    // ReadPort rejects it.
    std::string_view host = hostPort;
    std::string_view port;
    if (!hostPort.empty() && hostPort[0] == '[') {
        const size_t close = hostPort.find(']');
        if (close == std::string_view::npos) return false;
        host = hostPort.substr(0, close + 1);
        const std::string_view rest = hostPort.substr(close + 1);
        // Only ':' may follow the closing bracket; "[::1]x" fails.
        if (!rest.empty() && rest[0] != ':') return false;
        if (!rest.empty()) port = rest.substr(1);
    } else if (const size_t colon = hostPort.find(':'); colon != std::string_view::npos) {
        host = hostPort.substr(0, colon);
        port = hostPort.substr(colon + 1);
    }
    const auto portValue = ReadPort(port, defaultPort);
    auto hostText = Unescape(host, kMaxHostName);
    // Both results are checked before either is stored, so parts keeps its host and port on
    // failure.
    if (!portValue || !hostText) return false;
    parts.port = *portValue;
    parts.host = std::move(*hostText);
    return true;
}

bool SplitAuthority(std::string_view authority, uint16_t defaultPort, UrlParts& parts) {
    // The last '@' ends the user information, and the first ':' inside it ends the user. So
    // "a@b:c:d@host" gives user "a@b" and password "c:d". Without a colon, the whole user
    // information is the user and the password is empty.
    const size_t at = authority.rfind('@');
    if (at != std::string_view::npos) {
        const std::string_view userInfo = authority.substr(0, at);
        const size_t colon = userInfo.find(':');
        auto user = Unescape(userInfo.substr(0, colon), kMaxUserName);
        auto password = Unescape(
            colon == std::string_view::npos ? std::string_view() : userInfo.substr(colon + 1),
            kMaxPassword);
        if (!user || !password) return false;
        parts.user = std::move(*user);
        parts.password = std::move(*password);
        authority = authority.substr(at + 1);
    }
    return SplitHostPort(authority, defaultPort, parts);
}

std::optional<UrlParts> SplitUrl(std::string_view url) {
    UrlParts parts;
    // CrackURL has already made sure "://" occurs somewhere in the URL.
    const size_t sep = url.find("://");
    const std::string_view scheme = url.substr(0, sep);
    // The length limit is checked on the raw scheme text, before it is lower-cased.
    if (!IsSchemeText(scheme) || scheme.size() > kMaxScheme) return std::nullopt;
    parts.scheme = LowerCase(scheme);
    const std::string_view rest = url.substr(sep + 3);

    const bool isFile = parts.scheme == "file";
    // A local path may hold '?' and '#' as they are; only network URLs carry extra information.
    const size_t authorityEnd = rest.find_first_of(isFile ? "/" : "/?#");
    const std::string_view authority = rest.substr(0, authorityEnd);
    const std::string_view tail =
        authorityEnd == std::string_view::npos ? std::string_view() : rest.substr(authorityEnd);
    const size_t extraStart = isFile ? std::string_view::npos : tail.find_first_of("?#");
    std::string_view path = tail.substr(0, extraStart);
    const std::string_view extra =
        extraStart == std::string_view::npos ? std::string_view() : tail.substr(extraStart);
    if (path.empty() && !isFile) path = "/";

    if (!SplitAuthority(authority, DefaultPort(parts.scheme), parts)) return std::nullopt;
    auto pathText = Unescape(path, kMaxUrlPath);
    auto extraText = Unescape(extra, kMaxExtraInfo);
    if (!pathText || !extraText) return std::nullopt;
    parts.path = std::move(*pathText);
    parts.extra = std::move(*extraText);
    return parts;
}

}  // namespace

bool CrackURL(const String& URL, String& Scheme, String& HostName, String& UrlPath,
              String& UserName, String& Password, String& ExtraInfo, uint16_t& Port) {
    const String url = URL.find("://") == String::npos ? "http://" + URL : URL;
    auto parts = SplitUrl(url);
    if (!parts) return false;
    // The outputs are written only after every part was read, so a failing URL leaves them
    // untouched.
    Scheme = std::move(parts->scheme);
    HostName = std::move(parts->host);
    UrlPath = std::move(parts->path);
    UserName = std::move(parts->user);
    Password = std::move(parts->password);
    ExtraInfo = std::move(parts->extra);
    Port = parts->port;
    return true;
}

String EscapeUrlText(const String& S) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    String out;
    out.reserve(S.size());
    for (const char ch : S) {
        // The unsigned cast makes the test for 0x80 and up work with a signed char, and it keeps
        // both nibbles in 0..15 for kHex. "a b+%" becomes "a%20b%2B%25".
        const auto c = static_cast<unsigned char>(ch);
        const bool escape = c <= 0x20 || c >= 0x80 || c == '#' || c == '%' || c == '*' ||
                            c == '+' || c == '<' || c == '>';
        if (escape) {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
        } else {
            out += ch;
        }
    }
    return out;
}

// ---------------------------------------------------------------------------------------------
// HTTP dates

const char* const HTTPWeekdayNames[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const HTTPMonthNames[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// With Source "12 Jan", the delimiter " " and Remove, the result is "12" and Source becomes "Jan".
// Without Remove, Source is left untouched.
String CutToken(String& Source, const String& Delimiter, bool Remove) {
    const size_t pos = Source.find(Delimiter);
    if (pos == String::npos) {
        String token = Source;
        if (Remove) Source.clear();
        return token;
    }
    String token = Source.substr(0, pos);
    if (Remove) Source.erase(0, pos + Delimiter.size());
    return token;
}

// Only the first two letters are compared, without regard to case, which is enough to tell "Tu"
// (3) from "Th" (5) and "Sa" (7) from "Su" (1). "Sunday" matches as well as "Sun", and a text
// shorter than two characters gives 0.
int WeekdayIndex(const String& S) {
    const String head = LowerCase(std::string_view(S).substr(0, 2));
    if (head.size() < 2) return 0;
    for (int i = 0; i < 7; ++i)
        if (LowerCase(std::string_view(HTTPWeekdayNames[i]).substr(0, 2)) == head) return i + 1;
    return 0;
}

// The first three letters are compared without regard to case, so "september" gives 9, while "Ja"
// or an empty text gives 0.
int MonthIndex(const String& S) {
    const String head = LowerCase(std::string_view(S).substr(0, 3));
    for (int i = 0; i < 12; ++i)
        if (LowerCase(HTTPMonthNames[i]) == head) return i + 1;
    return 0;
}

namespace {

// An empty text is not all digits, so "+5" has no minutes and ParseGMTOffset returns 0 for it.
bool AllDigits(std::string_view s) {
    if (s.empty()) return false;
    for (const char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

}  // namespace

TDateTime ParseGMTOffset(const String& Text) {
    // Only the first five characters after trimming count. "+0130 GMT" gives 1/24 + 30/1440 =
    // 0.0625 of a day, "-0500" gives about -0.2083, and "+2400" or a zone name such as "GMT" gives
    // 0, because only a leading sign is read.
    const String text = rtl::Trim(Text).substr(0, 5);
    if (text.empty() || (text[0] != '+' && text[0] != '-')) return 0;
    const std::string_view hoursText = std::string_view(text).substr(1, 2);
    const std::string_view minutesText =
        std::string_view(text).substr(std::min<size_t>(3, text.size()));
    if (!AllDigits(hoursText) || !AllDigits(minutesText)) return 0;
    const int hours = rtl::StrToIntDef(hoursText, 0);
    const int minutes = rtl::StrToIntDef(minutesText, 0);
    if (hours >= 24 || minutes >= 60) return 0;
    const TDateTime offset = hours / 24.0 + minutes / 1440.0;
    return text[0] == '-' ? -offset : offset;
}

TDateTime CurrentUTCBias() {
    // The bias is that of the moment of the call, not of the date being converted. A bias of -60
    // minutes is -1/24, so UTCToLocalDateTime adds one hour.
    return static_cast<double>(shell::CurrentUTCBiasMinutes()) / 1440.0;
}

TDateTime UTCToLocalDateTime(TDateTime Value) {
    return Value - CurrentUTCBias();
}

namespace {

// Both sentinels are negative, and NumericField otherwise returns only 0..65535, so they cannot be
// confused with a value.
constexpr int kNotANumber = -1;
constexpr int kOutOfRange = -2;

// The decimal value of a numeric field: kNotANumber when the text is no number, kOutOfRange
// when it is negative or too large for 16 bits (such a field never makes a valid date or time).
int NumericField(std::string_view text) {
    int value = 0;
    // A digit text too long for an int, such as "99999999999", is out of range rather than no
    // number. "-5" parses but is out of range, "70000" is out of range too, and "abc" is no
    // number.
    if (!rtl::TryStrToInt(text, value)) {
        const bool signedText = !text.empty() && (text[0] == '-' || text[0] == '+');
        return AllDigits(signedText ? text.substr(1) : text) ? kOutOfRange : kNotANumber;
    }
    return value < 0 || value > 65535 ? kOutOfRange : value;
}

// A time field: empty or not a number reads as 0.
int TimeField(std::string_view text) {
    const int value = NumericField(text);
    // An out-of-range value passes through so that TryEncodeTime rejects it; "12:xx:05" reads as
    // 12:00:05.
    return value == kNotANumber ? 0 : value;
}

std::optional<TDateTime> ParseHTTPDate(String text) {
    // Commas become spaces, so "Sun, 06 Nov 1994" splits like "Sun 06 Nov 1994"; the doubled space
    // is removed by the TrimLeft calls.
    text = rtl::Trim(text);
    if (text.empty()) return std::nullopt;
    for (char& c : text)
        if (c == ',') c = ' ';

    if (WeekdayIndex(text.substr(0, 3)) != 0) {
        CutToken(text, " ", true);
        text = TrimLeft(text);
    }

    // A hyphen before the first space selects the RFC 850 form: "06-Nov-94 08:49:37" is split at
    // '-' into day, month and "94 08:49:37". Otherwise fields are split at spaces.
    const size_t hyphen = text.find('-');
    const size_t space = text.find(' ');
    const String delimiter =
        (hyphen != String::npos && hyphen >= 1 && space != String::npos && hyphen < space) ? "-"
                                                                                           : " ";
    int day = 0;
    int month = 0;
    const auto readDay = [&] {
        const int value = NumericField(CutToken(text, delimiter, true));
        // A day that is no number reads as 1, and one out of range stays negative and is rejected
        // below.
        day = value == kNotANumber ? 1 : value;
        text = TrimLeft(text);
    };
    const auto readMonth = [&] {
        month = MonthIndex(CutToken(text, delimiter, true));
        text = TrimLeft(text);
    };
    // A leading month selects the asctime order: "Nov  6 08:49:37 1994" reads month 11, then day
    // 6.
    if (MonthIndex(CutToken(text, delimiter, false)) != 0) {
        readMonth();
        readDay();
    } else {
        readDay();
        readMonth();
    }

    const String yearText = CutToken(text, " ", true);
    int year = NumericField(yearText);
    if (year == kNotANumber) year = 1900;
    // In asctime form the token after the day is the time, and the year comes last. "08:49:37" is
    // no number, so year becomes 1900, the year is read from the rest ("1994"), and text becomes
    // "08:49:37" for the time step.
    if (year == 1900) {
        year = NumericField(text);
        if (year == kNotANumber) year = 1900;
        text = yearText;
    }
    // Negative values here are kOutOfRange from NumericField. A missing month stays 0, for
    // TryEncodeDate to judge.
    if (year < 0 || day < 0) return std::nullopt;
    // Two-digit years 0..79 map to 2000..2079 and 80..99 to 1980..1999, so "94" gives 1994 and
    // "05" gives 2005.
    if (year < 80)
        year += 2000;
    else if (year < 100)
        year += 1900;

    TDateTime result = 0;
    if (!rtl::TryEncodeDate(year, month, day, result)) return std::nullopt;

    // The time is read only when a colon remains. It is cut at the next space so that a zone may
    // follow. "08:49" has no seconds field, which reads as 0.
    if (text.find(':') != String::npos) {
        String timeText = CutToken(text, " ", true);
        const int hour = TimeField(CutToken(timeText, ":", true));
        const int minute = TimeField(CutToken(timeText, ":", true));
        const int second = TimeField(timeText);
        TDateTime time = 0;
        if (!rtl::TryEncodeTime(hour, minute, second, 0, time)) return std::nullopt;
        result += time;
    }

    text = TrimLeft(text);
    // Shorter texts such as "GMT" mean no offset. "10:00 +0200" subtracts 2/24 to reach 08:00 UTC
    // before the conversion to local time.
    const TDateTime offset = text.size() >= 5 ? ParseGMTOffset(text) : 0;
    return UTCToLocalDateTime(result - offset);
}

}  // namespace

TDateTime HTTPDateToDateTime(const String& Value) {
    // 0 stands for any unreadable date, as HTTPDateToDateTime has no other way to report failure.
    return ParseHTTPDate(Value).value_or(0);
}
