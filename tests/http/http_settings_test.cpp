// The settings of the download component: defaults, and the Assign rules of its four settings
// objects (nil resets, same class copies, anything else is refused with the conversion error).
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "acHTTP.h"
#include "rtl/Exceptions.h"
#include "rtl/StringList.h"

namespace {

TEST(HTTPSettingsTest, Defaults) {
    TacHTTP http(nullptr);
    EXPECT_EQ(http.AcceptTypes, "text/html, */*");
    EXPECT_FALSE(http.Agent.empty());
    EXPECT_EQ(http.TransferBufferSize, 4096);
    EXPECT_EQ(http.CacheOptions,
              (TacCacheOptions{coReloadIfNoExpireInformation, coReloadUpdatedObjects,
                               coCreateTempFilesIfCantCache}));
    EXPECT_EQ(http.InternetOptions, TacInternetOptions{ioKeepConnection});
    EXPECT_EQ(http.RequestMethod, rmAutoDetect);
    EXPECT_TRUE(http.URL.empty() && http.OutputFileName.empty() && http.POSTData.empty());
    EXPECT_FALSE(http.ShowGoOnlineMessage || http.WorkOffline);
    EXPECT_EQ(http.AddHeaders().Count(), 0);
    EXPECT_EQ(http.ThreadPriority(), tpNormal);
    EXPECT_FALSE(http.WaitThread());
    EXPECT_EQ(http.WaitTimeout(), 0);
    EXPECT_EQ(http.Proxy().AccessType, atPreconfig);
    EXPECT_EQ(http.Proxy().ProxyPort, 8080);
    EXPECT_EQ(http.Proxy().ProxyBypass, "127.0.0.1;");
    EXPECT_EQ(http.Range().StartRange + http.Range().EndRange, 0u);
    EXPECT_EQ(http.Timeouts().ConnectTimeout + http.Timeouts().ReceiveTimeout +
                  http.Timeouts().SendTimeout,
              0u);
    EXPECT_EQ(http.OutputFileAttributes().Complete(), TacFileAttributes{atrArchive});
    EXPECT_EQ(http.OutputFileAttributes().Incomplete(),
              (TacFileAttributes{atrArchive, atrTemporary}));
}

// One row per settings object: how to change every value, and how to check all of them.
struct AssignCase {
    const char* name;
    // Sets every value of the settings object away from its default.
    std::function<void(TacCustomHTTP&)> change;
    // Returns the object as TPersistent, so Assign is called through the base-class interface.
    std::function<rtl::TPersistent&(TacCustomHTTP&)> object;
    std::function<bool(TacCustomHTTP&)> isDefault;
    std::function<bool(TacCustomHTTP&)> isChanged;
};

const AssignCase kAssignCases[] = {
    {"proxy",
     [](TacCustomHTTP& h) {
         h.Proxy().AccessType = atUseProxy;
         h.Proxy().ProxyPort = 3128;
         h.Proxy().ProxyServer = "proxy";
         h.Proxy().ProxyBypass = "";
         h.Proxy().ProxyUsername = "u";
         h.Proxy().ProxyPassword = "p";
     },
     [](TacCustomHTTP& h) -> rtl::TPersistent& { return h.Proxy(); },
     [](TacCustomHTTP& h) {
         const auto& p = h.Proxy();
         return p.AccessType == atPreconfig && p.ProxyPort == 8080 && p.ProxyServer.empty() &&
                p.ProxyBypass == "127.0.0.1;" && p.ProxyUsername.empty() && p.ProxyPassword.empty();
     },
     [](TacCustomHTTP& h) {
         const auto& p = h.Proxy();
         return p.AccessType == atUseProxy && p.ProxyPort == 3128 && p.ProxyServer == "proxy" &&
                p.ProxyBypass.empty() && p.ProxyUsername == "u" && p.ProxyPassword == "p";
     }},
    {"range",
     [](TacCustomHTTP& h) {
         h.Range().StartRange = 100;
         h.Range().EndRange = 199;
     },
     [](TacCustomHTTP& h) -> rtl::TPersistent& { return h.Range(); },
     [](TacCustomHTTP& h) { return h.Range().StartRange == 0 && h.Range().EndRange == 0; },
     [](TacCustomHTTP& h) { return h.Range().StartRange == 100 && h.Range().EndRange == 199; }},
    {"timeouts",
     [](TacCustomHTTP& h) {
         h.Timeouts().ConnectTimeout = 1;
         h.Timeouts().ReceiveTimeout = 2;
         h.Timeouts().SendTimeout = 3;
     },
     [](TacCustomHTTP& h) -> rtl::TPersistent& { return h.Timeouts(); },
     [](TacCustomHTTP& h) {
         const auto& t = h.Timeouts();
         return t.ConnectTimeout == 0 && t.ReceiveTimeout == 0 && t.SendTimeout == 0;
     },
     [](TacCustomHTTP& h) {
         const auto& t = h.Timeouts();
         return t.ConnectTimeout == 1 && t.ReceiveTimeout == 2 && t.SendTimeout == 3;
     }},
    {"output file attributes",
     [](TacCustomHTTP& h) {
         h.OutputFileAttributes().SetComplete({atrReadOnly});
         // An empty Incomplete set differs from the default of archive plus temporary.
         h.OutputFileAttributes().SetIncomplete({});
     },
     [](TacCustomHTTP& h) -> rtl::TPersistent& { return h.OutputFileAttributes(); },
     [](TacCustomHTTP& h) {
         return h.OutputFileAttributes().Complete() == TacFileAttributes{atrArchive} &&
                h.OutputFileAttributes().Incomplete() ==
                    TacFileAttributes{atrArchive, atrTemporary};
     },
     [](TacCustomHTTP& h) {
         return h.OutputFileAttributes().Complete() == TacFileAttributes{atrReadOnly} &&
                h.OutputFileAttributes().Incomplete().Empty();
     }},
};

TEST(HTTPSettingsTest, AssignRulesOfTheSettingsObjects) {
    for (const AssignCase& c : kAssignCases) {
        SCOPED_TRACE(c.name);
        // Each row gets a fresh source and target, so an earlier row cannot leave values behind.
        TacHTTP source(nullptr), target(nullptr);
        c.change(source);
        // Assigning from the same kind of settings object of another component copies all of its
        // values.
        c.object(target).Assign(&c.object(source));
        EXPECT_TRUE(c.isChanged(target)) << "same class copies";
        c.object(target).Assign(nullptr);
        EXPECT_TRUE(c.isDefault(target)) << "nil resets";
        // The target is changed again, so a refused Assign shows up as values that stay changed
        // rather than falling back to the defaults.
        c.change(target);
        rtl::TStringList unrelated;
        try {
            c.object(target).Assign(&unrelated);
            ADD_FAILURE() << "an unrelated source was accepted";
        } catch (const rtl::EConvertError& e) {
            // The expected message is built from the target's own ClassName, so each row checks
            // its own class.
            EXPECT_EQ(std::string(e.what()),
                      "Cannot assign a TStringList to a " + c.object(target).ClassName());
        }
        EXPECT_TRUE(c.isChanged(target)) << "a refused Assign keeps the values";
    }
    // Different settings objects are unrelated classes too.
    TacHTTP http(nullptr);
    // Range and Timeouts are both TPersistent, yet Assign between them is still refused.
    EXPECT_THROW(http.Range().Assign(&http.Timeouts()), rtl::EConvertError);
}

// Counts the change hook.
class CountingAttributes : public TacOutputFileAttributes {
  public:
    using TacOutputFileAttributes::TacOutputFileAttributes;
    int changes = 0;

  protected:
    // Counts calls of the change hook instead of acting on them.
    void Changed() override { ++changes; }
};

TEST(HTTPSettingsTest, OutputFileAttributesCallChangedOnlyForANewValue) {
    CountingAttributes attributes(nullptr);
    attributes.SetComplete({atrArchive});  // the present value
    EXPECT_EQ(attributes.changes, 0);
    attributes.SetComplete({atrHidden});
    attributes.SetIncomplete({atrHidden});
    // Each setter got a value different from the present one, so each call counts once.
    EXPECT_EQ(attributes.changes, 2);
    CountingAttributes other(nullptr);
    attributes.Assign(&other);  // copies without the hook
    EXPECT_EQ(attributes.changes, 2);
    // Assign took the default values of the untouched other object, which puts Complete back to
    // archive.
    EXPECT_EQ(attributes.Complete(), TacFileAttributes{atrArchive});
}

TEST(HTTPSettingsTest, AddHeadersCopiesTheGivenLines) {
    TacHTTP http(nullptr);
    rtl::TStringList lines;
    lines.Add("X-One: 1");
    lines.Add("X-Two: 2");
    http.SetAddHeaders(lines);
    // Clearing the source list after the set shows that the component keeps its own copy of the
    // lines.
    lines.Clear();
    // Text ends every line with CRLF, the last line included.
    EXPECT_EQ(http.AddHeaders().Text(), "X-One: 1\r\nX-Two: 2\r\n");
}

TEST(HTTPSettingsTest, LInfoRecordKeepsTheUserNameButNeverThePassword) {
    TacHTTP http(nullptr);
    http.Password = "secret";
    // A password without a user name gives an empty record.
    EXPECT_EQ(http.WriteLInfo(), "");
    http.Username = "ab";
    const std::string record = http.WriteLInfo();
    // For the name "ab" the record is 4 bytes, and its first byte, 3, equals the number of bytes
    // that follow it.
    ASSERT_EQ(record.size(), 4u);
    EXPECT_EQ(record[0], 3);
    EXPECT_EQ(record.find("secret"), std::string::npos);
    TacHTTP loaded(nullptr);
    ASSERT_TRUE(loaded.ReadLInfo(record));
    EXPECT_EQ(loaded.Username, "ab");
    EXPECT_EQ(loaded.Password, "");
    // A record that still carries a password gives it back.
    const uint8_t n = 1 + 2 + 3;
    // The mask is rebuilt from the stored record: its second byte is XORed with 2 and 3, then with
    // n.
    const auto mask = static_cast<uint8_t>(record[1] ^ 2 ^ 3 ^ n);
    std::string withPassword(1, static_cast<char>(n));
    for (const char c : std::string("\x02"
                                    "abpwd"))
        withPassword += static_cast<char>(c ^ mask);
    ASSERT_TRUE(loaded.ReadLInfo(withPassword));
    EXPECT_EQ(loaded.Username, "ab");
    EXPECT_EQ(loaded.Password, "pwd");
    // The first byte claims 9 bytes but only 2 follow, so the record is rejected.
    EXPECT_FALSE(
        loaded.ReadLInfo(std::string("\x09"
                                     "ab",
                                     3)));
}

}  // namespace
