// Helpers of the archive tests.
#include "ZipTestKit.h"

#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>

#include "TempDir.h"

namespace ziptest {

// Passes Command to the shell through std::system and returns the child's exit code; a child that
// did not exit normally, for example one ended by a signal, yields -1, so a caller comparing with
// 0 treats both as failure.
int Run(const std::string& Command) {
    const int status = std::system(Command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string Capture(const std::string& Command) {
    // The unique_ptr closes the pipe with pclose on every path, including when an exception
    // unwinds; the status pclose reports is not returned, so callers get only the text.
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(Command.c_str(), "r"), ::pclose);
    if (!pipe) throw std::runtime_error("cannot run " + Command);
    std::string out;
    char buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe.get())) > 0) out.append(buffer, n);
    return out;
}

// Wraps Text in single quotes for a POSIX shell and turns each embedded quote into '\'' (close,
// escaped quote, reopen), so it's becomes 'it'\''s' and the shell sees one word with no expansion.
std::string Quote(const std::string& Text) {
    std::string quoted = "'";
    for (const char c : Text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

static std::string SourceDir() {
    // The environment variable, when set, takes precedence over the path compiled in as
    // BRIVO_SOURCE_DIR, which lets a run point at another source tree without rebuilding.
    const char* dir = std::getenv("BRIVO_SOURCE_DIR");
    return dir != nullptr ? dir : BRIVO_SOURCE_DIR;
}

std::string PeersScript() {
    return SourceDir() + "/tests/zip/peers.py";
}

std::string Python() {
    // The distribution's interpreter starts fast; a python3 earlier in PATH may be a shim.
    return std::filesystem::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
}

const std::filesystem::path& PeerArchives() {
    // Both statics are initialised once per test program: the folder on the first call, then the
    // lambda that runs make_archives.sh into it. If the script fails, the throw leaves made
    // uninitialised, so the language retries the script on the next call while keeping the same
    // folder.
    static testsupport::TempDir folder("brivo-zip-peers");
    static const bool made = [] {
        const std::string command =
            Quote(SourceDir() + "/tests/zip/make_archives.sh") + " " + folder.path().string();
        if (Run(command) != 0) throw std::runtime_error("make_archives.sh failed");
        return true;
    }();
    (void)made;
    return folder.path();
}

std::string PeerArchive(const std::string& Name) {
    return (PeerArchives() / Name).string();
}

// Each line of peers.py's "list ... attributes" output holds eight tab-separated fields and then
// the name; field 0 is read but unused, fields 1, 3 and 4 are decimal, 2, 5 and 7 hexadecimal, and
// 6 is kept as text.
std::vector<PeerEntry> PeerListing(const std::string& Archive) {
    std::istringstream lines(
        Capture(Python() + " " + Quote(PeersScript()) + " list " + Quote(Archive) + " attributes"));
    std::vector<PeerEntry> entries;
    std::string line;
    while (std::getline(lines, line)) {
        // rfind from position 0 only tests the prefix; the first line starting with "entries "
        // ends the entry lines and anything after it is ignored.
        if (line.rfind("entries ", 0) == 0) break;
        std::vector<std::string> fields;
        size_t start = 0;
        for (int i = 0; i < 8; ++i) {
            const size_t tab = line.find('\t', start);
            fields.push_back(line.substr(start, tab - start));
            start = tab + 1;
        }
        PeerEntry e;
        e.Method = static_cast<unsigned>(std::stoul(fields[1]));
        e.Flags = static_cast<unsigned>(std::stoul(fields[2], nullptr, 16));
        e.CompressedSize = static_cast<uint32_t>(std::stoul(fields[3]));
        e.UncompressedSize = static_cast<uint32_t>(std::stoul(fields[4]));
        e.Crc32 = static_cast<uint32_t>(std::stoul(fields[5], nullptr, 16));
        e.Modified = fields[6];
        e.ExternalAttributes = static_cast<uint32_t>(std::stoul(fields[7], nullptr, 16));
        // The name is everything after the eighth tab, so a name that itself contains tabs is kept
        // whole.
        e.Name = line.substr(start);
        entries.push_back(e);
    }
    return entries;
}

std::vector<std::string> PeerContents(const std::string& Archive) {
    testsupport::TempDir out("brivo-zip-dump");
    if (Run(Python() + " " + Quote(PeersScript()) + " dump " + Quote(Archive) + " " +
            Quote(out.path().string())) != 0)
        throw std::runtime_error("dump failed for " + Archive);
    std::vector<std::string> contents;
    // Python writes entry i into a file named i; the loop reads 0, 1, 2 and so on until the first
    // missing number, so contents[i] is always the file named i.
    for (int i = 0; std::filesystem::exists(out.path() / std::to_string(i)); ++i)
        contents.push_back(testsupport::ReadFile(out / std::to_string(i)));
    return contents;
}

uint32_t Crc32Of(const std::string& Data) {
    // crc32_z started from 0 gives the CRC-32 that ZIP headers store; an empty string yields 0.
    return static_cast<uint32_t>(
        crc32_z(0, reinterpret_cast<const Bytef*>(Data.data()), Data.size()));
}

std::string RawDeflate(const std::string& Data) {
    z_stream s{};
    // Negative window bits make zlib write raw deflate with no zlib header or checksum, which is
    // what a ZIP entry of method 8 holds; level 6, memory level 8.
    deflateInit2(&s, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    // deflateBound plus a margin leaves room for the whole output, so the single deflate call with
    // Z_FINISH ends the stream; the string is then cut to total_out.
    std::string out(deflateBound(&s, Data.size()) + 16, '\0');
    s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(Data.data()));
    s.avail_in = static_cast<uInt>(Data.size());
    s.next_out = reinterpret_cast<Bytef*>(out.data());
    s.avail_out = static_cast<uInt>(out.size());
    deflate(&s, Z_FINISH);
    out.resize(s.total_out);
    deflateEnd(&s);
    return out;
}

FixtureEntry Stored(const std::string& Name, const std::string& Content) {
    FixtureEntry e;
    e.Name = Name;
    e.Data = Content;
    e.Crc32 = Crc32Of(Content);
    e.UncompressedSize = static_cast<uint32_t>(Content.size());
    // A name ending in '/' counts as a folder and gets external attributes 0x10 instead of the
    // default 0x20; Method stays 0 (stored), so Data is the content itself.
    if (!Name.empty() && Name.back() == '/') e.ExternalAttributes = 0x10;
    return e;
}

FixtureEntry Deflated(const std::string& Name, const std::string& Content, uint16_t Flags) {
    // Starts from Stored so that Crc32 and UncompressedSize describe the plain content, then
    // replaces Data with the raw deflate stream; bits 1 and 2 of Flags are where the catalogue
    // tests read the compression level.
    FixtureEntry e = Stored(Name, Content);
    e.Data = RawDeflate(Content);
    e.Method = 8;
    e.Flags = Flags;
    return e;
}

// Writes Value little-endian at At and At+1, so 0x1234 gives the bytes 0x34 then 0x12; Bytes must
// already be long enough, because operator[] neither grows nor checks it.
void PutUInt16(std::string& Bytes, size_t At, uint16_t Value) {
    Bytes[At] = static_cast<char>(Value & 0xFF);
    Bytes[At + 1] = static_cast<char>(Value >> 8);
}

// The low half goes first, so 0x04034B50 lands as the four bytes "PK\x03\x04".
void PutUInt32(std::string& Bytes, size_t At, uint32_t Value) {
    PutUInt16(Bytes, At, static_cast<uint16_t>(Value & 0xFFFF));
    PutUInt16(Bytes, At + 2, static_cast<uint16_t>(Value >> 16));
}

namespace {
// Grows the string by zero bytes and then overwrites them, reusing the little-endian writers.
void Append16(std::string& b, uint16_t v) {
    b.append(2, '\0');
    PutUInt16(b, b.size() - 2, v);
}
void Append32(std::string& b, uint32_t v) {
    b.append(4, '\0');
    PutUInt32(b, b.size() - 4, v);
}
}  // namespace

// Writes, for each entry, a 30-byte local header, then its name and Data. Next comes one 46-byte
// central record per entry, pointing back at LocalOffsets[i]. Last come the 22-byte end record and
// Comment, with no extra fields and no data descriptors. Example: Stored("a.txt", "alpha") alone
// gives a local part of 30+5+5 = 40 bytes, CentralOffset 40, EndOffset 40+46+5 = 91 and 113 bytes
// in all.
BuiltArchive BuildArchive(const std::vector<FixtureEntry>& Entries, const std::string& Comment) {
    BuiltArchive a;
    std::string& b = a.Bytes;
    for (const FixtureEntry& e : Entries) {
        a.LocalOffsets.push_back(static_cast<uint32_t>(b.size()));
        Append32(b, 0x04034B50);
        Append16(b, 20);
        Append16(b, e.Flags);
        Append16(b, e.Method);
        Append32(b, e.TimeDate);
        Append32(b, e.Crc32);
        // The compressed size is the length of Data, so a deflated entry records its stream's
        // length while UncompressedSize keeps the content's.
        Append32(b, static_cast<uint32_t>(e.Data.size()));
        Append32(b, e.UncompressedSize);
        Append16(b, static_cast<uint16_t>(e.Name.size()));
        Append16(b, 0);
        b += e.Name;
        b += e.Data;
    }
    // Tests cut the archive at this offset to remove the central directory and end record, or
    // patch records relative to it.
    a.CentralOffset = static_cast<uint32_t>(b.size());
    for (size_t i = 0; i < Entries.size(); ++i) {
        const FixtureEntry& e = Entries[i];
        Append32(b, 0x02014B50);
        Append16(b, 20);
        Append16(b, 20);
        Append16(b, e.Flags);
        Append16(b, e.Method);
        Append32(b, e.TimeDate);
        Append32(b, e.Crc32);
        Append32(b, static_cast<uint32_t>(e.Data.size()));
        Append32(b, e.UncompressedSize);
        Append16(b, static_cast<uint16_t>(e.Name.size()));
        Append16(b, 0);
        Append16(b, 0);
        Append16(b, 0);
        Append16(b, 0);
        Append32(b, e.ExternalAttributes);
        Append32(b, a.LocalOffsets[i]);
        b += e.Name;
    }
    a.EndOffset = static_cast<uint32_t>(b.size());
    Append32(b, 0x06054B50);
    Append16(b, 0);
    Append16(b, 0);
    // Counts and the name and comment lengths are cast to 16 bits, so 65535 is the largest entry
    // count this builder can hold; offsets are 32-bit.
    Append16(b, static_cast<uint16_t>(Entries.size()));
    Append16(b, static_cast<uint16_t>(Entries.size()));
    // The central directory's size is the distance between the two offsets recorded above.
    Append32(b, a.EndOffset - a.CentralOffset);
    Append32(b, a.CentralOffset);
    Append16(b, static_cast<uint16_t>(Comment.size()));
    b += Comment;
    return a;
}

// The stream is written, rewound to position 0 and then moved into Zip, which owns it from then
// on.
void OpenBytes(TKAZip& Zip, const std::string& Bytes) {
    auto stream = std::make_unique<rtl::TMemoryStream>();
    stream->WriteBuffer(Bytes.data(), static_cast<int64_t>(Bytes.size()));
    stream->SetPosition(0);
    Zip.AttachStream(std::move(stream));
}

// Copies Size() bytes from the start of the stream's buffer, whatever its current position.
std::string StreamBytes(rtl::TMemoryStream& Stream) {
    return std::string(reinterpret_cast<const char*>(Stream.Memory()),
                       static_cast<size_t>(Stream.Size()));
}

// A fresh stream per call means the result holds only this entry's bytes.
std::string ExtractToString(TKAZipEntriesEntry& Entry) {
    rtl::TMemoryStream out;
    Entry.ExtractInto(out);
    return StreamBytes(out);
}

}  // namespace ziptest
