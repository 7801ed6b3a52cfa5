// The download component's settings in a window description: what is written, round trips,
// the "LInfo" credentials record, and descriptions that must change nothing.
#include <functional>

#include <gtest/gtest.h>

#include "acHTTPStorage.h"

namespace {

using rtl::EDescriptionError;
using rtl::FormatDescription;
using rtl::ParseDescription;

// The property lines of a component's block, without the object and end lines.
std::string StoredLines(const TacHTTP& c) {
    // Cuts everything up to the first newline, which is the "object name: class" header, and then
    // everything from the last "end\n". For a component that writes no properties, the result is
    // the empty string.
    std::string text = FormatDescription(WriteHTTPSettings(c));
    text.erase(0, text.find('\n') + 1);
    text.erase(text.rfind("end\n"));
    return text;
}

// Wraps the property text in an object block named acHTTP1 of the given class, parses it and reads
// the first object into c. Passing another class name checks that the reader rejects a block of
// the wrong type.
void ReadText(TacHTTP& c, const std::string& properties, const char* cls = "TacHTTP") {
    const auto objects =
        ParseDescription(std::string("object acHTTP1: ") + cls + "\n" + properties + "end\n");
    ReadHTTPSettings(c, objects.at(0));
}

// A fresh component writes only its object and end lines. Secrets, events, the about text, proxy
// fields without atUseProxy, and a value that was changed and then set back to its default add no
// lines.
TEST(HTTPStorage, DefaultsAndUnstoredSettingsWriteNothing) {
    TacHTTP c(nullptr);
    c.SetName("acHTTP1");
    EXPECT_EQ(FormatDescription(WriteHTTPSettings(c)), "object acHTTP1: TacHTTP\nend\n");

    c.Password = "secret";               // only through LInfo, which needs a user name
    c.Proxy().ProxyPassword = "secret";  // never written
    c.Proxy().ProxyServer = "proxy";     // only with atUseProxy
    c.Proxy().ProxyBypass = "*.local";   // only with atUseProxy
    c.About = "text";                    // never written
    c.AcceptTypes = "*/*";
    c.AcceptTypes = kDefaultAcceptTypes;  // back to the default: not written again
    c.OnDone = [](rtl::TObject*, const String&, int, rtl::TStream*) {};  // events: never
    EXPECT_EQ(StoredLines(c), "");
}

// Each case starts from a fresh component and changes one setting. Strings are quoted, sets are
// bracketed, booleans are True, and nested objects are written as Owner.Field.
TEST(HTTPStorage, WritesEachChangedSettingOnce) {
    struct Case {
        std::function<void(TacHTTP&)> change;
        const char* lines;
    };
    const Case cases[] = {
        {[](TacHTTP& c) { c.SetTag(-3); }, "  Tag = -3\n"},
        {[](TacHTTP& c) { c.AcceptTypes = ""; }, "  AcceptTypes = \"\"\n"},
        {[](TacHTTP& c) { c.AddHeaders().Add("X-A: 1"); }, "  AddHeaders = (\"X-A: 1\")\n"},
        {[](TacHTTP& c) { c.Agent = "[-=Agent=-]"; }, "  Agent = \"[-=Agent=-]\"\n"},
        {[](TacHTTP& c) { c.Proxy().AccessType = atDirect; }, "  Proxy.AccessType = atDirect\n"},
        {[](TacHTTP& c) {
             // ProxyBypass is set to "" and is written, because an empty list differs from the
             // default bypass list. The bare atUseProxy case below writes only the access type,
             // because server and bypass still hold their defaults.
             c.Proxy().AccessType = atUseProxy;
             c.Proxy().ProxyServer = "px";
             c.Proxy().ProxyBypass = "";
         },
         "  Proxy.AccessType = atUseProxy\n  Proxy.ProxyServer = \"px\"\n"
         "  Proxy.ProxyBypass = \"\"\n"},
        {[](TacHTTP& c) { c.Proxy().AccessType = atUseProxy; },
         "  Proxy.AccessType = atUseProxy\n"},
        {[](TacHTTP& c) { c.Proxy().ProxyPort = 3128; }, "  Proxy.ProxyPort = 3128\n"},
        {[](TacHTTP& c) { c.Proxy().ProxyUsername = "pu"; }, "  Proxy.ProxyUsername = \"pu\"\n"},
        {[](TacHTTP& c) { c.URL = "http://h/"; }, "  URL = \"http://h/\"\n"},
        {[](TacHTTP& c) {
             c.CacheOptions = {coAlwaysReload, coUseCacheIfNetFail};
         },
         "  CacheOptions = [coAlwaysReload, coUseCacheIfNetFail]\n"},
        {[](TacHTTP& c) { c.CacheOptions = {}; }, "  CacheOptions = []\n"},
        {[](TacHTTP& c) { c.InternetOptions = {ioNoCookies}; },
         "  InternetOptions = [ioNoCookies]\n"},
        {[](TacHTTP& c) { c.OutputFileName = "/tmp/o"; }, "  OutputFileName = \"/tmp/o\"\n"},
        {[](TacHTTP& c) { c.OutputFileAttributes().SetComplete({}); },
         "  OutputFileAttributes.Complete = []\n"},
        {[](TacHTTP& c) { c.OutputFileAttributes().SetIncomplete({atrHidden}); },
         "  OutputFileAttributes.Incomplete = [atrHidden]\n"},
        {[](TacHTTP& c) { c.POSTData = "a=1"; }, "  POSTData = \"a=1\"\n"},
        {[](TacHTTP& c) { c.Range().EndRange = 4294967295u; }, "  Range.EndRange = 4294967295\n"},
        {[](TacHTTP& c) { c.Referer = "r"; }, "  Referer = \"r\"\n"},
        {[](TacHTTP& c) { c.RequestMethod = rmPOST; }, "  RequestMethod = rmPOST\n"},
        {[](TacHTTP& c) { c.ShowGoOnlineMessage = true; }, "  ShowGoOnlineMessage = True\n"},
        {[](TacHTTP& c) { c.Timeouts().SendTimeout = 5; }, "  Timeouts.SendTimeout = 5\n"},
        {[](TacHTTP& c) { c.SetThreadPriority(tpLowest); }, "  ThreadPriority = tpLowest\n"},
        {[](TacHTTP& c) { c.TransferBufferSize = 255; }, "  TransferBufferSize = 255\n"},
        {[](TacHTTP& c) { c.SetWaitThread(true); }, "  WaitThread = True\n"},
        {[](TacHTTP& c) { c.SetWaitTimeout(1000); }, "  WaitTimeout = 1000\n"},
        {[](TacHTTP& c) { c.WorkOffline = true; }, "  WorkOffline = True\n"},
    };
    // SCOPED_TRACE carries the expected lines, so a failing case names itself.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines);
        TacHTTP http(nullptr);
        c.change(http);
        EXPECT_EQ(StoredLines(http), c.lines);
    }
}

// Writes a component with many non-default settings, reads the parsed text into a second
// component, and compares the two through their written form and a few fields directly.
TEST(HTTPStorage, RoundTripsNonDefaultSettings) {
    TacHTTP a(nullptr);
    a.SetName("acHTTP1");
    a.AcceptTypes = "*/*";
    a.AddHeaders().Add("X-One: 1");
    a.AddHeaders().Add("X-Two: \"2\"");
    a.Agent = "[-=Velmora Updater=-]";
    a.Proxy().AccessType = atUseProxy;
    a.Proxy().ProxyServer = "proxy.example";
    a.Proxy().ProxyPort = 3128;
    a.Proxy().ProxyBypass = "";
    a.Proxy().ProxyUsername = "pu";
    a.Proxy().ProxyPassword = "not stored";
    a.URL = "http://h/brivo/brivodk.zip";
    // Sets the cache options from a bit mask, so the round trip covers a set with several members.
    a.CacheOptions = TacCacheOptions::FromBits(0x3F);
    a.InternetOptions = {ioNoAutoRedirect, ioIgnoreCertificateInvalid};
    a.OutputFileName = "/tmp/out bin";
    a.OutputFileAttributes().SetComplete({atrReadOnly, atrOffline});
    a.OutputFileAttributes().SetIncomplete({atrArchive});
    // Non-ASCII bytes in POSTData must survive formatting and parsing unchanged.
    a.POSTData = "q=\x01\xff";
    a.Range().StartRange = 100;
    a.Timeouts().ConnectTimeout = 1;
    a.Timeouts().ReceiveTimeout = 2;
    a.RequestMethod = rmGET;
    a.SetThreadPriority(tpHigher);
    a.TransferBufferSize = 65536;
    a.SetWaitThread(true);
    a.SetWaitTimeout(250);
    a.Username = "user";
    a.Password = "not stored";

    TacHTTP b(nullptr);
    // The pointer is taken before reading, so the check below can prove that the reader fills the
    // existing proxy object rather than replacing it.
    TacHTTPProxy* const proxy = &b.Proxy();
    ReadHTTPSettings(b, ParseDescription(FormatDescription(WriteHTTPSettings(a))).at(0));

    EXPECT_EQ(b.Name(), "acHTTP1");
    EXPECT_EQ(&b.Proxy(), proxy);  // filled in place
    // The written text of the copy must match the original byte for byte, so every stored setting
    // survived the round trip.
    EXPECT_EQ(FormatDescription(WriteHTTPSettings(b)), FormatDescription(WriteHTTPSettings(a)));
    EXPECT_EQ(b.AddHeaders().Lines(), a.AddHeaders().Lines());
    EXPECT_EQ(b.Proxy().ProxyBypass, "");
    // The proxy password and the password are never written, so the copy keeps its empty defaults.
    EXPECT_EQ(b.Proxy().ProxyPassword, "");
    EXPECT_EQ(b.OutputFileAttributes().Complete(), (TacFileAttributes{atrReadOnly, atrOffline}));
    EXPECT_EQ(b.POSTData, a.POSTData);
    EXPECT_EQ(b.ThreadPriority(), tpHigher);
    // The user name comes back only through the LInfo record, since there is no plain Username
    // property.
    EXPECT_EQ(b.Username, "user");
    EXPECT_EQ(b.Password, "");
}

// Without atUseProxy the server and bypass are not written. The reader therefore leaves the fresh
// component's defaults: an empty server and the default bypass list.
TEST(HTTPStorage, ProxyBypassWithoutUseProxyReadsTheDefaultAgain) {
    TacHTTP a(nullptr);
    a.Proxy().AccessType = atDirect;
    a.Proxy().ProxyBypass = "*.example";
    a.Proxy().ProxyServer = "px";
    TacHTTP b(nullptr);
    // Reads the written block directly, without going through text.
    ReadHTTPSettings(b, WriteHTTPSettings(a));
    EXPECT_EQ(b.Proxy().AccessType, atDirect);
    EXPECT_EQ(b.Proxy().ProxyBypass, "127.0.0.1;");
    EXPECT_EQ(b.Proxy().ProxyServer, "");
}

// The reader accepts ProxyPassword, but writing the same component afterwards still produces no
// lines.
TEST(HTTPStorage, ProxyPasswordIsReadThoughNeverWritten) {
    TacHTTP c(nullptr);
    ReadText(c, "  Proxy.ProxyPassword = \"pw\"\n");
    EXPECT_EQ(c.Proxy().ProxyPassword, "pw");
    EXPECT_EQ(StoredLines(c), "");
}

// The record as written for a user name, with its scrambling constant worked out from it.
std::string LInfoOf(const String& user) {
    TacHTTP c(nullptr);
    c.Username = user;
    c.Password = "never stored";
    const auto block = WriteHTTPSettings(c);
    // Find returns null when the block has no such property.
    const auto* p = block.Find("LInfo");
    return p ? p->Value.Text : std::string();
}

// Rebuilds a record in the written layout. N is 1 plus both lengths, truncated to 8 bits, and
// every later byte is XORed with N ^ constant. The first of those bytes is the user-name length,
// followed by the user and password bytes. For "ab" and "" the result has 4 bytes and N = 3.
std::string Scrambled(const std::string& user, const std::string& password, uint8_t constant) {
    const auto n = static_cast<uint8_t>(1 + user.size() + password.size());
    const auto mask = static_cast<uint8_t>(n ^ constant);
    std::string record(1, static_cast<char>(n));
    record += static_cast<char>(static_cast<uint8_t>(user.size()) ^ mask);
    for (const char ch : user + password)
        record += static_cast<char>(static_cast<uint8_t>(ch) ^ mask);
    return record;
}

TEST(HTTPStorage, LInfoRecordHoldsTheUserNameOnly) {
    EXPECT_EQ(LInfoOf(""), "");  // no user name: no record, whatever the password

    const std::string record = LInfoOf("ab");
    ASSERT_EQ(record.size(), 4u);
    EXPECT_EQ(record[0], 3);  // N = 1 + 2 + 0: the password is not in it
    // Every byte after N carries the same mask: the length byte and 'a' differ as 2 and 'a' do.
    EXPECT_EQ(static_cast<uint8_t>(record[1] ^ record[2]), 2 ^ 'a');
    // Since every byte after N uses the same mask, XORing two record bytes cancels the mask and
    // leaves 'a' ^ 'b'.
    EXPECT_EQ(static_cast<uint8_t>(record[2] ^ record[3]), 'a' ^ 'b');

    // record[1] is 2 ^ mask and mask is 3 ^ constant, so XORing record[1] with 2 and with 3 leaves
    // the constant.
    const auto constant = static_cast<uint8_t>(record[1] ^ 2 ^ 3);
    EXPECT_EQ(Scrambled("ab", "", constant), record);

    // A stored record that carries a password sets both.
    TacHTTP c(nullptr);
    // A hand-built block carries a record with a password. The reader uses the length byte to
    // split the bytes after it into the user name and the password.
    rtl::TObjectDescription block("acHTTP1", "TacHTTP");
    block.Add("LInfo", rtl::TPropertyValue::Bytes(Scrambled("ab", "pw!", constant)));
    ReadHTTPSettings(c, block);
    EXPECT_EQ(c.Username, "ab");
    EXPECT_EQ(c.Password, "pw!");
}

// 254 bytes is the longest user name that fits: N = 1 + 254 = 255 is the largest value a byte
// holds, and the record is N, the length byte and 254 name bytes, which is 256 in all.
TEST(HTTPStorage, LInfoUserNameLimit) {
    const std::string longest(254, 'u');
    const std::string record = LInfoOf(longest);
    ASSERT_EQ(record.size(), 256u);
    EXPECT_EQ(static_cast<uint8_t>(record[0]), 255);
    TacHTTP back(nullptr);
    rtl::TObjectDescription block("x", "TacHTTP");
    block.Add("LInfo", rtl::TPropertyValue::Bytes(record));
    ReadHTTPSettings(back, block);
    EXPECT_EQ(back.Username, longest);

    TacHTTP c(nullptr);
    c.SetName("acHTTP1");
    // A 255-byte name would need N = 256, which does not fit in a byte, so writing must fail.
    c.Username = std::string(255, 'u');
    try {
        WriteHTTPSettings(c);
        ADD_FAILURE() << "a user name of 255 bytes was written";
    } catch (const EDescriptionError& e) {
        // The error names the property, and its message names it as object.property.
        EXPECT_EQ(e.Property(), "LInfo");
        EXPECT_NE(e.Message().find("acHTTP1.LInfo"), std::string::npos) << e.Message();
    }
}

// Each case puts one bad line between valid lines. The whole read must fail and leave the
// component exactly as it was.
TEST(HTTPStorage, MalformedDescriptionsChangeNothing) {
    const std::string good = LInfoOf("ab");
    // Writes each byte as two uppercase hex digits, which is the form of a {..} bytes value.
    const auto hex = [](const std::string& bytes) {
        std::string out;
        for (const char ch : bytes) out += rtl::Format("%02X", static_cast<uint8_t>(ch));
        return out;
    };
    struct Case {
        std::string line;
        const char* property;
    };
    // Each case pairs a bad line with the property the error must name. In the 01 case, good[1] ^
    // 3 ^ 2 gives the constant and ^ 1 turns it into the mask for N = 1. The final ^ 5 makes the
    // length byte decode to 5, which cannot fit in a one-byte record.
    const Case cases[] = {
        {"LInfo = {" + hex(good.substr(0, 3)) + "}", "LInfo"},  // truncated
        {"LInfo = {" + hex(good + "x") + "}", "LInfo"},         // bytes left over
        {"LInfo = {}", "LInfo"},
        {"LInfo = {00}", "LInfo"},
        {"LInfo = {01" + hex(std::string(1, static_cast<char>(good[1] ^ 3 ^ 2 ^ 1 ^ 5))) + "}",
         "LInfo"},  // user length 5 in a record of one byte
        {"LInfo = \"ab\"", "LInfo"},
        {"Username = \"u\"", "Username"},
        {"Password = \"p\"", "Password"},
        {"OnDone = acHTTP1Done", "OnDone"},
        {"TransferBufferSize = 254", "TransferBufferSize"},
        {"TransferBufferSize = 2147483648", "TransferBufferSize"},
        {"Range.StartRange = -1", "Range.StartRange"},
        {"Timeouts.SendTimeout = 4294967296", "Timeouts.SendTimeout"},
        {"RequestMethod = rmPUT", "RequestMethod"},
        {"CacheOptions = [coAlwaysReload, ioNoCookies]", "CacheOptions"},
        {"OutputFileAttributes.Complete = atrArchive", "OutputFileAttributes.Complete"},
        {"Proxy.AccessType = \"atDirect\"", "Proxy.AccessType"},
        {"Proxy.Missing = 1", "Proxy.Missing"},
        {"WorkOffline = 1", "WorkOffline"},
        {"AddHeaders = \"X: 1\"", "AddHeaders"},
    };
    // The stored lines of a fresh component, which every failed read must leave unchanged.
    const std::string pristine = StoredLines(TacHTTP(nullptr));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        TacHTTP http(nullptr);
        http.SetName("before");
        // The bad line is the fourth line of the block, after the object line, URL and ProxyPort.
        // The URL and port lines, and WorkOffline after the bad line, would each change the output
        // if they were applied before the failure.
        const std::string text = "  URL = \"http://changed/\"\n  Proxy.ProxyPort = 1\n  " + c.line +
                                 "\n  WorkOffline = True\n";
        try {
            ReadText(http, text);
            ADD_FAILURE() << "no error";
        } catch (const EDescriptionError& e) {
            EXPECT_EQ(e.Property(), c.property);
            EXPECT_EQ(e.Line(), 4);
            EXPECT_NE(e.Message().find(std::string("acHTTP1.") + c.property), std::string::npos)
                << e.Message();
        }
        EXPECT_EQ(StoredLines(http), pristine);
        // The name and user name stay untouched even though the block names the object acHTTP1.
        EXPECT_EQ(http.Name(), "before");
        EXPECT_EQ(http.Username, "");
    }

    TacHTTP http(nullptr);
    // A block of class TKAZip is rejected before any of its properties reach the component.
    EXPECT_THROW(ReadText(http, "  URL = \"x\"\n", "TKAZip"), EDescriptionError);
    EXPECT_EQ(http.URL, "");
}

}  // namespace
