// Writing and reading the download component's settings in a window description.
#include "acHTTPStorage.h"

#include <cstdint>
#include <limits>

using rtl::TPropertyValue;

namespace {

// The longest user name WriteLInfo accepts; a longer one raises EDescriptionError naming LInfo
// instead of being written shortened.
constexpr size_t kLInfoMaxUserName = 254;

// Identifier lists indexed by enum value: Enum writes names.at(value) and DefineEnum gives back
// the index of the name it finds, so each list must keep the order of its enum.
const std::vector<std::string> kRequestMethods{"rmAutoDetect", "rmGET", "rmPOST"};
const std::vector<std::string> kAccessTypes{"atPreconfig", "atDirect", "atUseProxy"};
// Entry i names bit i of InternetOptions.ToBits(); the nine names are read back through a 16-bit
// FromBits.
const std::vector<std::string> kInternetOptions{"ioIgnoreCertificateInvalid",
                                                "ioIgnoreCertificateDateInvalid",
                                                "ioIgnoreUnknownCertificateAuthority",
                                                "ioIgnoreRedirectToHTTP",
                                                "ioIgnoreRedirectToHTTPS",
                                                "ioKeepConnection",
                                                "ioNoAuthentication",
                                                "ioNoAutoRedirect",
                                                "ioNoCookies"};
// Seven names, so every set read back fits the 8-bit FromBits of TacCacheOptions.
const std::vector<std::string> kCacheOptions{
    "coAlwaysReload", "coReloadIfNoExpireInformation", "coReloadUpdatedObjects", "coPragmaNoCache",
    "coNoCacheWrite", "coCreateTempFilesIfCantCache",  "coUseCacheIfNetFail"};
// Shared by both OutputFileAttributes sets; six names, read back through an 8-bit FromBits.
const std::vector<std::string> kFileAttributes{"atrArchive", "atrHidden",    "atrReadOnly",
                                               "atrSystem",  "atrTemporary", "atrOffline"};
const std::vector<std::string> kThreadPriorities{
    "tpIdle", "tpLowest", "tpLower", "tpNormal", "tpHigher", "tpHighest", "tpTimeCritical"};

// Bounds handed to DefineInteger; a stored value outside its bounds rejects the whole block.
constexpr long long kIntegerMin = std::numeric_limits<int32_t>::min();
constexpr long long kIntegerMax = std::numeric_limits<int32_t>::max();
// Upper bound of the unsigned 32-bit settings, so the cast in cardinal never loses bits.
constexpr long long kCardinalMax = std::numeric_limits<uint32_t>::max();
// A stored TransferBufferSize below 255 is rejected on reading.
constexpr long long kBufferSizeMin = 255;

// Defaults the attribute sets are compared with on writing; a set equal to its default is left out
// of the block.
const TacFileAttributes kDefaultComplete{atrArchive};
const TacFileAttributes kDefaultIncomplete{atrArchive, atrTemporary};

// Turns a bit mask into the set value holding the names of its set bits.
TPropertyValue SetValue(uint64_t bits, const std::vector<std::string>& names) {
    return TPropertyValue::SetOf(rtl::SetMemberNames(bits, names));
}

// Collects the properties of one block, skipping values equal to their default.
class BlockWriter {
  public:
    // Only a reference is kept, so the block must outlive the writer.
    explicit BlockWriter(rtl::TObjectDescription& block) : FBlock(block) {}

    // Strings default to empty, so an empty value is not written.
    void String(const char* name, const String& value, const String& byDefault = {}) {
        if (value != byDefault) FBlock.Add(name, TPropertyValue::Str(value));
    }
    // Integers default to 0 unless the caller passes another default.
    void Integer(const char* name, long long value, long long byDefault = 0) {
        if (value != byDefault) FBlock.Add(name, TPropertyValue::Int(value));
    }
    // Only true is written, so false is the default of each Boolean stored this way.
    void Boolean(const char* name, bool value) {
        if (value) FBlock.Add(name, TPropertyValue::Bool(value));
    }
    // names.at raises std::out_of_range for a value past the end of the list.
    void Enum(const char* name, int value, int byDefault, const std::vector<std::string>& names) {
        if (value != byDefault) FBlock.Add(name, TPropertyValue::Ident(names.at(value)));
    }
    void Set(const char* name, uint64_t bits, uint64_t byDefault,
             const std::vector<std::string>& names) {
        if (bits != byDefault) FBlock.Add(name, SetValue(bits, names));
    }
    // An empty list is not written.
    void Strings(const char* name, const rtl::TStrings& lines) {
        if (lines.Count() > 0) FBlock.Add(name, TPropertyValue::Lines(lines.Lines()));
    }
    // Written always; the caller decides whether the record belongs in the block.
    void Binary(const char* name, const std::string& bytes) {
        FBlock.Add(name, TPropertyValue::Bytes(bytes));
    }

  private:
    rtl::TObjectDescription& FBlock;
};

// With an empty user name no record is written, so a password without a user name is not stored.
void WriteLInfo(const TacHTTP& c, BlockWriter& out) {
    if (c.Username.empty()) return;
    // Checked before the record is built, so an oversize name raises rather than producing a
    // record.
    if (c.Username.size() > kLInfoMaxUserName) {
        throw rtl::EDescriptionError(
            rtl::Format("Cannot store %s.LInfo: the user name is %zu bytes long, at most %zu fit",
                        c.Name().c_str(), c.Username.size(), kLInfoMaxUserName),
            "LInfo", 0);
    }
    out.Binary("LInfo", c.WriteLInfo());
}

// Checks a stored LInfo record and returns what applies its user name and password.
rtl::TPropertyReader::Apply PrepareLInfo(TacHTTP& c, const std::string& record) {
    // The record is length-prefixed: its size must be the first byte plus one, e.g. a first byte
    // of 3 needs exactly 4 bytes; the cast keeps bytes of 128 and above from reading as negative.
    if (record.empty() || record.size() != 1u + static_cast<uint8_t>(record[0]))
        throw rtl::Exception("the LInfo record is truncated or has bytes left over");
    // Decoded into a scratch component, so a malformed record leaves c untouched.
    TacLoginComponent decoded(nullptr);
    if (!decoded.ReadLInfo(record)) throw rtl::Exception("the LInfo record is malformed");
    // Nothing changes here: the returned step copies the decoded name and password and sets them
    // only when the reader applies it, after every property has been checked.
    return [&c, user = decoded.Username, password = decoded.Password] {
        c.Username = user;
        c.Password = password;
    };
}

}  // namespace

rtl::TObjectDescription WriteHTTPSettings(const TacHTTP& Component) {
    const TacHTTP& c = Component;
    // The block takes the component's name and the class name ReadHTTPSettings checks.
    rtl::TObjectDescription block(c.Name(), "TacHTTP");
    BlockWriter out(block);
    out.Integer("Tag", c.Tag());
    out.String("AcceptTypes", c.AcceptTypes, kDefaultAcceptTypes);
    out.Strings("AddHeaders", c.AddHeaders());
    out.String("Agent", c.Agent, kDefaultAgent);

    const TacHTTPProxy& proxy = c.Proxy();
    const bool useProxy = proxy.AccessType == atUseProxy;
    // The port is stored whatever the access type; server and bypass only with atUseProxy.
    out.Enum("Proxy.AccessType", proxy.AccessType, atPreconfig, kAccessTypes);
    out.Integer("Proxy.ProxyPort", proxy.ProxyPort, kDefaultProxyPort);
    if (useProxy) {
        out.String("Proxy.ProxyServer", proxy.ProxyServer);
        out.String("Proxy.ProxyBypass", proxy.ProxyBypass, kDefaultProxyBypass);
    }
    // The proxy user name is stored, its password never.
    out.String("Proxy.ProxyUsername", proxy.ProxyUsername);

    out.String("URL", c.URL);
    // Each set is written as names only when its bits differ from the component's default.
    out.Set("CacheOptions", c.CacheOptions.ToBits(), kDefaultCacheOptions, kCacheOptions);
    out.Set("InternetOptions", c.InternetOptions.ToBits(), kDefaultInternetOptions,
            kInternetOptions);
    out.String("OutputFileName", c.OutputFileName);
    const TacOutputFileAttributes& attributes = c.OutputFileAttributes();
    out.Set("OutputFileAttributes.Complete", attributes.Complete().ToBits(),
            kDefaultComplete.ToBits(), kFileAttributes);
    out.Set("OutputFileAttributes.Incomplete", attributes.Incomplete().ToBits(),
            kDefaultIncomplete.ToBits(), kFileAttributes);
    out.String("POSTData", c.POSTData);
    // Range and timeout fields default to 0 here, so only non-zero values are written.
    out.Integer("Range.StartRange", c.Range().StartRange);
    out.Integer("Range.EndRange", c.Range().EndRange);
    out.String("Referer", c.Referer);
    out.Enum("RequestMethod", c.RequestMethod, rmAutoDetect, kRequestMethods);
    out.Boolean("ShowGoOnlineMessage", c.ShowGoOnlineMessage);
    out.Integer("Timeouts.ConnectTimeout", c.Timeouts().ConnectTimeout);
    out.Integer("Timeouts.ReceiveTimeout", c.Timeouts().ReceiveTimeout);
    out.Integer("Timeouts.SendTimeout", c.Timeouts().SendTimeout);
    // tpNormal is the default priority and is then left out.
    out.Enum("ThreadPriority", c.ThreadPriority(), tpNormal, kThreadPriorities);
    out.Integer("TransferBufferSize", c.TransferBufferSize, kDefaultTransferBufferSize);
    out.Boolean("WaitThread", c.WaitThread());
    out.Integer("WaitTimeout", c.WaitTimeout());
    out.Boolean("WorkOffline", c.WorkOffline);
    // The credentials record comes last and only with a user name.
    WriteLInfo(c, out);
    return block;
}

void ReadHTTPSettings(TacHTTP& Component, const rtl::TObjectDescription& Block) {
    TacHTTP& c = Component;
    // Every property is defined with a setter before anything is read; r.Read then checks the
    // block and applies the setters.
    rtl::TPropertyReader r;
    // The setter keeps a reference to the field, which must stay alive until r.Read returns.
    const auto text = [&r](const char* name, String& field) {
        r.DefineString(name, [&field](const std::string& v) { field = v; });
    };
    // The bounds 0 to the unsigned 32-bit maximum make the cast to uint32_t exact.
    const auto cardinal = [&r](const char* name, uint32_t& field) {
        r.DefineInteger(name, 0, kCardinalMax,
                        [&field](long long v) { field = static_cast<uint32_t>(v); });
    };
    const auto boolean = [&r](const char* name, bool& field) {
        r.DefineBoolean(name, [&field](bool v) { field = v; });
    };

    // Tag accepts the full range of intptr_t, wider than the other integers.
    r.DefineInteger("Tag", std::numeric_limits<intptr_t>::min(),
                    std::numeric_limits<intptr_t>::max(),
                    [&c](long long v) { c.SetTag(static_cast<intptr_t>(v)); });
    // About is accepted when present although WriteHTTPSettings never writes it.
    text("About", c.About);
    text("AcceptTypes", c.AcceptTypes);
    // The lines are collected into a list and handed over as a whole through SetAddHeaders.
    r.DefineStrings("AddHeaders", [&c](const std::vector<std::string>& lines) {
        rtl::TStringList list;
        for (const std::string& line : lines) list.Add(line);
        c.SetAddHeaders(list);
    });
    text("Agent", c.Agent);

    // A reference into the component, so the proxy settings are filled in place.
    TacHTTPProxy& proxy = c.Proxy();
    r.DefineEnum("Proxy.AccessType", kAccessTypes,
                 [&proxy](int v) { proxy.AccessType = static_cast<TacHTTPAccessType>(v); });
    r.DefineInteger("Proxy.ProxyPort", kIntegerMin, kIntegerMax,
                    [&proxy](long long v) { proxy.ProxyPort = static_cast<int>(v); });
    text("Proxy.ProxyServer", proxy.ProxyServer);
    text("Proxy.ProxyBypass", proxy.ProxyBypass);
    text("Proxy.ProxyUsername", proxy.ProxyUsername);
    // A stored ProxyPassword is still read, though never written.
    text("Proxy.ProxyPassword", proxy.ProxyPassword);

    text("URL", c.URL);
    r.DefineSet("CacheOptions", kCacheOptions, [&c](uint64_t bits) {
        // Truncation to 8 bits keeps all seven named bits.
        c.CacheOptions = TacCacheOptions::FromBits(static_cast<uint8_t>(bits));
    });
    r.DefineSet("InternetOptions", kInternetOptions, [&c](uint64_t bits) {
        c.InternetOptions = TacInternetOptions::FromBits(static_cast<uint16_t>(bits));
    });
    text("OutputFileName", c.OutputFileName);
    // The attribute object is updated in place through its setters.
    TacOutputFileAttributes& attributes = c.OutputFileAttributes();
    r.DefineSet("OutputFileAttributes.Complete", kFileAttributes, [&attributes](uint64_t bits) {
        attributes.SetComplete(TacFileAttributes::FromBits(static_cast<uint8_t>(bits)));
    });
    r.DefineSet("OutputFileAttributes.Incomplete", kFileAttributes, [&attributes](uint64_t bits) {
        attributes.SetIncomplete(TacFileAttributes::FromBits(static_cast<uint8_t>(bits)));
    });
    text("POSTData", c.POSTData);
    cardinal("Range.StartRange", c.Range().StartRange);
    cardinal("Range.EndRange", c.Range().EndRange);
    text("Referer", c.Referer);
    r.DefineEnum("RequestMethod", kRequestMethods,
                 [&c](int v) { c.RequestMethod = static_cast<TacHTTPRequestMethod>(v); });
    boolean("ShowGoOnlineMessage", c.ShowGoOnlineMessage);
    cardinal("Timeouts.ConnectTimeout", c.Timeouts().ConnectTimeout);
    cardinal("Timeouts.ReceiveTimeout", c.Timeouts().ReceiveTimeout);
    cardinal("Timeouts.SendTimeout", c.Timeouts().SendTimeout);
    r.DefineEnum("ThreadPriority", kThreadPriorities,
                 [&c](int v) { c.SetThreadPriority(static_cast<TThreadPriority>(v)); });
    // The cast holds because the range is checked first: 255 up to the 32-bit signed maximum.
    r.DefineInteger("TransferBufferSize", kBufferSizeMin, kIntegerMax,
                    [&c](long long v) { c.TransferBufferSize = static_cast<TacBufferSize>(v); });
    r.DefineBoolean("WaitThread", [&c](bool v) { c.SetWaitThread(v); });
    r.DefineInteger("WaitTimeout", kIntegerMin, kIntegerMax,
                    [&c](long long v) { c.SetWaitTimeout(static_cast<int>(v)); });
    boolean("WorkOffline", c.WorkOffline);
    // The LInfo setter returns PrepareLInfo's deferred step; an exception from the check rejects
    // the block.
    r.DefineBinary("LInfo", [&c](const std::string& record) { return PrepareLInfo(c, record); });

    // Raises on a class other than TacHTTP or any bad property, before the name below is set.
    r.Read(Block, "TacHTTP");
    // Renamed only after a successful read.
    c.SetName(Block.Name);
}
