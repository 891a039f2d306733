#include "engine/RecDownload.h"

#include <cerrno>
#include <exception>
#include <unistd.h>

#include "audio/CustomFile.h"
#include "engine/RecClassesBlocks.h"
#include "engine/RecClassesLists.h"
#include "engine/RecDownloadOutput.h"
#include "engine/RecOperationWait.h"
#include "link/RecXchange.h"
#include "platform/PosixFile.h"

namespace {

using TKind = TOperationOutcome::TKind;

constexpr std::size_t MaxNamePartBytes = 255;

// Counts the PCM bytes a read hands to the sink.
class TCountingSink : public TCustomFile {
public:
    explicit TCountingSink(TCustomFile& inner) : Inner(inner) {}
    std::int32_t Read(void* buffer, std::int32_t count) override {
        return Inner.Read(buffer, count);
    }
    std::int32_t Write(const void* data, std::int32_t count) override {
        const std::int32_t written = Inner.Write(data, count);
        if (written > 0)
            Bytes += static_cast<std::uint64_t>(written);
        return written;
    }
    std::uint64_t Bytes = 0;

private:
    TCustomFile& Inner;
};

// The recorder's output sink for the span of one read: set here and nowhere else, and never
// left pointing at a sink that is gone.
class TOutputSinkScope {
public:
    TOutputSinkScope(TCustomRecorder& recorder, TCustomFile& sink) : Recorder(recorder) {
        Recorder.OutputSink = &sink;
    }
    ~TOutputSinkScope() { Recorder.OutputSink = nullptr; }
    TOutputSinkScope(const TOutputSinkScope&) = delete;
    TOutputSinkScope& operator=(const TOutputSinkScope&) = delete;

private:
    TCustomRecorder& Recorder;
};

// How an operation that threw ends: a failed exchange with its command and error code,
// anything else with its message.
TOperationOutcome FailureOutcome(const std::string& operation, const std::exception& error) {
    if (const auto* exchange = dynamic_cast<const TERecXchange*>(&error))
        return {TKind::ExchangeFailed, operation, exchange->Command(), exchange->ErrorCode(),
                exchange->MessageUtf8()};
    return {TKind::Failed, operation, 0, 0, error.what()};
}

// Waits for the read with the one wait of the program; true when the user asked for a cancel.
bool WaitForRecorder(TCustomRecorder& recorder, const TDownloadPoll& poll) {
    return PollRecorderOperation(
        recorder, [&poll](std::uint8_t percent, std::uint32_t) { return poll && poll(percent); });
}

// Starts an operation; an exception from starting becomes the result's outcome.
template <typename TStart>
bool StartRead(TStart start, const std::string& operation, TDownloadResult& result) {
    try {
        start();
        return true;
    } catch (const std::exception& error) {
        result.Outcome = FailureOutcome(operation, error);
    }
    result.Reason = TDownloadReason::RecorderFailed;
    return false;
}

// The read's outcome, with a cancel the user asked for while it succeeded counted as one.
TOperationOutcome ReadOutcome(TCustomRecorder& recorder, bool userCancelled) {
    TOperationOutcome outcome = recorder.GetOutcome();
    if (userCancelled && outcome.Kind == TKind::Succeeded)
        outcome.Kind = TKind::Cancelled;
    return outcome;
}

// The record read into the sink and waited for. True when the read ran to its end and was
// not cancelled; otherwise the result's outcome and reason say why.
bool ReadRecordInto(TCustomRecorder& recorder, const TRecordToDownload& record, TCustomFile& sink,
                    const TDownloadPoll& poll, TDownloadResult& result) {
    const TOutputSinkScope scope(recorder, sink);
    const bool started = StartRead(
        [&] {
            if (record.IsVoicePart())
                recorder.ReadSubRecord(record.ParentNumber, record.Number, 0);
            else
                recorder.ReadSoundFile(record.Number, record.StartSecond, record.Duration);
        },
        "ReadSFThread", result);
    if (!started)
        return false;
    result.Outcome = ReadOutcome(recorder, WaitForRecorder(recorder, poll));
    if (result.Outcome.Kind == TKind::Succeeded)
        return true;
    result.Reason = result.Outcome.Kind == TKind::Cancelled ? TDownloadReason::Cancelled
                                                            : TDownloadReason::RecorderFailed;
    return false;
}

// A recording, not a voice part, that is neither downloaded nor uploaded yet.
bool NeedsDownloadedMark(const TRecordToDownload& record) {
    return !record.IsVoicePart() && record.Status != StatusDownloaded &&
           record.Status != StatusUploaded;
}

void MarkDownloaded(TCustomRecorder& recorder, const TRecordToDownload& record,
                    TDownloadResult& result) {
    try {
        recorder.ChangeSoundFileStatus(record.Number, StatusDownloaded);
        result.Marked = true;
    } catch (const std::exception& error) {
        result.Outcome = FailureOutcome("ChangeSoundFileStatus", error);
        result.Reason = TDownloadReason::MarkFailed;
    }
}

std::string SanitiseNamePart(const std::string& part) {
    std::string safe;
    for (const char c : part) {
        const auto byte = static_cast<unsigned char>(c);
        safe += byte < 0x20 || byte == 0x7F || c == '/' ? '_' : c;
    }
    if (safe.size() > MaxNamePartBytes) {
        std::size_t cut = MaxNamePartBytes;
        // Never cut inside a UTF-8 sequence.
        while (cut > 0 && (static_cast<unsigned char>(safe[cut]) & 0xC0) == 0x80)
            --cut;
        safe.resize(cut);
    }
    return safe;
}

} // namespace

TRecordToDownload MakeRecordToDownload(const TCustomSoundFileInfo& record) {
    TRecordToDownload r;
    r.Number = record.Number;
    r.ParentNumber = record.Parent != nullptr ? record.Parent->Number : 0;
    r.Status = record.Status;
    r.StartTime = record.Start;
    r.WaveFormat = record.WaveFormat;
    r.SourceCompression = record.SourceCompression;
    r.StartSecond = 0;
    r.Duration = record.Duration;
    return r;
}

TDownloadResult DownloadRecording(TCustomRecorder& recorder, const TRecordToDownload& record,
                                  TDownloadOutput& output, const TDownloadPoll& poll) {
    TDownloadResult result;
    if (!output.Begin(recorder, record, result))
        return result;
    TCountingSink counter(output.Sink());
    const bool readWhole = ReadRecordInto(recorder, record, counter, poll, result);
    result.DataBytes = counter.Bytes;
    if (!readWhole)
        output.Abandon();
    // A sink that refused a write stopped the read: its own reason is the one to tell.
    if (output.Failed(result)) {
        output.Abandon();
        return result;
    }
    if (!readWhole || !output.Finish(result))
        return result;
    if (output.MarksRecording() && NeedsDownloadedMark(record))
        MarkDownloaded(recorder, record, result);
    return result;
}

TDownloadResult DownloadRecordToWave(TCustomRecorder& recorder, const TRecordToDownload& record,
                                     const TWaveDownloadOptions& options,
                                     const TDownloadPoll& poll) {
    TWaveDownloadOutput output(options);
    return DownloadRecording(recorder, record, output, poll);
}

TDownloadResult DownloadRecordToRaw(TCustomRecorder& recorder, const TRecordToDownload& record,
                                    const std::string& fileName, const TDownloadPoll& poll) {
    TRawDownloadOutput output(fileName);
    return DownloadRecording(recorder, record, output, poll);
}

std::string SanitiseDriveFileName(const std::string& name) {
    std::string path;
    std::size_t from = 0;
    while (from <= name.size()) {
        std::size_t to = name.find('\\', from);
        if (to == std::string::npos)
            to = name.size();
        const std::string part = SanitiseNamePart(name.substr(from, to - from));
        if (!part.empty() && part != "." && part != "..") {
            if (!path.empty())
                path += '/';
            path += part;
        }
        from = to + 1;
    }
    return path.empty() ? "_" : path;
}

std::string DriveFilePcPath(const std::string& folder, const std::string& name) {
    std::string path = folder;
    if (!path.empty() && path.back() != '/')
        path += '/';
    return path + SanitiseDriveFileName(name);
}

TDownloadResult DownloadDriveFileTo(TCustomRecorder& recorder, int index, const std::string& pcPath,
                                    const TDownloadPoll& poll) {
    TDownloadResult result;
    const std::string tempPath = MakeTemporaryName(pcPath);
    TPosixFile target;
    errno = 0;
    if (!target.Open(tempPath, TPosixFile::TMode::CreateTemporary)) {
        result.Reason = TDownloadReason::CantCreate;
        result.FailedFile = pcPath;
        result.Errno = errno != 0 ? errno : EIO;
        return result;
    }
    const bool started =
        StartRead([&] { recorder.ReadDriveFile(index, &target); }, "ReadDFThread", result);
    const bool userCancelled = started && WaitForRecorder(recorder, poll);
    if (started) {
        result.Outcome = ReadOutcome(recorder, userCancelled);
        switch (result.Outcome.Kind) {
        case TKind::Succeeded:
            result.Reason = TDownloadReason::Succeeded;
            break;
        case TKind::Cancelled:
            result.Reason = TDownloadReason::Cancelled;
            break;
        case TKind::Damaged:
            result.Reason = TDownloadReason::Damaged;
            break;
        default:
            result.Reason = TDownloadReason::RecorderFailed;
            break;
        }
    }
    const std::int64_t size = target.Size();
    const bool synced = target.Sync();
    // A write that failed on the PC side is told as such, whatever the read made of it.
    if (started && (target.GetLastErrno() != 0 || !synced) &&
        result.Reason != TDownloadReason::Cancelled) {
        result.Reason = TDownloadReason::CantWrite;
        result.FailedFile = pcPath;
        result.Errno = target.GetLastErrno() != 0 ? target.GetLastErrno() : EIO;
    }
    // A damaged file is kept: it holds every byte that could be read, and the outcome tells
    // the user where the rest is.
    bool keep = result.Succeeded() || result.Reason == TDownloadReason::Damaged;
    if (keep && !target.Publish()) {
        keep = false;
        result.Reason = TDownloadReason::CantCreate;
        result.FailedFile = pcPath;
        result.Errno = target.GetLastErrno() != 0 ? target.GetLastErrno() : EIO;
    }
    target.Close();
    TCommitError error;
    // A failed commit removes the temporary itself; its name may hold the user's file then.
    if (keep && !CommitFiles({{tempPath, pcPath}}, &error)) {
        result.Reason = TDownloadReason::CantCreate;
        result.FailedFile = pcPath;
        result.Errno = error.Errno;
        result.Kept = error.Kept;
        return result;
    }
    if (result.Succeeded() || result.Reason == TDownloadReason::Damaged) {
        result.Files.push_back(pcPath);
        result.DataBytes = size > 0 ? static_cast<std::uint64_t>(size) : 0;
        return result;
    }
    RemoveFile(tempPath);
    return result;
}
