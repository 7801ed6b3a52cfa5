// kazip: lists the entries of a ZIP archive, writes one entry's bytes to standard output, or
// extracts every entry under a folder, all through the archive reader component.
//   kazip list ARCHIVE
//   kazip cat ARCHIVE INDEX
//   kazip extract ARCHIVE DIR
// Any failure prints one line on standard error and ends with exit status 1.
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <string>

#include "EntryPath.h"
#include "Extractor.h"
#include "KAZip.h"
#include "rtl/DateTime.h"
#include "rtl/Exceptions.h"
#include "rtl/Streams.h"

namespace {

int Usage() {
    std::fputs("usage: kazip list ARCHIVE | kazip cat ARCHIVE INDEX | kazip extract ARCHIVE DIR\n",
               stderr);
    return 2;
}

void OpenOrRaise(TKAZip& Zip, const std::string& Archive) {
    Zip.OpenArchive(Archive);
    if (!Zip.IsZipFile()) throw rtl::Exception("\"" + Archive + "\" is not a ZIP archive");
}

std::string FormatModified(TDateTime Value) {
    if (Value == 0) return "-";
    const rtl::DateParts d = rtl::DecodeDateTime(Value);
    return rtl::Format("%04d-%02d-%02d %02d:%02d:%02d", d.year, d.month, d.day, d.hour, d.minute,
                       d.second);
}

void List(TKAZip& Zip) {
    std::string out;
    const TKAZipEntries& entries = Zip.Catalogue();
    for (int i = 0; i < entries.Count(); ++i) {
        const TKAZipEntriesEntry& entry = entries.EntryAt(i);
        const TCentralDirectoryFile& h = entry.CentralHeader();
        out += rtl::Format("%d\t%u\t%04x\t%u\t%u\t%08x\t", i, unsigned{h.CompressionMethod},
                           unsigned{h.GeneralPurposeBitFlag}, unsigned{h.CompressedSize},
                           unsigned{h.UncompressedSize}, unsigned{h.Crc32});
        out += FormatModified(entry.Modified());
        out += '\t';
        out += entry.StoredName();
        out += '\n';
        if (out.size() > (1 << 16)) {
            std::fwrite(out.data(), 1, out.size(), stdout);
            out.clear();
        }
    }
    out += rtl::Format("entries %d\n", entries.Count());
    std::fwrite(out.data(), 1, out.size(), stdout);
}

void Cat(TKAZip& Zip, const std::string& IndexText) {
    int index = -1;
    if (!rtl::TryStrToInt(IndexText, index) || index < 0 || index >= Zip.Catalogue().Count())
        throw rtl::Exception("no entry " + IndexText);
    rtl::THandleStream out(STDOUT_FILENO);
    Zip.Catalogue().EntryAt(index).ExtractInto(out);
}

// Extracts every entry. The output of a large entry is written to its file while it is being
// decompressed (from the progress event, while the bytes are still in the processor's cache);
// when the entry then fails its checks, the file is removed again.
void Extract(TKAZip& Zip, const std::string& Folder) {
    TFolderWriter writer(Folder);
    rtl::TMemoryStream data;  // reused, so its pages are touched once
    int64_t written = 0;
    constexpr int64_t kWriteStep = int64_t{256} * 1024;
    Zip.OnDecompressFile = [&](rtl::TObject*, int, int) {
        if (data.Size() - written < kWriteStep) return;
        writer.Write(data.Memory() + written, data.Size() - written);
        written = data.Size();
    };
    TKAZipEntries& entries = Zip.Catalogue();
    for (int i = 0; i < entries.Count(); ++i) {
        TKAZipEntriesEntry& entry = entries.EntryAt(i);
        const auto path = SplitEntryName(entry.StoredName());
        if (!path) throw rtl::Exception("Refused entry name \"" + entry.StoredName() + "\"");
        if (path->Leaf.empty()) {
            writer.MakeFolders(*path);
            continue;
        }
        data.SetSize(0);
        written = 0;
        writer.Begin(*path);
        try {
            entry.ExtractInto(data);
        } catch (...) {
            writer.Discard();
            throw;
        }
        writer.Write(data.Memory() + written, data.Size() - written);
        writer.End();
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return Usage();
    const std::string command = argv[1];
    const std::string archive = argv[2];
    try {
        TKAZip zip(nullptr);
        if (command == "list" && argc == 3) {
            OpenOrRaise(zip, archive);
            List(zip);
        } else if (command == "cat" && argc == 4) {
            OpenOrRaise(zip, archive);
            Cat(zip, argv[3]);
        } else if (command == "extract" && argc == 4) {
            OpenOrRaise(zip, archive);
            Extract(zip, argv[3]);
        } else {
            return Usage();
        }
    } catch (const std::exception& error) {
        std::fflush(stdout);
        std::fprintf(stderr, "kazip: %s\n", error.what());
        return 1;
    }
    return std::fflush(stdout) == 0 ? 0 : 1;
}
