/*
 * Runs one raw export. Begin opens a temporary file beside the target, writes a zeroed header and
 * starts a TSorvaneWaveFile conversion into it. Callers write through GetSink. Finish ends the
 * conversion, writes the byte count into the header's first four bytes, syncs, publishes, closes
 * the file and commits it under FileName. Every failure goes through Fail, which keeps the message
 * and calls Abandon, so the temporary file is removed.
 */
#include "audio/SorvaneExport.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <unistd.h>

#include "audio/SorvaneError.h"
#include "audio/SorvaneSample.h"
#include "audio/SorvaneWaveFile.h"
#include "i18n/VexaLang.h"
#include "i18n/VexaLangReasons.h"
#include "link/DebugLog.h"
#include "platform/ByteOrder.h"
#include "platform/PosixFile.h"

namespace {

std::string BaseFileName(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace

TSorvaneExport::TSorvaneExport() = default;

TSorvaneExport::~TSorvaneExport() {
    Abandon();
}

// Always gives false. Pass report as false when the failure has already been shown, as the sink's
// own failures have been.
bool TSorvaneExport::Fail(const std::string& error, bool report) {
    Error = error;
    WriteDebugLog("Raw export of " + FileName + " failed: " + error);
    if (report && ErrorReport)
        ErrorReport(MessageCaption, error);
    Abandon();
    return false;
}

// Abandon runs first, so a second Begin drops any export still running. errno is cleared before
// each call so an old value is never reported, and a 0 left afterwards becomes EIO. TempName is
// cleared when the open fails, so Abandon removes no file this export did not create.
bool TSorvaneExport::Begin(const std::string& fileName, std::uint16_t channels,
                           std::uint32_t samplesPerSec) {
    Abandon();
    FileName = fileName;
    FileLength = 0;
    Error.clear();
    TempName = MakeTemporaryName(fileName);
    File = std::make_unique<TPosixFile>();
    errno = 0;
    if (!File->Open(TempName, TPosixFile::TMode::CreateTemporary)) {
        const int error = errno;
        TempName.clear();
        return Fail(GetLangConstant("CantCreateStr") + " " + BaseFileName(fileName) + "\n" +
                        SystemReasonText(error != 0 ? error : EIO),
                    true);
    }
    Sink = std::make_unique<TSorvaneWaveFile>(*File);
    Sink->SetMessageCaption(MessageCaption);
    Sink->SetFileName(fileName);
    if (ErrorReport)
        Sink->SetErrorReport(ErrorReport);
    const std::uint8_t header[SorvaneHeaderSize] = {};
    errno = 0;
    if (!File->WriteExact(0, header, sizeof header)) {
        const int error = errno;
        return Fail(SorvaneWriteFailure(fileName, error != 0 ? error : EIO), true);
    }
    // The header is counted in the sink's byte count, so the length written at Finish covers the
    // whole file.
    Sink->AddByteCount(SorvaneHeaderSize);
    try {
        Sink->StartConversion(channels, samplesPerSec);
    } catch (const ESorvaneError& e) {
        return Fail(e.what(), true);
    }
    return true;
}

// Sink is reset by Finish and Abandon, so this also throws after either of them.
TCustomFile& TSorvaneExport::GetSink() {
    if (!Sink)
        throw ESorvaneError("The raw export has not begun");
    return *Sink;
}

bool TSorvaneExport::Finish() {
    if (!Sink || !File)
        return Fail(Error.empty() ? "The raw export has not begun" : Error, false);
    // The sink has reported its own failures already.
    if (!Sink->FinishConversion())
        return Fail(Sink->GetError(), false);
    // PutU32 writes the length over offset 0 of the zeroed header, and the file must then be
    // synced and published before it is closed and committed.
    const std::uint32_t length = Sink->GetByteCount();
    std::uint8_t lengthField[4];
    PutU32(lengthField, length);
    errno = 0;
    if (!File->WriteExact(0, lengthField, sizeof lengthField) || !File->Sync() ||
        !File->Publish()) {
        const int error = errno;
        return Fail(SorvaneWriteFailure(FileName, error != 0 ? error : EIO), true);
    }
    File->Close();
    TCommitError commitError;
    if (!CommitFiles({{TempName, FileName}}, &commitError)) {
        // The commit removed the export; its temporary name may hold the user's file now.
        TempName.clear();
        const int error = commitError.Errno;
        return Fail(GetLangConstant("CantCreateStr") + " " + BaseFileName(FileName) + "\n" +
                        SystemReasonText(error != 0 ? error : EIO) +
                        KeptFilesText(commitError.Kept),
                    true);
    }
    // Resetting everything here leaves the destructor's Abandon with nothing to remove. FileLength
    // is set only on this path.
    TempName.clear();
    Sink.reset();
    File.reset();
    FileLength = length;
    return true;
}

// The conversion is cancelled before the sink and the file it writes to are destroyed, and only
// then is the temporary file removed.
void TSorvaneExport::Abandon() {
    if (Sink)
        Sink->CancelConversion();
    Sink.reset();
    File.reset();
    RemoveTemporary();
}

void TSorvaneExport::RemoveTemporary() {
    if (!TempName.empty())
        RemoveFile(TempName);
    TempName.clear();
}
