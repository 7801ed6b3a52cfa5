// Helpers of the archive tests: the real-tool archives (written once per test program), the
// Python reference listing, hand-made archive bytes for structures no tool writes, and small
// shortcuts for opening bytes and extracting entries.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "KAZip.h"

namespace ziptest {

// Runs a shell command; returns its exit status.
int Run(const std::string& Command);
// Runs a shell command and returns its standard output.
std::string Capture(const std::string& Command);
std::string Quote(const std::string& Text);
std::string PeersScript();  // tests/zip/peers.py
std::string Python();       // the Python interpreter that runs it

// Folder holding the archives that tests/zip/make_archives.sh writes with real tools; made
// once per test program.
const std::filesystem::path& PeerArchives();
std::string PeerArchive(const std::string& Name);

// One line of the Python listing of an archive.
struct PeerEntry {
    unsigned Method = 0, Flags = 0;
    uint32_t CompressedSize = 0, UncompressedSize = 0, Crc32 = 0, ExternalAttributes = 0;
    std::string Modified, Name;
};
std::vector<PeerEntry> PeerListing(const std::string& Archive);
// Each entry's bytes as Python's zipfile reads them, by index.
std::vector<std::string> PeerContents(const std::string& Archive);

uint32_t Crc32Of(const std::string& Data);
std::string RawDeflate(const std::string& Data);

// An entry of a hand-made archive. Data is what the archive holds after the local header.
struct FixtureEntry {
    std::string Name;
    std::string Data;
    uint16_t Method = 0;
    uint16_t Flags = 0;
    uint32_t Crc32 = 0;
    uint32_t UncompressedSize = 0;
    uint32_t TimeDate = 0x5A8F6000;  // 2025-04-15 12:00:00
    uint32_t ExternalAttributes = 0x20;
};
FixtureEntry Stored(const std::string& Name, const std::string& Content);
FixtureEntry Deflated(const std::string& Name, const std::string& Content, uint16_t Flags = 0);

struct BuiltArchive {
    std::string Bytes;
    std::vector<uint32_t> LocalOffsets;
    uint32_t CentralOffset = 0;
    uint32_t EndOffset = 0;
};
// Local headers with data, the central directory, the end record and Comment.
BuiltArchive BuildArchive(const std::vector<FixtureEntry>& Entries,
                          const std::string& Comment = "");
void PutUInt16(std::string& Bytes, size_t At, uint16_t Value);
void PutUInt32(std::string& Bytes, size_t At, uint32_t Value);

// Attaches a memory stream holding Bytes.
void OpenBytes(TKAZip& Zip, const std::string& Bytes);
// Extracts the entry into a fresh memory stream and returns its bytes.
std::string ExtractToString(TKAZipEntriesEntry& Entry);
std::string StreamBytes(rtl::TMemoryStream& Stream);

}  // namespace ziptest
