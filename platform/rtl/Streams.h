// Byte streams: TStream (Read/Write/Seek/Position/Size/CopyFrom), THandleStream over a file
// descriptor it does not own, TFileStream that opens and owns its file, and TMemoryStream that
// keeps its bytes in memory.
//
// Read returns the number of bytes actually read (fewer at the end, without an error); Write
// writes at the position and advances it; setting Size cuts the stream off or lengthens it
// (with zero bytes); CopyFrom(Source, Count) raises EReadError ("Stream read error") when the
// source holds fewer than Count bytes, and a Count of 0 copies the whole source from its start.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "Persistent.h"

namespace rtl {

enum class TSeekOrigin { soBeginning, soCurrent, soEnd };

class TStream : public TObject {
  public:
    std::string ClassName() const override { return "TStream"; }

    virtual int64_t Read(void* buffer, int64_t count) = 0;
    virtual int64_t Write(const void* buffer, int64_t count) = 0;
    // Returns the new position, or -1 when the position cannot be set.
    virtual int64_t Seek(int64_t offset, TSeekOrigin origin) = 0;
    virtual int64_t Size();
    virtual void SetSize(int64_t newSize) = 0;

    int64_t Position() { return Seek(0, TSeekOrigin::soCurrent); }
    void SetPosition(int64_t position) { Seek(position, TSeekOrigin::soBeginning); }

    // Read or write exactly count bytes, or raise EReadError / EWriteError.
    void ReadBuffer(void* buffer, int64_t count);
    void WriteBuffer(const void* buffer, int64_t count);
    int64_t CopyFrom(TStream& Source, int64_t Count);
};

// A stream over an open file descriptor; the descriptor is not closed by this class.
class THandleStream : public TStream {
  public:
    explicit THandleStream(int handle) : FHandle(handle) {}
    std::string ClassName() const override { return "THandleStream"; }

    int Handle() const { return FHandle; }
    int64_t Read(void* buffer, int64_t count) override;
    int64_t Write(const void* buffer, int64_t count) override;
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    void SetSize(int64_t newSize) override;

  protected:
    void SetHandle(int handle) { FHandle = handle; }

  private:
    int FHandle;
};

// Open modes of TFileStream.
enum TFileMode : unsigned {
    fmOpenRead = 0x0000,
    fmOpenWrite = 0x0001,
    fmOpenReadWrite = 0x0002,
    fmCreate = 0xFF00,  // create, or empty an existing file; opened for reading and writing
};

// Opens FileName (raising EFCreateError 'Cannot create file "<expanded name>". <system text>'
// or EFOpenError 'Cannot open file "<expanded name>". <system text>') and closes it when freed.
class TFileStream : public THandleStream {
  public:
    TFileStream(const std::string& fileName, unsigned mode);
    ~TFileStream() override;
    std::string ClassName() const override { return "TFileStream"; }
    const std::string& FileName() const { return FFileName; }

  private:
    std::string FFileName;
};

// A stream held in memory. Large buffers (2 MiB and more) are mapped from the kernel with huge
// pages advised, since first-touch page faults dominate the cost of filling them.
class TMemoryStream : public TStream {
  public:
    TMemoryStream() = default;
    ~TMemoryStream() override;
    std::string ClassName() const override { return "TMemoryStream"; }

    int64_t Read(void* buffer, int64_t count) override;
    int64_t Write(const void* buffer, int64_t count) override;
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    int64_t Size() override { return FSize; }
    void SetSize(int64_t newSize) override;

    // Frees the memory; size and position become 0.
    void Clear();
    std::byte* Memory() { return FMemory; }
    const std::byte* Memory() const { return FMemory; }
    int64_t Capacity() const { return FCapacity; }
    // Makes room for at least capacity bytes without changing the size.
    void Reserve(int64_t capacity);

    void SaveToStream(TStream& stream) const;
    // Writes the whole content to FileName, replacing any file of that name.
    void SaveToFile(const std::string& fileName) const;
    void LoadFromFile(const std::string& fileName);

  private:
    void SetCapacity(int64_t newCapacity);

    // Bytes at and beyond FSize up to FCapacity are always zero, so lengthening the stream
    // needs no clearing.
    std::byte* FMemory = nullptr;
    int64_t FSize = 0;
    int64_t FPosition = 0;
    int64_t FCapacity = 0;
    bool FMapped = false;  // FMemory comes from mmap rather than malloc
};

}  // namespace rtl
