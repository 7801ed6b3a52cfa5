// TFolderWriter: writes extracted entries under a target folder without ever leaving it:
// folders are created and entered one component at a time relative to the folder above, and
// neither folders nor files are reached through symbolic links.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "EntryPath.h"

class TFolderWriter {
  public:
    // Opens (creating it when missing) the target folder; raises rtl::Exception on failure.
    explicit TFolderWriter(const std::string& Root);
    ~TFolderWriter();
    TFolderWriter(const TFolderWriter&) = delete;
    TFolderWriter& operator=(const TFolderWriter&) = delete;

    // Creates the folders of Path (and Path itself for a folder entry).
    void MakeFolders(const TEntryPath& Path);
    // Writing one file, replacing a file of that name: Begin, Write any number of times,
    // then End, or Discard to remove what was written.
    void Begin(const TEntryPath& Path);
    void Write(const void* Bytes, int64_t Count);
    void End();
    void Discard();

  private:
    // A descriptor of the folder holding Path's folders (kept open for the next entry).
    int OpenFolder(const std::vector<std::string>& Folders);

    int FRoot = -1;
    std::vector<std::string> FCachedFolders;
    int FCached = -1;  // descriptor of FCachedFolders, or -1
    int FFile = -1;    // the file being written, or -1
    int FFileFolder = -1;
    std::string FFileName;
};
