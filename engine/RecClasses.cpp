/*
 * Holds the recorder object that runs every device command over a transport pair: image-file
 * exchange and probe for image kinds, adapter exchange and probe for anything else. The
 * constructor installs that pair as the process-wide exchange and probe functions, and the
 * destructor clears them only if they still hold it. IsConnected is the poll: it probes, reads the
 * clock, and on the first success checks the flash geometry before it counts as connected. Refresh
 * then reads the geometry, firmware, serial and settings and starts the header scan on a worker.
 * While that worker runs, most commands throw ERecorderBusy; writes to image kinds are also
 * refused when the image is read-only or its layout is unusable.
 */
#include "engine/RecClasses.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "audio/Wavefunc.h"
#include "engine/RecClassesScan.h"
#include "engine/RecClassesUtils.h"
#include "engine/RecClassesWrite.h"
#include "i18n/VexaLang.h"
#include "link/DebugLog.h"
#include "link/ImageFile.h"
#include "link/SpiLink.h"
#include "platform/ByteOrder.h"

namespace {

// Model class by model number; other numbers leave the class as it was.
bool ModelClassOf(std::uint8_t model, std::uint32_t& modelClass) {
    // Returns false without touching `modelClass` for numbers not listed. Refresh ignores that
    // result, so an unlisted model keeps whatever class was set before.
    switch (model) {
    case 1:
    case 2:
        modelClass = 0;
        return true;
    case 3:
        modelClass = 4;
        return true;
    case 9:
    case 11:
    case 12:
    case 16:
    case 17:
    case 18:
        modelClass = 1;
        return true;
    case 10:
        modelClass = 2;
        return true;
    case 13:
    case 14:
    case 15:
        modelClass = 3;
        return true;
    case 19:
        modelClass = 5;
        return true;
    default:
        return false;
    }
}

// The display name of a model: its text constant, or the bare number when there is none.
std::string ModelDisplayName(std::uint8_t model) {
    std::string name;
    // Both a throwing lookup and an empty text fall back to the number: model 7 without a constant
    // shows "7".
    try {
        name = GetLangConstant("RecModelStr" + std::to_string(model));
    } catch (...) {
        LogCaughtException("Caption of model " + std::to_string(model) + " (its number is shown)");
        name.clear();
    }
    return name.empty() ? std::to_string(model) : name;
}

// The factory-default command; the request byte says whether the memory is erased too.
int SendSetDefault(TRecorder& recorder, std::uint8_t request) {
    // The RequestSet variant gets the stricter check, which also refuses an image whose recording
    // area overlaps its bookkeeping. The other variant is refused only for a read-only image.
    if (recorder.GetState() != StateIdle)
        throw ERecorderBusy();
    if (request == RequestSet)
        recorder.RefuseFlashWritesToImage(CmdSetDefault);
    else
        recorder.RefuseWritesToReadOnlyImage(CmdSetDefault);
    std::uint8_t reply[TSetDefaultRecord::Size] = {};
    recorder.Exchange(CmdSetDefault, TSetDefaultRecord{request}.ToBytes().data(),
                      TSetDefaultRecord::Size, reply, TSetDefaultRecord::Size);
    return RecErrSuccess;
}

} // namespace

TTransport SelectTransport(std::uint32_t connectionKind) {
    // Unknown kind numbers are not image connections, so they get the adapter pair: kind 5 (image
    // file) takes the image pair, kind 99 the adapter pair.
    if (IsImageConnection(connectionKind))
        return {ImageExchangeCmd, OpenImageFile};
    return {ExchangeCmd, AdapterProbe};
}

TRecorder::TRecorder(std::uint32_t connectionKind, TRecorderUi& ui)
    : TRecorder(connectionKind, ui, SelectTransport(connectionKind)) {}

// The order matters: the process-wide functions are set from Transport before anything can
// exchange a command. The UI is attached before the state and active flag are set.
TRecorder::TRecorder(std::uint32_t connectionKind, TRecorderUi& ui, TTransport transport)
    : UiLink(ui), Transport(transport), ConnectionKind(connectionKind) {
    WriteDebugLog("Creating recorder instance");
    ImageFileName.clear();
    SetImageFile("", false);
    // The process-wide pair follows the one recorder object that exists at a time.
    ExchangeCmdFunc = Transport.Exchange;
    ProbeRecorderFunc = Transport.Probe;
    Modified.store(true);
    for (std::uint8_t i = 0; i < CompressionCaptions.size(); ++i)
        CompressionCaptions[i] = UiLink.CompressionCaption(i);
    UiLink.AttachRecorder(this);
    SetState(StateIdle);
    SetActive(true);
    Connected = false;
    SetSkipSilence(false);
    AccessGranted = false;
    // Set again here because SetActive changes nothing, the password included, when Active already
    // holds true.
    SettingsRecord.Password = NoPasswordBlock;
    LoadQualityPresets();
    LoadVasPresets();
    LoadAmpPresets();
    WriteDebugLog("Creating recorder instance complete");
}

// Cancel and WaitForOperation come first, so no worker still runs while the UI is detached and the
// block and file lists are cleared.
TRecorder::~TRecorder() {
    // Nothing may leave a destructor: a failed close of the link is only logged.
    try {
        WriteDebugLog("Destroying recorder instance");
        Cancel();
        WaitForOperation();
        UiLink.DetachRecorder(this);
        FreeBlockList.Clear();
        SoundFiles.Clear();
        DriveFiles.Clear();
        SetActive(false);
        WriteDebugLog("Destroying recorder instance complete");
    } catch (const std::exception& error) {
        WriteDebugLog(std::string("Destroying recorder instance: ") + error.what());
    } catch (...) {
        WriteDebugLog("Destroying recorder instance: unexpected error");
    }
    // Function pointers are compared, so a pair that another transport installed in the meantime
    // is left in place.
    if (ExchangeCmdFunc == Transport.Exchange)
        ExchangeCmdFunc = nullptr;
    if (ProbeRecorderFunc == Transport.Probe)
        ProbeRecorderFunc = nullptr;
}

void TRecorder::Exchange(std::uint8_t command, const void* out, std::uint32_t outSize, void* in,
                         std::uint32_t inSize, std::uint32_t timeoutMs) {
    // Without an exchange function this throws a not-connected TERecXchange instead of calling
    // through null. Otherwise the timeout passes straight to the transport.
    if (Transport.Exchange == nullptr)
        throw TERecXchange(RecErrorMessage(RecErrNotConnected), command, RecErrNotConnected);
    Transport.Exchange(command, out, outSize, in, inSize, timeoutMs);
}

std::uint8_t TRecorder::GetBatteryLevel() {
    // Converts millivolts to the 12-bit scale of the thresholds: model 9 has 5000 mV full scale,
    // others 2500 mV. For example, 2000 mV on a non-9 model gives 2000*4095/2500 = 3276 after
    // integer division. Thresholds 3, 2 and 1 are tried in that order; the first one reached is
    // the level, else 0.
    const std::int32_t model = FirmwareVersion >> 8;
    const std::int32_t a = model == 9 ? PowerVoltage * 4095 / 5000 : PowerVoltage * 4095 / 2500;
    for (int level = 3; level >= 1; --level)
        if (a >= SettingsRecord.BatteryThresholds[static_cast<std::size_t>(level)])
            return static_cast<std::uint8_t>(level);
    return 0;
}

int TRecorder::SetRecorderTime(TSystemTime time) {
    if (GetState() != StateIdle)
        throw ERecorderBusy();
    TRtcRecord request;
    request.Request = RequestSet;
    request.Time = SystemTimeToUnixTime(time);
    std::uint8_t reply[TRtcRecord::Size] = {};
    Exchange(CmdRtc, request.ToBytes().data(), TRtcRecord::Size, reply, TRtcRecord::Size);
    return RecErrSuccess;
}

std::string TRecorder::GetModelName() {
    // Integer divisions truncate: 1073741824 total bytes gives 536066, then 148. The text is
    // cached in ModelText as well as returned.
    const std::uint64_t hours = FlashGeometry.TotalBytes() / 2003 / 3600;
    ModelText = ModelName + " " + std::to_string(hours);
    return ModelText;
}

bool TRecorder::IsConnected() {
    // An inactive recorder answers false with no device traffic and drops any granted access.
    if (!Active) {
        Connected = false;
        AccessGranted = false;
        return false;
    }
    // While a worker runs, the UI issues no device command: report what the last poll found.
    if (GetState() != StateIdle)
        return Connected;
    try {
        // A failed probe drops access and resets the password, so access must be checked again
        // after reconnecting.
        if (Transport.Probe == nullptr || !Transport.Probe()) {
            AccessGranted = false;
            Connected = false;
            SettingsRecord.Password = NoPasswordBlock;
            if (IsImageConnection(ConnectionKind) && ImageLayoutRefused())
                TellConnectionRefusalOnce();
            return false;
        }
        // The clock read uses RtcPollTimeoutMs and doubles as the liveness check. If it fails, the
        // TERecXchange catch clears Connected but keeps AccessGranted; only the generic catch
        // clears both.
        std::uint8_t reply[TRtcRecord::Size] = {};
        Exchange(CmdRtc, TRtcRecord{}.ToBytes().data(), TRtcRecord::Size, reply, TRtcRecord::Size,
                 RtcPollTimeoutMs);
        RecorderTime = UnixTimeToSystemTime(TRtcRecord::FromBytes(reply).Time);
        // Only the first successful poll after a disconnect reads the geometry. A bad one leaves
        // Connected false, so every later poll reads it again, while RefusalTold keeps the message
        // to one showing.
        if (!Connected) {
            // Every kind's geometry is checked on connect: nothing may scan a bad one.
            ReadFlashParams();
            if (!GeometryValid) {
                TellConnectionRefusalOnce();
                return false;
            }
            Modified.store(true);
            Connected = true;
            RefusalTold = false;
        }
        // The supply voltage is read only with access granted, so GetBatteryLevel works from the
        // last value read while access is missing.
        if (Connected && AccessGranted) {
            std::uint8_t volts[TPwVoltRecord::Size] = {};
            Exchange(CmdPwVolt, nullptr, 0, volts, TPwVoltRecord::Size);
            PowerVoltage = TPwVoltRecord::FromBytes(volts).Millivolts;
        }
    } catch (const TERecXchange& error) {
        // No recorder answers: the poll says so, and the log says why.
        WriteDebugLogF("Connection poll (not connected): %s; Cmd: %d; ErrCode: %d", error.what(),
                       error.Command(), error.ErrorCode());
        Connected = false;
    } catch (...) {
        LogCaughtException("Connection poll (not connected)");
        Connected = false;
        AccessGranted = false;
    }
    return Connected;
}

// A memory whose layout cannot be used fails every poll the same way: the user hears of it
// once, and the polls go on quietly (each costs a bounded read).
void TRecorder::TellConnectionRefusalOnce() {
    if (RefusalTold)
        return;
    RefusalTold = true;
    // Image kinds name the file in the message; adapter kinds report bad flash geometry.
    UiLink.ShowMessage(IsImageConnection(ConnectionKind)
                           ? FormatLangConstant("ImageUnusableStr", ImageFileName)
                           : LangText("FlashGeometryBadStr"));
}

// GeometryValid set here gates connecting, Refresh, MinRecordTimeOf and GetUploadSize; the reason
// is only logged.
void TRecorder::ReadFlashParams() {
    std::uint8_t reply[TFlashParamRecord::Size] = {};
    Exchange(CmdFlashParam, nullptr, 0, reply, TFlashParamRecord::Size);
    const TFlashParamRecord r = TFlashParamRecord::FromBytes(reply);
    FlashGeometry = TFlashGeometry::FromFlashParams(r.FlashCount, r.PagesPerBlock, r.BlocksPerFlash,
                                                    r.PageSize, r.FirstRecBlock, r.TransferDivisor);
    std::string why;
    GeometryValid = FlashGeometry.IsValid(&why);
    if (!GeometryValid)
        WriteDebugLog("ERROR: Invalid flash geometry: " + why + ". Transfer divisor " +
                      std::to_string(r.TransferDivisor));
}

std::uint64_t TRecorder::GetMinRecordTime() {
    // An out-of-range profile index falls back to profile 0, for example when CurrentProfile
    // equals ProfileCount.
    const std::size_t current = SettingsRecord.CurrentProfile < TRecSettings::ProfileCount
                                    ? SettingsRecord.CurrentProfile
                                    : 0;
    return MinRecordTimeOf(SettingsRecord.Profiles[current]);
}

std::uint64_t TRecorder::MinRecordTimeOf(const TRecProfile& profile) const {
    if (!GeometryValid)
        return 0;
    // Seconds for one block times the free block count, rounded to nearest: 2.5 s per block and 10
    // free blocks give 25. A non-finite or non-positive result gives 0.
    const long double seconds =
        CalcSecondsPerBlock(1, profile.SampleRate, profile.CompressParam, profile.Compress) *
        FreeBlockList.Count();
    if (!std::isfinite(static_cast<double>(seconds)) || seconds <= 0)
        return 0;
    return static_cast<std::uint64_t>(std::llround(seconds));
}

void TRecorder::SetSkipSilence(bool skip) {
    // `exchange` returns the previous value, so only a real change marks Modified.
    if (SkipSilence.exchange(skip) != skip)
        Modified.store(true);
}

void TRecorder::SetImageFileName(const std::string& name) {
    // A running operation reads the image: it keeps the file it started with.
    if (GetState() != StateIdle)
        throw ERecorderBusy();
    // RefusalTold is cleared so that a refusal of the new file is shown. The demo flag is passed
    // true only for the demo kind.
    ImageFileName = name;
    RefusalTold = false;
    SetImageFile(name, IsDemoConnection(ConnectionKind));
}

void TRecorder::SetActive(bool active) {
    // Repeated calls with the same value do nothing. Deactivating sends CmdCloseLink only when
    // connected and idle, and it does not clear Connected; IsConnected does that on its next call.
    // The command can throw, which the destructor catches.
    if (active == Active)
        return;
    Active = active;
    if (active) {
        SettingsRecord.Password = NoPasswordBlock;
    } else if (Connected && GetState() == StateIdle) {
        Exchange(CmdCloseLink, nullptr, 0, nullptr, 0);
    }
}

void TRecorder::Refresh() {
    // The reads run in a fixed order: geometry first, because a bad one throws with Connected
    // cleared and nothing else is read. Then come firmware, model, serial, pending status changes
    // and settings. Captions are fetched again after the UI restores the settings, and the header
    // scan starts last as a worker in StateRunning.
    if (GetState() != StateIdle)
        throw ERecorderBusy();
    ReadFlashParams();
    if (!GeometryValid) {
        Connected = false;
        throw TERecXchange(LangText("FlashGeometryBadStr"), CmdFlashParam, RecErrInSize);
    }
    std::uint8_t version[TFwVerRecord::Size] = {};
    Exchange(CmdFwVer, nullptr, 0, version, TFwVerRecord::Size);
    FirmwareVersion = TFwVerRecord::FromBytes(version).Version;
    const auto model = static_cast<std::uint8_t>(FirmwareVersion >> 8);
    ModelName = ModelDisplayName(model);
    ModelClassOf(model, ModelClass);

    std::uint8_t product[TProdParamRecord::Size] = {};
    Exchange(CmdProdParam, TProdParamRecord{}.ToBytes().data(), TProdParamRecord::Size, product,
             TProdParamRecord::Size);
    SerialNumber = std::to_string(TProdParamRecord::FromBytes(product).SerialNumber);
    RestoreInterruptedStatusChanges();

    ReadSettings();
    UiLink.RestoreSettings();
    for (std::uint8_t i = 0; i < CompressionCaptions.size(); ++i)
        CompressionCaptions[i] = UiLink.CompressionCaption(i);
    StartOperation(StateRunning, "ReadHeadersThread", [this] { TMemoryScan(*this).Run(); });
}

const std::string& TRecorder::CompressionCaption(std::uint8_t sourceCompression) const {
    // A function-local static, so the returned reference stays valid; any code past the caption
    // count reads "Unknown".
    static const std::string unknown = "Unknown";
    return sourceCompression < CompressionCaptions.size() ? CompressionCaptions[sourceCompression]
                                                          : unknown;
}

bool TRecorder::CheckPassword(const std::string& password) {
    if (GetState() != StateIdle)
        throw ERecorderBusy();
    // The field is rebuilt from the no-password block on every try, so nothing of an earlier,
    // longer try is sent along.
    const std::optional<TPasswordField> field = MakePasswordField(password);
    // An invalid password revokes any earlier access without contacting the recorder.
    if (!field) {
        WriteDebugLog("Password refused: only up to 20 printable ASCII characters");
        AccessGranted = false;
        return false;
    }
    // The settings keep this field whatever the recorder answers.
    SettingsRecord.Password = *field;
    TCheckPwRecord request;
    request.Request = RequestGet;
    std::copy_n(field->begin(), TCheckPwRecord::PasswordSize, request.Password.begin());
    std::uint8_t reply[TCheckPwRecord::Size] = {};
    Exchange(CmdCheckPw, request.ToBytes().data(), TCheckPwRecord::Size, reply,
             TCheckPwRecord::Size);
    // Access depends on reply bytes from index 1 to the end matching the same number of leading
    // bytes of the field; byte 0 is not compared.
    AccessGranted = std::equal(reply + 1, reply + TCheckPwRecord::Size, field->begin());
    return AccessGranted;
}

void TRecorder::RefuseWritesToReadOnlyImage(std::uint8_t command) const {
    if (IsImageConnection(ConnectionKind) && ImageFileIsReadOnly())
        throw TERecXchange(FormatLangConstant("ImageReadOnlyStr", ImageFileName), command,
                           RecErrIo);
}

void TRecorder::RefuseFlashWritesToImage(std::uint8_t command) const {
    RefuseWritesToReadOnlyImage(command);
    if (IsImageConnection(ConnectionKind) && ImageRecordingAreaOverlapsBookkeeping())
        throw TERecXchange(FormatLangConstant("ImageLayoutBadStr", ImageFileName), command,
                           RecErrIo);
}

int TRecorder::SetDefaultAndErase() {
    return SendSetDefault(*this, RequestSet);
}

int TRecorder::SetDefault() {
    return SendSetDefault(*this, RequestGet);
}

// Returns a byte count, or -1 for an unsupported format or rate. For 160000 bytes of 16-bit mono
// at 8000 Hz: none gives 160000, ADPCM 2-bit 20000, other ADPCM 40000, u-law 80000. At 40000 Hz
// only none is accepted.
std::int64_t CalcUploadSize(const TWaveFormat& format, std::uint64_t dataSize,
                            std::uint8_t compression, std::uint8_t param) {
    // Only 16-bit PCM mono can be encoded for the recorder.
    if (format.FormatTag != WaveFormatPcm || format.BitsPerSample != 16 || format.Channels != 1)
        return -1;
    const std::uint32_t rate = format.SamplesPerSec;
    const auto size = static_cast<std::int64_t>(dataSize);
    auto rateIn = [rate](std::initializer_list<std::uint32_t> rates) {
        return std::find(rates.begin(), rates.end(), rate) != rates.end();
    };
    switch (compression) {
    case CompressNone:
        return rateIn({4000, 8000, 13333, 20000, 40000}) ? size : -1;
    case CompressAdpcm:
        if (!rateIn({4000, 8000}))
            return -1;
        return param == AdpcmParam2Bit ? size / 8 : size / 4;
    case CompressULaw:
        return rateIn({4000, 8000, 13333, 20000}) ? size / 2 : -1;
    default:
        return -1;
    }
}

std::int64_t TRecorder::GetUploadSize(TWaveFile& wave) {
    const std::int64_t estimate = CalcUploadSize(wave.GetFormat(), wave.GetDataSize(),
                                                 UploadCompression, UploadCompressParam);
    // A refused format, or geometry not yet valid, returns the plain estimate; the block count
    // below needs valid geometry.
    if (estimate < 0 || !GeometryValid)
        return estimate;
    // Counted in the blocks the encoder really fills, in the units of GetFreeMemory, so the
    // main window's question about a partial upload and the upload itself agree.
    try {
        const TUploadPageEncoder encoder(FlashGeometry, UploadCompression, UploadCompressParam,
                                         wave.GetFormat().SamplesPerSec);
        // dataSize / 2 is the sample count of 16-bit audio. Each block holds BlockSize minus
        // HeaderAreaSize bytes of audio.
        const std::uint64_t blocks = encoder.BlocksFor(wave.GetDataSize() / 2);
        return static_cast<std::int64_t>(blocks) *
               (static_cast<std::int64_t>(FlashGeometry.BlockSize()) -
                static_cast<std::int64_t>(HeaderAreaSize));
    } catch (const EUploadRefused&) {
        return -1;
    }
}

std::int32_t TRecorder::ChooseUploadFormat() {
    // A cancelled dialog returns -1 and leaves the upload settings unchanged. Choosing None keeps
    // the previous parameter, and the u-law scale index is capped at 4.
    const std::optional<TUploadFormatChoice> choice = UiLink.ChooseUploadFormat();
    if (!choice)
        return -1;
    switch (choice->Compression) {
    case TUploadFormatChoice::TCompression::None:
        UploadCompression = CompressNone;
        break;
    case TUploadFormatChoice::TCompression::Adpcm2:
        UploadCompression = CompressAdpcm;
        UploadCompressParam = AdpcmParam2Bit;
        break;
    case TUploadFormatChoice::TCompression::Adpcm4:
        UploadCompression = CompressAdpcm;
        UploadCompressParam = 2;
        break;
    case TUploadFormatChoice::TCompression::ULaw:
        UploadCompression = CompressULaw;
        UploadCompressParam = std::min<std::uint8_t>(choice->ULawScaleIndex, 4);
        break;
    }
    return 0;
}

void TRecorder::SetHiddenTabVisible(bool visible) {
    UiLink.SetHiddenTabVisible(visible);
}

void TRecorder::SetLogLevel(std::uint8_t level) {
    SetDebugLogLevel(level);
    // Each side line is 5 + 56 + 5 = 66 characters, the width of the rule, so the banner's edges
    // line up.
    const std::string rule(66, '-');
    const std::string side = "-----" + std::string(56, ' ') + "-----";
    WriteDebugLog(rule);
    for (int i = 0; i < 3; ++i)
        WriteDebugLog(side);
    WriteDebugLog(rule);
}

long double TRecorder::CalcSecondsPerBlock(std::uint16_t channels, std::uint8_t rateCode,
                                           std::uint8_t param, std::uint8_t type) const {
    // Passes this recorder's flash geometry to the free function of the same name.
    return ::CalcSecondsPerBlock(FlashGeometry, channels, rateCode, param, type);
}
