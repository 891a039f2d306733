/*
 * Splits the audio given to Write into numbered WAV parts, each spike-filtered, run through the
 * mark stream and kept under MaxPartSize. WriteParts opens a part with OpenPart, asks BytesThatFit
 * how much more input the part can take, feeds that much through Feed and WriteMarkOutput, and
 * calls ClosePart when the part is full. ClosePart flushes the mark stream, fills the add-info and
 * leaves the file under a temporary name in Pending. Finish closes the last part and Commit puts
 * every pending part in place. Any failure sets Failed, keeps the first reason in Failure, and
 * Abandon removes the temporary files.
 */
#include "audio/RecorderWaveFile.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "audio/SpikeFilter.h"
#include "audio/Watermark.h"
#include "audio/WaveAddInfo.h"
#include "i18n/VexaLang.h"
#include "i18n/VexaLangReasons.h"
#include "link/DebugLog.h"

namespace {

// The mark stream adds a record before and after the audio.
constexpr std::uint64_t MarkFramingBytes = 2 * TMarkRecord::Size;

// Formats into a 64-byte buffer; snprintf cuts longer text short rather than overrunning it.
std::string Printf(const char* format, int a) {
    char text[64];
    std::snprintf(text, sizeof text, format, a);
    return text;
}

std::string Printf(const char* format, int a, int b) {
    char text[64];
    std::snprintf(text, sizeof text, format, a, b);
    return text;
}

// Gives the text after the last '/', or the whole path when it has none, so messages show only the
// file's own name.
std::string BaseFileName(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace

// The dot counts as the extension only when it comes after the last slash, so "/rec.d/call" gets
// no extension and becomes "/rec.d/call_0001". "%.4u" pads to at least four digits, and larger
// numbers keep all their digits: 12345 gives "_12345". Sixteen bytes hold the underscore, the ten
// digits of the largest uint32 and the terminator.
std::string MakeNumberedFileName(const std::string& fileName, std::uint32_t partNumber) {
    const std::size_t slash = fileName.find_last_of('/');
    const std::size_t dot = fileName.find_last_of('.');
    const bool hasExtension =
        dot != std::string::npos && (slash == std::string::npos || dot > slash);
    const std::string stem = hasExtension ? fileName.substr(0, dot) : fileName;
    const std::string extension = hasExtension ? fileName.substr(dot) : std::string();
    char number[16];
    std::snprintf(number, sizeof number, "_%.4u", partNumber);
    return stem + number + extension;
}

// BaseName is captured here because OpenPart later renames the WAV file for each numbered part.
TRecorderWaveFile::TRecorderWaveFile(TCrcWaveFile& wave)
    : Wave(wave), BaseName(wave.GetFileName()) {}

TRecorderWaveFile::~TRecorderWaveFile() {
    DropPending(true);
}

std::int32_t TRecorderWaveFile::Read(void* buffer, std::int32_t count) {
    return Wave.Read(buffer, count);
}

// 100 is refused, 8192 is kept as it is, and 2^33 is held at DefaultMaxPartSize, so the cast to 32
// bits never truncates.
bool TRecorderWaveFile::SetMaxPartSize(std::uint64_t bytes) {
    if (bytes < MinMaxPartSize)
        return false;
    MaxPartSize = static_cast<std::uint32_t>(std::min<std::uint64_t>(bytes, DefaultMaxPartSize));
    return true;
}

// An error number of 0 becomes EIO, so a recorded failure always carries a nonzero Errno.
void TRecorderWaveFile::NoteFailure(TSinkFailure::TReason reason, const std::string& fileName,
                                    int error) {
    if (Failure.Reason != TSinkFailure::TReason::None)
        return; // the first failure is the one to tell
    Failure = {reason, fileName, error != 0 ? error : EIO, {}};
}

// ClosePart pushes to Pending and PartFileNames together, so the pending parts are the last names
// in PartFileNames. With 5 names and 2 pending, 3 names remain. The min keeps the subtraction from
// wrapping below zero.
void TRecorderWaveFile::DropPending(bool removeFiles) {
    for (const TPendingFile& part : Pending)
        if (removeFiles && !RemoveFile(part.TempName))
            WriteDebugLog("Could not remove " + part.TempName);
    // The parts waiting are the last ones finished; none of them reaches its name now.
    PartFileNames.resize(PartFileNames.size() - std::min(PartFileNames.size(), Pending.size()));
    Pending.clear();
}

void TRecorderWaveFile::ReportCantCreate(const std::string& fileName, int error) {
    NoteFailure(TSinkFailure::TReason::CantCreate, fileName, error);
    const std::string text = GetLangConstant("CantCreateStr") + " " + BaseFileName(fileName) +
                             "\n" + SystemReasonText(error);
    if (ErrorReport)
        ErrorReport(MessageCaption, text);
    else
        WriteDebugLog(text);
}

// Part 0 keeps the base name, and later parts are numbered: PartNumber 2 of call.wav gives
// call_0002.wav. The CRC and PartInput start again at zero so the check word and BytesThatFit
// cover this part alone. The random source set by the caller is used when there is one; otherwise
// a time-seeded one is made.
bool TRecorderWaveFile::OpenPart() {
    const std::string name =
        PartNumber == 0 ? BaseName : MakeNumberedFileName(BaseName, PartNumber);
    Wave.SetFileName(name);
    if (!Wave.Create()) {
        ReportCantCreate(name, Wave.GetLastErrno());
        return false;
    }
    Wave.ResetCrc();
    PartInput = 0;
    SetupWatermark(Wave, SourceCompression, Uploaded, SerialNumber,
                   Random ? Random : MakeTimeSeededMarkRandom());
    return true;
}

// A count of zero or less is not an error, because the mark stream may hold output back. A short
// write counts as a failure.
bool TRecorderWaveFile::WriteMarkOutput(const std::uint8_t* output, std::int32_t count) {
    if (count <= 0)
        return true;
    const std::int32_t written = Wave.Write(output, count);
    WriteDebugLog(Printf("Actually written %d bytes", written));
    if (written != count) {
        WriteDebugLog("Writing " + Wave.GetFileName() + " failed");
        NoteFailure(TSinkFailure::TReason::CantWrite, Wave.GetFileName(), Wave.GetLastErrno());
        return false;
    }
    return true;
}

// PartInput counts the bytes given to the mark stream, not the bytes it outputs, which can differ.
// BytesThatFit measures the part against this input count.
bool TRecorderWaveFile::Feed(const std::uint8_t* data, std::int32_t count) {
    const std::uint8_t* output = nullptr;
    std::int32_t outputCount = 0;
    mrk_Process(data, count, &output, &outputCount);
    PartInput += static_cast<std::uint64_t>(count);
    WriteDebugLog(Printf("mrk_Process(%d) = %d bytes", count, outputCount));
    return WriteMarkOutput(output, outputCount);
}

// Calling mrk_Process with no data flushes what the stream held back. The mark record and CRC
// check word go into the add-info before the file is closed, so the chunk written at close carries
// them. A failed write drops this part's file. On success the part's temporary name and its own
// name are queued together for Commit.
bool TRecorderWaveFile::ClosePart() {
    const std::uint8_t* output = nullptr;
    std::int32_t outputCount = 0;
    mrk_Process(nullptr, 0, &output, &outputCount);
    WriteDebugLog(Printf("mrk_Process(%d) = %d bytes", 0, outputCount));
    bool ok = WriteMarkOutput(output, outputCount);
    TMarkBytes mark{};
    if (Wave.HasAddInfo()) {
        mrk_GetAddInfo(mark.data());
        StoreWaveAddInfoMarkRecord(Wave.GetAddInfo(), mark.data());
        StoreWaveAddInfoCheckWord(Wave.GetAddInfo(), Wave.GetCrc());
    }
    if (!ok) {
        Wave.Abandon();
        return false;
    }
    std::string tempName;
    if (!Wave.CloseUncommitted(tempName)) {
        WriteDebugLog("Closing " + Wave.GetFileName() + " failed");
        NoteFailure(TSinkFailure::TReason::CantWrite, Wave.GetFileName(), Wave.GetLastErrno());
        return false;
    }
    Pending.push_back({tempName, Wave.GetFileName()});
    PartFileNames.push_back(Wave.GetFileName());
    PartInput = 0;
    return true;
}

// The fixed overhead is the header up to the data, the two mark records, and the add-info chunk
// with its pad byte. The audio room is rounded down to whole frames, then one frame is given back
// when an odd length plus its pad byte would overflow. Example with MaxPartSize 4096, fixed 103
// and BlockAlign 3: 3993 bytes is odd, and 103 + 3993 + 1 = 4097, so the part ends at 3990. The
// result is what is left after PartInput, capped to fit an int32.
std::uint32_t TRecorderWaveFile::BytesThatFit() const {
    std::uint64_t fixed = Wave.GetDataStart() + MarkFramingBytes;
    if (Wave.HasAddInfo()) {
        const std::uint64_t size = Wave.GetAddInfo().size();
        fixed += RiffChunkHeaderSize + size + (size & 1u);
    }
    if (fixed >= MaxPartSize)
        return 0;
    // The part's audio ends on a frame of the whole stream, which its start is on too.
    const std::uint64_t frame = std::max<std::uint16_t>(1, Wave.GetFormat().BlockAlign);
    std::uint64_t partEnd = (MaxPartSize - fixed) / frame * frame;
    // An odd data chunk takes a pad byte as well.
    if ((partEnd & 1u) && fixed + partEnd + 1 > MaxPartSize)
        partEnd = partEnd >= frame ? partEnd - frame : 0;
    if (partEnd <= PartInput)
        return 0;
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(partEnd - PartInput, 0x7FFFFFFF));
}

// Only a call with real data that writes nothing marks the sink failed and drops its parts. A null
// or empty write just gives 0. Once Failed is set it stays set.
std::int32_t TRecorderWaveFile::Write(const void* data, std::int32_t count) {
    WriteDebugLog("Writing data begin...");
    // After a failure the open part is incomplete; nothing more goes into it.
    const std::int32_t result = Failed ? 0 : WriteParts(data, count);
    if (data != nullptr && count > 0 && result == 0 && !Failed) {
        Failed = true;
        Abandon();
    }
    WriteDebugLog("Writing data end...");
    return result;
}

// The data is copied into Work so the spike filter can change it without touching the caller's
// buffer. Only 16-bit audio is filtered, in samples of two bytes, with at least one channel.
std::int32_t TRecorderWaveFile::WriteParts(const void* data, std::int32_t count) {
    if (data == nullptr || count <= 0)
        return 0;
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    Work.assign(bytes, bytes + count);
    const TWaveFormat& format = Wave.GetFormat();
    if (format.BitsPerSample == 16)
        FilterSpikes(Work.data(), Work.size() / 2, std::max<unsigned>(1, format.Channels));

    // When the rest does not fit, the part takes exactly what fits and is closed, and the next
    // round opens the next number. With room for 1000 bytes and a count of 2500, the parts get
    // 1000, 1000 and 500. If even an empty part has no room, the loop stops, because it would
    // otherwise never end.
    std::int32_t written = 0;
    while (written < count) {
        if (!Wave.IsOpen() && !OpenPart())
            return 0;
        const std::int32_t remaining = count - written;
        const std::uint32_t fit = BytesThatFit();
        if (static_cast<std::uint32_t>(remaining) <= fit) {
            if (!Feed(Work.data() + written, remaining))
                return 0;
            written += remaining;
            continue;
        }
        if (fit == 0 && PartInput == 0) {
            WriteDebugLog("Part size limit leaves no room for audio in " + Wave.GetFileName());
            return 0;
        }
        if (fit > 0 && !Feed(Work.data() + written, static_cast<std::int32_t>(fit)))
            return 0;
        written += static_cast<std::int32_t>(fit);
        if (!ClosePart())
            return 0;
        ++PartNumber;
    }
    return written;
}

// Commit runs only after the last part closed cleanly.
bool TRecorderWaveFile::Finish() {
    return FinishParts() && Commit();
}

// When no file is created, no part is open (nothing written, or the last write filled a part
// exactly), so there is nothing to close.
bool TRecorderWaveFile::FinishParts() {
    if (Failed) {
        Abandon();
        return false;
    }
    if (!Wave.IsCreated())
        return true;
    if (ClosePart())
        return true;
    Failed = true;
    Abandon();
    return false;
}

// On failure the parts are forgotten without removing their temporary names, and the names of
// files the commit could not restore are passed on in Failure.Kept. After success PartFileNames
// keeps the names, which now point at files in place.
bool TRecorderWaveFile::Commit() {
    if (Failed)
        return false;
    TCommitError error;
    if (!CommitFiles(Pending, &error)) {
        WriteDebugLog("Putting " + error.Target + " in place failed");
        for (const TKeptFile& kept : error.Kept)
            WriteDebugLog("The old " + kept.Target + " could not be put back; it is kept as " +
                          kept.Where);
        NoteFailure(TSinkFailure::TReason::CantCreate, error.Target, error.Errno);
        Failure.Kept = error.Kept;
        // The commit removed the parts; a temporary name of theirs may hold a user's file now.
        DropPending(false);
        Failed = true;
        Abandon();
        return false;
    }
    Pending.clear();
    return true;
}

// Removes the open part's temporary file, then every pending part's file, and trims their names
// from PartFileNames.
void TRecorderWaveFile::Abandon() {
    if (Wave.IsCreated())
        Wave.Abandon();
    DropPending(true);
}
