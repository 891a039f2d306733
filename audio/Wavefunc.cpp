/*
 * Writes and reads RIFF WAVE files through the Riff member. Create writes under a temporary name:
 * the RIFF/WAVE header, a "fmt " chunk, a "fact" chunk for formats other than PCM, and an open
 * data chunk. Write appends audio within the RIFF size limit and counts samples. CloseUncommitted
 * ends the data chunk, adds the optional add-info chunk, fixes the sizes and the fact count, then
 * syncs and publishes, leaving the file under its temporary name; Close also commits it to
 * FileName. Open parses an existing file, and Read returns only the data chunk's bytes.
 */
#include "audio/Wavefunc.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <unistd.h>

#include "audio/WaveAddInfo.h"
#include "platform/ByteOrder.h"

namespace {

constexpr std::uint32_t WaveForm = MakeFourCc('W', 'A', 'V', 'E');
constexpr std::uint32_t FmtId = MakeFourCc('f', 'm', 't', ' ');
constexpr std::uint32_t FactId = MakeFourCc('f', 'a', 'c', 't');
constexpr std::uint32_t DataId = MakeFourCc('d', 'a', 't', 'a');
// RIFF size field + 8: the largest file a RIFF chunk can describe.
constexpr std::uint64_t MaxRiffFileSize = 0xFFFFFFFFull + RiffChunkHeaderSize;

// A zero in any of these fields makes the format unusable. Write divides by BitsPerSample.
bool FormatIsUsable(const TWaveFormat& f) {
    return f.Channels != 0 && f.SamplesPerSec != 0 && f.BitsPerSample != 0 && f.BlockAlign != 0;
}

} // namespace

// Until the caller sets another format, it is PCM, mono, 8000 Hz, 16 bits.
TWaveFile::TWaveFile() {
    SetPcmFormat(&Format, 1, 8000, 16);
}

TWaveFile::~TWaveFile() {
    // A file still being written was never finished: it must not replace the target.
    if (IsCreated())
        Abandon();
    else
        Riff.Close();
}

// Sets only LastError; LastErrno keeps whatever the caller put there.
bool TWaveFile::Fail(TWaveError error) {
    LastError = error;
    return false;
}

// Drops any add-info read so far, so a failed Open leaves no record from the bad file.
bool TWaveFile::FailOpen(TWaveError error) {
    Riff.Close();
    AddInfo.clear();
    AddInfoPresent = false;
    return Fail(error);
}

// Counts the bytes before the audio: the RIFF header and "WAVE", the "fmt " chunk, a 12-byte
// "fact" chunk for formats other than PCM, and the data chunk header. With 8-byte chunk headers
// and a 16-byte PCM record, that is 8 + 4 + 8 + 16 + 8 = 44. Gives -1 for a tag with no known
// record size.
std::int64_t TWaveFile::HeaderSizeFor(const TWaveFormat& format) {
    const int formatSize = WaveFormatRecordSize(format.FormatTag);
    if (formatSize < 0)
        return -1;
    std::int64_t size = RiffChunkHeaderSize + 4 + RiffChunkHeaderSize + formatSize;
    if (format.FormatTag != WaveFormatPcm)
        size += RiffChunkHeaderSize + 4;
    return size + RiffChunkHeaderSize;
}

// The counters are reset before any check, so a refused Create leaves no sizes from an earlier
// file. An already open Riff is refused, and an empty FileName fails with ENOENT. If any chunk
// fails to write, Abandon removes the temporary file.
bool TWaveFile::Create() {
    DataSize = 0;
    StatedDataSize = 0;
    WrittenBits = 0;
    LastErrno = 0;
    if (Riff.IsOpen())
        return Fail(TWaveError::CantOpen);
    const int formatSize = WaveFormatRecordSize(Format.FormatTag);
    if (formatSize < 0)
        return Fail(TWaveError::UnsupportedTag);
    // Bits per sample of 0 would leave the sample count undefined.
    if (!FormatIsUsable(Format))
        return Fail(TWaveError::BadFormat);
    if (FileName.empty()) {
        LastErrno = ENOENT;
        return Fail(TWaveError::CantOpen);
    }
    TempName = MakeTemporaryName(FileName);
    if (!Riff.Create(TempName)) {
        LastErrno = Riff.GetLastErrno();
        TempName.clear();
        return Fail(TWaveError::CantOpen);
    }
    std::uint8_t area[TWaveFormat::AreaSize];
    WriteWaveFormat(Format, area);
    TRiffChunk fmt;
    bool ok =
        Riff.CreateChunk(RiffChunk, RiffId, 0, WaveForm) == TRiffStatus::Ok &&
        Riff.CreateChunk(fmt, FmtId, static_cast<std::uint32_t>(formatSize)) == TRiffStatus::Ok &&
        Riff.Write(area, static_cast<std::size_t>(formatSize)) == formatSize &&
        Riff.Ascend(fmt) == TRiffStatus::Ok;
    // FactChunk is cleared so a PCM file never patches a fact offset left from an earlier one.
    SampleCount = 0;
    FactChunk = TRiffChunk{};
    if (ok && Format.FormatTag != WaveFormatPcm) {
        std::uint8_t count[4] = {};
        ok = Riff.CreateChunk(FactChunk, FactId, 4) == TRiffStatus::Ok &&
             Riff.Write(count, 4) == 4 && Riff.Ascend(FactChunk) == TRiffStatus::Ok;
    }
    ok = ok && Riff.CreateChunk(DataChunk, DataId, 0) == TRiffStatus::Ok;
    if (!ok) {
        LastErrno = Riff.GetLastErrno();
        Abandon();
        return Fail(TWaveError::WriteFailed);
    }
    // DataStart is the position right after the data chunk header, where the first audio byte
    // goes.
    DataStart = Riff.GetPosition();
    DataEndPosition = DataStart;
    LastError = TWaveError::None;
    return true;
}

// Always reserves the data chunk's pad byte, even when the data length is even. With an 8-byte
// chunk header and 21 bytes of add-info, the reserve is 1 + 8 + 21 + 1 = 31.
std::uint64_t TWaveFile::ClosingReserve() const {
    // Pad byte of the data chunk, and the private chunk with its own pad byte.
    std::uint64_t reserve = 1;
    if (AddInfoPresent)
        reserve += RiffChunkHeaderSize + AddInfo.size() + (AddInfo.size() & 1u);
    return reserve;
}

// Failures give -1, not 0. The size check comes before writing, so a write that would pass the
// limit writes nothing.
std::int32_t TWaveFile::Write(const void* data, std::int32_t count) {
    if (!IsCreated()) {
        LastError = TWaveError::NotOpen;
        return -1;
    }
    if (count < 0 || (count > 0 && data == nullptr)) {
        LastError = TWaveError::WriteFailed;
        return -1;
    }
    if (Riff.GetPosition() + static_cast<std::uint64_t>(count) + ClosingReserve() >
        MaxRiffFileSize) {
        LastError = TWaveError::TooLarge;
        LastErrno = EFBIG;
        return -1;
    }
    const std::int64_t written = Riff.Write(data, static_cast<std::size_t>(count));
    if (written < 0) {
        LastErrno = Riff.GetLastErrno();
        LastError = TWaveError::WriteFailed;
        return -1;
    }
    DataSize += static_cast<std::uint64_t>(written);
    DataEndPosition += static_cast<std::uint64_t>(written);
    // Counted over all writes, so pieces of odd length lose no samples.
    WrittenBits += static_cast<std::uint64_t>(written) * 8;
    // With 16 bits, writes of 3 bytes and then 1 byte give 24 bits (1 sample) and then 32 bits (2
    // samples). Counting each write apart would give 1 + 0.
    SampleCount = static_cast<std::uint32_t>(WrittenBits / Format.BitsPerSample);
    return static_cast<std::int32_t>(written);
}

// The data chunk is ended first and the RIFF chunk last, so the RIFF size covers the add-info
// chunk too. The fact count is then written by seeking back to the fact chunk's data.
bool TWaveFile::FinishCreated() {
    if (Riff.Ascend(DataChunk) != TRiffStatus::Ok)
        return false;
    if (AddInfoPresent) {
        if (Riff.CreateChunk(AddInfoChunk, WaveAddInfoChunkId,
                             static_cast<std::uint32_t>(AddInfo.size())) != TRiffStatus::Ok)
            return false;
        if (!AddInfo.empty() && Riff.Write(AddInfo.data(), AddInfo.size()) < 0)
            return false;
        if (Riff.Ascend(AddInfoChunk) != TRiffStatus::Ok)
            return false;
    }
    if (Riff.Ascend(RiffChunk) != TRiffStatus::Ok)
        return false;
    if (Format.FormatTag != WaveFormatPcm) {
        std::uint8_t count[4];
        PutU32(count, SampleCount);
        Riff.SetPosition(FactChunk.DataOffset);
        if (Riff.Write(count, 4) != 4)
            return false;
    }
    return true;
}

// A file being written is finished and then committed. A file being read only drops its add-info
// and closes.
bool TWaveFile::Close() {
    if (!Riff.IsOpen())
        return Fail(TWaveError::NotOpen);
    if (Riff.IsWriting()) {
        std::string tempName;
        if (!CloseUncommitted(tempName))
            return false;
        TCommitError error;
        // A failed commit removes the file itself and never a user's file.
        if (!CommitFiles({{tempName, FileName}}, &error)) {
            LastErrno = error.Errno;
            return Fail(TWaveError::WriteFailed);
        }
        return true;
    }
    AddInfo.clear();
    AddInfoPresent = false;
    Riff.Close();
    return true;
}

// Riff is closed on both paths. LastErrno is taken after publishing and before closing. On failure
// the temporary file is removed and tempName is left unset.
bool TWaveFile::CloseUncommitted(std::string& tempName) {
    if (!IsCreated())
        return Fail(TWaveError::NotOpen);
    const bool finished = FinishCreated() && Riff.Sync() && Riff.Publish();
    LastErrno = Riff.GetLastErrno();
    Riff.Close();
    if (!finished) {
        if (LastErrno == 0)
            LastErrno = EIO;
        RemoveFile(TempName);
        TempName.clear();
        return Fail(TWaveError::WriteFailed);
    }
    tempName = TempName;
    TempName.clear();
    return true;
}

// Only a file being written has its temporary name removed, so closing a file that was being read
// deletes nothing.
void TWaveFile::Abandon() {
    const bool writing = IsCreated();
    Riff.Close();
    if (writing && !TempName.empty())
        RemoveFile(TempName);
    TempName.clear();
}

// The "fmt " size must lie between BaseSize and AreaSize before it is read into the zeroed area.
bool TWaveFile::ReadHeader() {
    TRiffChunk fmt;
    // A file cut short, written to a pipe (sizes 0xFFFFFFFF) or missing its pad byte states
    // more than it holds: its chunks are read as far as the file goes.
    if (Riff.Descend(RiffChunk, nullptr, RiffId, WaveForm, TRiffOverstated::Cut) != TRiffStatus::Ok)
        return FailOpen(TWaveError::NotWave);
    if (Riff.Descend(fmt, &RiffChunk, FmtId) != TRiffStatus::Ok)
        return FailOpen(TWaveError::NoFormat);
    if (fmt.Size < TWaveFormat::BaseSize || fmt.Size > TWaveFormat::AreaSize)
        return FailOpen(TWaveError::BadFormatSize);
    std::uint8_t area[TWaveFormat::AreaSize] = {};
    if (Riff.Read(area, fmt.Size) != fmt.Size)
        return FailOpen(TWaveError::ShortRead);
    Format = ReadWaveFormat(area, static_cast<int>(fmt.Size));
    if (!FormatIsUsable(Format))
        return FailOpen(TWaveError::BadFormat);
    Riff.Ascend(fmt);

    // The private chunk is looked for after "fmt "; the first one counts.
    switch (Riff.Descend(AddInfoChunk, &RiffChunk, WaveAddInfoChunkId, 0, TRiffOverstated::Cut)) {
    case TRiffStatus::Ok:
        if (AddInfoChunk.Size > static_cast<std::uint32_t>(WaveAddInfoMaxSize))
            return FailOpen(TWaveError::BadAddInfo);
        AddInfo.assign(AddInfoChunk.Size, 0);
        if (Riff.Read(AddInfo.data(), AddInfo.size()) != static_cast<std::int64_t>(AddInfo.size()))
            return FailOpen(TWaveError::ShortRead);
        AddInfoPresent = true;
        AddInfoStatedSize = std::max(AddInfoChunk.StatedSize, AddInfoChunk.Size);
        break;
    case TRiffStatus::NotFound:
        break;
    case TRiffStatus::PastParent:
        return FailOpen(TWaveError::BadAddInfo);
    default:
        return FailOpen(TWaveError::ShortRead);
    }

    // The search starts again just after "WAVE", so the data chunk is found whether it comes
    // before or after the add-info chunk.
    Riff.SetPosition(RiffChunk.DataOffset + 4);
    switch (Riff.Descend(DataChunk, &RiffChunk, DataId, 0, TRiffOverstated::Cut)) {
    case TRiffStatus::Ok:
        break;
    case TRiffStatus::PastParent:
        return FailOpen(TWaveError::DataPastEnd);
    case TRiffStatus::NotFound:
        return FailOpen(TWaveError::NoData);
    default:
        return FailOpen(TWaveError::ShortRead);
    }
    // DataSize is the size as far as the file goes, while StatedDataSize keeps the header's
    // figure.
    DataSize = DataChunk.Size;
    StatedDataSize = DataChunk.StatedSize;
    DataStart = DataChunk.DataOffset;
    DataEndPosition = DataStart + DataSize;
    SampleCount = 0;
    return true;
}

// The add-info is cleared first so a record from an earlier file is never kept.
bool TWaveFile::Open() {
    if (Riff.IsOpen())
        return Fail(TWaveError::CantOpen);
    AddInfo.clear();
    AddInfoPresent = false;
    if (!Riff.OpenRead(FileName)) {
        LastErrno = Riff.GetLastErrno();
        return Fail(TWaveError::CantOpen);
    }
    if (!ReadHeader())
        return false;
    LastError = TWaveError::None;
    return true;
}

// Gives -1 when the file is not open for reading or the arguments are invalid, and 0 outside the
// data. With DataStart 44, DataSize 100, position 120 and count 50, only 24 bytes are read.
std::int32_t TWaveFile::Read(void* buffer, std::int32_t count) {
    if (!Riff.IsOpen() || Riff.IsWriting() || count < 0 || (count > 0 && buffer == nullptr))
        return -1;
    const std::uint64_t position = Riff.GetPosition();
    if (position < DataStart || position >= DataStart + DataSize)
        return 0;
    const std::uint64_t left = DataStart + DataSize - position;
    const std::size_t wanted = static_cast<std::uint64_t>(count) < left
                                   ? static_cast<std::size_t>(count)
                                   : static_cast<std::size_t>(left);
    return static_cast<std::int32_t>(Riff.Read(buffer, wanted));
}

// A record over WaveAddInfoMaxSize is refused, and the old record stays as it was.
bool TWaveFile::SetAddInfo(std::vector<std::uint8_t> record) {
    if (record.size() > static_cast<std::size_t>(WaveAddInfoMaxSize))
        return false;
    AddInfo = std::move(record);
    AddInfoPresent = true;
    AddInfoStatedSize = static_cast<std::uint32_t>(AddInfo.size());
    return true;
}

void TWaveFile::ClearAddInfo() {
    AddInfo.clear();
    AddInfoPresent = false;
}

// True when the header parses; the file is closed again at once.
bool IsWaveFile(const std::string& fileName) {
    TWaveFile wave;
    wave.SetFileName(fileName);
    if (!wave.Open())
        return false;
    wave.Close();
    return true;
}
