#pragma once

#include <memory>
#include <string>

#include "audio/CrcWaveFile.h"
#include "audio/SorvaneExport.h"
#include "engine/RecDownload.h"

class TCustomFile;
class TRecorderWaveFile;

// What the download of a recording writes into (DownloadRecording): the sink the read fills,
// and what becomes of the files once the read has ended. The download calls Begin, lets the
// read write into Sink, calls Abandon when the read did not succeed, asks Failed, and calls
// Finish only after a read that succeeded into an output that has not failed.
class TDownloadOutput {
public:
    virtual ~TDownloadOutput() = default;

    // Ready for the record's audio; false, with result telling why, when it is not.
    virtual bool Begin(TCustomRecorder& recorder, const TRecordToDownload& record,
                       TDownloadResult& result) = 0;
    // Valid from a successful Begin on.
    virtual TCustomFile& Sink() = 0;
    // Drops whatever was written; the user's files stay as they were.
    virtual void Abandon() = 0;
    // True when the output has stopped taking audio; why then tells the reason.
    virtual bool Failed(TDownloadResult& why) const = 0;
    // The files finished and put in place, named in result.Files; false, with nothing left
    // behind and result telling why, when that fails.
    virtual bool Finish(TDownloadResult& result) = 0;
    // Whether a download through this output marks the recording downloaded.
    virtual bool MarksRecording() const = 0;
};

// The WAV part writer: the recording as a marked WAV file with add-info version 5 (none for
// a recording uploaded from the PC), split into numbered parts at the split size.
class TWaveDownloadOutput final : public TDownloadOutput {
public:
    explicit TWaveDownloadOutput(TWaveDownloadOptions options);
    ~TWaveDownloadOutput() override;
    TWaveDownloadOutput(const TWaveDownloadOutput&) = delete;
    TWaveDownloadOutput& operator=(const TWaveDownloadOutput&) = delete;

    bool Begin(TCustomRecorder& recorder, const TRecordToDownload& record,
               TDownloadResult& result) override;
    TCustomFile& Sink() override;
    void Abandon() override;
    bool Failed(TDownloadResult& why) const override;
    // The mark stream ended, the mark record and check word stored, every part closed and
    // flushed; once ConfirmTargets agrees, the parts are put in place together.
    bool Finish(TDownloadResult& result) override;
    bool MarksRecording() const override { return Options.MarkDownloaded; }

private:
    TWaveDownloadOptions Options;
    TCrcWaveFile Wave;
    std::unique_ptr<TRecorderWaveFile> Writer; // declared after the file it writes
};

// The raw export: the recording resampled into one ".raw" file, which carries no mark record;
// a recording downloaded this way is never marked. Its failures are told in the export's own
// words (OutputMessage).
class TRawDownloadOutput final : public TDownloadOutput {
public:
    explicit TRawDownloadOutput(std::string fileName);

    bool Begin(TCustomRecorder& recorder, const TRecordToDownload& record,
               TDownloadResult& result) override;
    TCustomFile& Sink() override;
    void Abandon() override;
    bool Failed(TDownloadResult& why) const override;
    // The conversion drained, the length written into the header, the file flushed and put
    // in place.
    bool Finish(TDownloadResult& result) override;
    bool MarksRecording() const override { return false; }

private:
    void Tell(TDownloadResult& why, const std::string& message) const;

    std::string FileName;
    // The first failure the export reported: it names the file and the system's reason. The
    // export reports on the thread that begins, finishes or abandons it (its destructor too,
    // so this outlives it).
    std::string Reported;
    TSorvaneExport Export;
};
