/*
 * Implements the two outputs a recording download writes into and turns their failures into a
 * TDownloadResult. The WAV part writer sets name and format on its checked wave file, builds the
 * part writer over it, and attaches either the uploaded flag or an add-info record; Finish closes
 * the parts, asks ConfirmTargets with their names and then commits them together. The raw export
 * wraps the export object and keeps the first error text it reports, so every raw failure becomes
 * CantWrite worded in that text. Sink, Failed and Finish depend on state that only a successful
 * Begin sets up.
 */
#include "engine/RecDownloadOutput.h"

#include "audio/RecorderWaveFile.h"
#include "audio/WaveAddInfo.h"
#include "engine/RecClassesBlocks.h"
#include "link/DebugLog.h"
#include "platform/CodePage.h"

namespace {

// Used only for recordings that were not uploaded from the PC: serial number and model name come
// from the recorder as UTF-8 and are stored as UTF-16, beside the recording's start time and
// source compression.
std::vector<std::uint8_t> MakeAddInfo(TCustomRecorder& recorder, const TRecordToDownload& record) {
    TWaveAddInfo info;
    info.Version = 5;
    info.SerialNumber = Utf8ToUtf16(recorder.GetSerialNumber());
    info.ModelName = Utf8ToUtf16(recorder.GetModelName());
    info.RecordTime = record.StartTime;
    info.SourceCompression = record.SourceCompression;
    return BuildWaveAddInfo(info);
}

// Only a sink failure of kind CantCreate stays CantCreate; every other sink reason is reported as
// CantWrite, with the file, errno and kept files copied for the caller's message.
void TellSinkFailure(const TSinkFailure& failure, TDownloadResult& why) {
    why.Reason = failure.Reason == TSinkFailure::TReason::CantCreate ? TDownloadReason::CantCreate
                                                                     : TDownloadReason::CantWrite;
    why.FailedFile = failure.FileName;
    why.Errno = failure.Errno;
    why.Kept = failure.Kept;
}

} // namespace

// --- The WAV part writer -----------------------------------------------------------------------

TWaveDownloadOutput::TWaveDownloadOutput(TWaveDownloadOptions options)
    : Options(std::move(options)) {}

TWaveDownloadOutput::~TWaveDownloadOutput() = default;

bool TWaveDownloadOutput::Begin(TCustomRecorder& recorder, const TRecordToDownload& record,
                                TDownloadResult& result) {
    // The writer takes the file's name as the base of its parts when it is made.
    Wave.SetFileName(Options.FileName);
    Wave.SetFormat(record.WaveFormat);
    // Sink dereferences Writer, so it is usable only once this line has run in a successful Begin.
    Writer = std::make_unique<TRecorderWaveFile>(Wave);
    // A split size of 0 leaves the writer's own largest part; a size the writer refuses ends the
    // download as RecorderFailed under the operation name ReadSFThread.
    if (Options.SplitSize > 0 && !Writer->SetMaxPartSize(Options.SplitSize)) {
        result.Outcome = {TOperationOutcome::TKind::Failed, "ReadSFThread", 0, 0,
                          "The split size is too small"};
        result.Reason = TDownloadReason::RecorderFailed;
        return false;
    }
    // Only an uploaded recording skips the add-info record; a recording not downloaded or already
    // downloaded gets one.
    if (record.Status == StatusUploaded) {
        Writer->SetUploaded(1);
    } else {
        Wave.SetAddInfo(MakeAddInfo(recorder, record));
        Writer->SetUploaded(0);
    }
    Writer->SetSourceCompression(record.SourceCompression);
    Writer->SetSerialNumber(recorder.GetSerialNumber());
    // An empty Random leaves the writer's own tone source in place.
    if (Options.Random)
        Writer->SetRandomSource(Options.Random);
    // The result tells why a part failed; the caller shows it.
    Writer->SetErrorReport(
        [](const std::string&, const std::string& text) { WriteDebugLog(text); });
    return true;
}

TCustomFile& TWaveDownloadOutput::Sink() {
    return *Writer;
}

void TWaveDownloadOutput::Abandon() {
    if (Writer)
        Writer->Abandon();
}

// Also false before Begin has made a writer, so it can be asked at any time.
bool TWaveDownloadOutput::Failed(TDownloadResult& why) const {
    if (!Writer || !Writer->HasFailed())
        return false;
    TellSinkFailure(Writer->GetFailure(), why);
    return true;
}

// Parts are finished and flushed before ConfirmTargets sees their names, and committed only after
// it agrees; declining abandons what was written so the user's files stay. A read with no audio
// has no parts and skips the question.
bool TWaveDownloadOutput::Finish(TDownloadResult& result) {
    if (!Writer->FinishParts()) {
        TellSinkFailure(Writer->GetFailure(), result);
        return false;
    }
    const std::vector<std::string>& parts = Writer->GetPartFileNames();
    if (Options.ConfirmTargets && !parts.empty() && !Options.ConfirmTargets(parts)) {
        Writer->Abandon();
        result.Reason = TDownloadReason::Declined;
        return false;
    }
    if (!Writer->Commit()) {
        TellSinkFailure(Writer->GetFailure(), result);
        return false;
    }
    result.Files = Writer->GetPartFileNames();
    return true;
}

// --- The raw export ----------------------------------------------------------------------------

TRawDownloadOutput::TRawDownloadOutput(std::string fileName) : FileName(std::move(fileName)) {
    // Every report is logged, but only the first is kept, and Begin, Failed and Finish prefer it
    // over Export.GetError.
    Export.SetErrorReport([this](const std::string&, const std::string& text) {
        WriteDebugLog(text);
        if (Reported.empty())
            Reported = text;
    });
}

bool TRawDownloadOutput::Begin(TCustomRecorder&, const TRecordToDownload& record,
                               TDownloadResult& result) {
    // Only the channel count and sample rate are needed; the recorder is not used.
    if (Export.Begin(FileName, record.WaveFormat.Channels, record.WaveFormat.SamplesPerSec))
        return true;
    Tell(result, Reported.empty() ? Export.GetError() : Reported);
    return false;
}

TCustomFile& TRawDownloadOutput::Sink() {
    return Export.GetSink();
}

void TRawDownloadOutput::Abandon() {
    // A failure the conversion met on its own thread is reported now.
    Export.Abandon();
}

// Becomes true as soon as any error has been reported, including one the conversion thread met and
// the export surfaced later.
bool TRawDownloadOutput::Failed(TDownloadResult& why) const {
    if (Reported.empty())
        return false;
    Tell(why, Reported);
    return true;
}

bool TRawDownloadOutput::Finish(TDownloadResult& result) {
    if (!Export.Finish()) {
        Tell(result, Reported.empty() ? Export.GetError() : Reported);
        return false;
    }
    result.Files = {FileName};
    return true;
}

// A raw failure is always CantWrite, even when the file could not be created, with the export's
// own text in OutputMessage.
void TRawDownloadOutput::Tell(TDownloadResult& why, const std::string& message) const {
    why.Reason = TDownloadReason::CantWrite;
    why.FailedFile = FileName;
    why.OutputMessage = message;
}
