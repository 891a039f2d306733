/*
 * Converts the recorder's settings record and its eight profiles between the structs and a packed
 * byte image, each field at a fixed offset whose layout the static_asserts check at compile time.
 * WriteTo fills a caller's buffer, ToBytes wraps it in an array, and FromBytes reads fields back
 * without checking them, so NormaliseRecSettings is the step that forces read values into range.
 * The password helpers move text in and out of the 21-byte field, with the no-password block as
 * both the empty value and the padding, and the rate functions map codes to hertz.
 */
#include "engine/RecClassesSettings.h"

#include <algorithm>
#include <cstring>

#include "engine/RecClassesBlocks.h"
#include "platform/ByteOrder.h"

namespace {

// Offsets within a profile.
constexpr std::size_t PrfRequest = 0;
constexpr std::size_t PrfNumber = 1;
constexpr std::size_t PrfName = 2;
constexpr std::size_t PrfSampleRate = 10;
constexpr std::size_t PrfCompress = 11;
constexpr std::size_t PrfCompressParam = 12;
constexpr std::size_t PrfCyclicRecord = 13;
constexpr std::size_t PrfCycleBufSize = 14;
constexpr std::size_t PrfTimerType = 15;
constexpr std::size_t PrfTimerStartHour = 16;
constexpr std::size_t PrfTimerStartMin = 17;
constexpr std::size_t PrfTimerStartDay = 18;
constexpr std::size_t PrfTimerStartMonth = 19;
constexpr std::size_t PrfTimerStartYear = 20; // u16
constexpr std::size_t PrfTimerStopHour = 22;
constexpr std::size_t PrfTimerStopMin = 23;
constexpr std::size_t PrfTimerStopDay = 24;
constexpr std::size_t PrfTimerStopMonth = 25;
constexpr std::size_t PrfTimerStopYear = 26; // u16
constexpr std::size_t PrfVas = 28;
constexpr std::size_t PrfVasLevel = 29;
constexpr std::size_t PrfVasTime = 30;
constexpr std::size_t PrfPgacGain = 31;
constexpr std::size_t PrfPgacMode = 32;
constexpr std::size_t PrfPgacFastAttack = 33;
constexpr std::size_t PrfPgacFastRelease = 34;
constexpr std::size_t PrfPgacSlowAttack = 35;
constexpr std::size_t PrfPgacSlowRelease = 36;
// The name's 8 bytes must end where the sample rate starts (2 + 8 = 10), and the last field must
// be the profile's final byte (36 + 1 = 37), so moving an offset without resizing fails to
// compile.
static_assert(PrfName + TRecProfile::NameSize == PrfSampleRate);
static_assert(PrfPgacSlowRelease + 1 == TRecProfile::Size);

// Eight profiles of 37 bytes fill 0..295, so the device-wide bytes start at 296.
static_assert(TRecSettings::ProfilesOfs + TRecSettings::ProfileCount * TRecProfile::Size ==
              TRecSettings::SearchStepOfs);
// Four u16 thresholds take 8 bytes: 299 + 8 = 307.
static_assert(TRecSettings::BatteryThresholdsOfs + 4 * 2 == TRecSettings::AntialiasFilterOfs);
static_assert(TRecSettings::PasswordOfs + TRecSettings::PasswordSize ==
              TRecSettings::LineParamsOfs);
// Thirteen two-byte pairs from 330 end the record at 356.
static_assert(TRecSettings::LineParamsOfs + TRecSettings::PairCount * 2 == TRecSettings::Size);

} // namespace

// The thirteen tags in the order the pairs are stored, matching PairCount.
const std::array<std::uint8_t, 13> LineParamTags = {
    LineTagAnswerAndCallerId, LineTagRingVoltage,         LineTagBusyVoltage,
    LineTagNumberLength,      LineTagRingsBeforeAnswer,   LineTagFirstRequestDelay,
    LineTagRequestDuration,   LineTagRequestFormAndCount, LineTagRequestAmplitude,
    LineTagMinDigits,         LineTagNextRequestDelay,    LineTagDtmfVoltage,
    LineTagDialDelay,
};

// Built once at static initialisation: indices 0..19 are 0xFF and index 20 is zero.
const TPasswordField NoPasswordBlock = [] {
    TPasswordField block;
    block.fill(0xFF);
    block.back() = 0;
    return block;
}();

// The buffer must hold Size bytes; every byte from 0 to 36 is written, and Name goes as eight raw
// bytes with no terminator added.
void TRecProfile::WriteTo(std::uint8_t* p) const {
    p[PrfRequest] = Request;
    p[PrfNumber] = Number;
    std::memcpy(p + PrfName, Name.data(), NameSize);
    p[PrfSampleRate] = SampleRate;
    p[PrfCompress] = Compress;
    p[PrfCompressParam] = CompressParam;
    p[PrfCyclicRecord] = CyclicRecord;
    p[PrfCycleBufSize] = CycleBufSize;
    p[PrfTimerType] = TimerType;
    p[PrfTimerStartHour] = TimerStartHour;
    p[PrfTimerStartMin] = TimerStartMin;
    p[PrfTimerStartDay] = TimerStartDay;
    p[PrfTimerStartMonth] = TimerStartMonth;
    PutU16(p + PrfTimerStartYear, TimerStartYear);
    p[PrfTimerStopHour] = TimerStopHour;
    p[PrfTimerStopMin] = TimerStopMin;
    p[PrfTimerStopDay] = TimerStopDay;
    p[PrfTimerStopMonth] = TimerStopMonth;
    PutU16(p + PrfTimerStopYear, TimerStopYear);
    p[PrfVas] = Vas;
    // The signed level is stored as its two's-complement byte with no negation here;
    // NegateVasLevel is a separate step.
    p[PrfVasLevel] = static_cast<std::uint8_t>(VasLevel);
    p[PrfVasTime] = VasTime;
    p[PrfPgacGain] = PgacGain;
    p[PrfPgacMode] = PgacMode;
    p[PrfPgacFastAttack] = PgacFastAttack;
    p[PrfPgacFastRelease] = PgacFastRelease;
    p[PrfPgacSlowAttack] = PgacSlowAttack;
    p[PrfPgacSlowRelease] = PgacSlowRelease;
}

std::array<std::uint8_t, TRecProfile::Size> TRecProfile::ToBytes() const {
    std::array<std::uint8_t, Size> bytes{};
    WriteTo(bytes.data());
    return bytes;
}

// Copies bytes as they are, with no range checks.
TRecProfile TRecProfile::FromBytes(const std::uint8_t* p) {
    TRecProfile r;
    r.Request = p[PrfRequest];
    r.Number = p[PrfNumber];
    std::memcpy(r.Name.data(), p + PrfName, NameSize);
    r.SampleRate = p[PrfSampleRate];
    r.Compress = p[PrfCompress];
    r.CompressParam = p[PrfCompressParam];
    r.CyclicRecord = p[PrfCyclicRecord];
    r.CycleBufSize = p[PrfCycleBufSize];
    r.TimerType = p[PrfTimerType];
    r.TimerStartHour = p[PrfTimerStartHour];
    r.TimerStartMin = p[PrfTimerStartMin];
    r.TimerStartDay = p[PrfTimerStartDay];
    r.TimerStartMonth = p[PrfTimerStartMonth];
    r.TimerStartYear = GetU16(p + PrfTimerStartYear);
    r.TimerStopHour = p[PrfTimerStopHour];
    r.TimerStopMin = p[PrfTimerStopMin];
    r.TimerStopDay = p[PrfTimerStopDay];
    r.TimerStopMonth = p[PrfTimerStopMonth];
    r.TimerStopYear = GetU16(p + PrfTimerStopYear);
    r.Vas = p[PrfVas];
    // Reads the byte back as signed, so 0xCE gives -50.
    r.VasLevel = static_cast<std::int8_t>(p[PrfVasLevel]);
    r.VasTime = p[PrfVasTime];
    r.PgacGain = p[PrfPgacGain];
    r.PgacMode = p[PrfPgacMode];
    r.PgacFastAttack = p[PrfPgacFastAttack];
    r.PgacFastRelease = p[PrfPgacFastRelease];
    r.PgacSlowAttack = p[PrfPgacSlowAttack];
    r.PgacSlowRelease = p[PrfPgacSlowRelease];
    return r;
}

// Profile i starts at i * 37, so profile 3 starts at byte 111.
void TRecSettings::WriteTo(std::uint8_t* p) const {
    for (std::size_t i = 0; i < ProfileCount; ++i)
        Profiles[i].WriteTo(p + ProfilesOfs + i * TRecProfile::Size);
    p[SearchStepOfs] = SearchStep;
    p[KeyPressTypeOfs] = KeyPressType;
    p[AccessLevelOfs] = AccessLevel;
    for (std::size_t i = 0; i < BatteryThresholds.size(); ++i)
        PutU16(p + BatteryThresholdsOfs + 2 * i, BatteryThresholds[i]);
    p[AntialiasFilterOfs] = AntialiasFilter;
    p[CurrentProfileOfs] = CurrentProfile;
    std::memcpy(p + PasswordOfs, Password.data(), PasswordSize);
    // Tag and value alternate: pair i has its tag at 330 + 2i and its value at the next byte.
    for (std::size_t i = 0; i < PairCount; ++i) {
        p[LineParamsOfs + 2 * i] = LineParams[i].Tag;
        p[LineParamsOfs + 2 * i + 1] = LineParams[i].Value;
    }
}

std::array<std::uint8_t, TRecSettings::Size> TRecSettings::ToBytes() const {
    std::array<std::uint8_t, Size> bytes{};
    WriteTo(bytes.data());
    return bytes;
}

// Fields are taken as stored; a caller wanting the ranges above applies NormaliseRecSettings
// afterwards.
TRecSettings TRecSettings::FromBytes(const std::uint8_t* p) {
    TRecSettings r;
    for (std::size_t i = 0; i < ProfileCount; ++i)
        r.Profiles[i] = TRecProfile::FromBytes(p + ProfilesOfs + i * TRecProfile::Size);
    r.SearchStep = p[SearchStepOfs];
    r.KeyPressType = p[KeyPressTypeOfs];
    r.AccessLevel = p[AccessLevelOfs];
    for (std::size_t i = 0; i < r.BatteryThresholds.size(); ++i)
        r.BatteryThresholds[i] = GetU16(p + BatteryThresholdsOfs + 2 * i);
    r.AntialiasFilter = p[AntialiasFilterOfs];
    r.CurrentProfile = p[CurrentProfileOfs];
    std::memcpy(r.Password.data(), p + PasswordOfs, PasswordSize);
    for (std::size_t i = 0; i < PairCount; ++i)
        r.LineParams[i] = {p[LineParamsOfs + 2 * i], p[LineParamsOfs + 2 * i + 1]};
    return r;
}

// Scans the pairs in stored order, so with duplicate tags the first one wins. The pointer refers
// into this object and lives only as long as it does.
const TLineParamPair* TRecSettings::FindLineParam(std::uint8_t tag) const {
    for (const TLineParamPair& pair : LineParams)
        if (pair.Tag == tag)
            return &pair;
    return nullptr;
}

// A byte of 0x80 or above fails the range check whether char is signed or not.
bool IsValidPassword(const std::string& password) {
    return password.size() <= MaxPasswordLength &&
           std::all_of(password.begin(), password.end(),
                       [](char c) { return c >= 0x20 && c <= 0x7E; });
}

// Starting from the no-password block leaves 0xFF after the terminator, so "abc" gives 'a', 'b',
// 'c', 0, then sixteen 0xFF and the final zero. A 20-character password puts its zero at index 20.
std::optional<TPasswordField> MakePasswordField(const std::string& password) {
    if (!IsValidPassword(password))
        return std::nullopt;
    TPasswordField field = NoPasswordBlock;
    if (password.empty())
        return field;
    std::memcpy(field.data(), password.data(), password.size());
    field[password.size()] = 0;
    return field;
}

std::optional<std::string> PasswordFromField(const TPasswordField& field) {
    // Only the first 20 bytes are compared, so twenty 0xFF bytes read as no password whatever the
    // last byte holds.
    if (std::equal(field.begin(), field.begin() + MaxPasswordLength, NoPasswordBlock.begin()))
        return std::string();
    // A field with no zero byte, or with a zero at index 0, matches neither accepted form.
    const auto zero = std::find(field.begin(), field.end(), std::uint8_t{0});
    if (zero == field.end() || zero == field.begin())
        return std::nullopt;
    std::string password(field.begin(), zero);
    // Rejects fields whose bytes before the zero are not printable, such as 0xFF bytes followed by
    // a zero.
    if (!IsValidPassword(password))
        return std::nullopt;
    return password;
}

// The default case covers both Rate4000 and every unknown code.
std::uint32_t RateCodeToHz(std::uint8_t code) {
    switch (code) {
    case Rate40000:
        return 40000;
    case Rate20000:
        return 20000;
    case Rate13333:
        return 13333;
    case Rate8000:
        return 8000;
    case Rate16000:
        return 16000;
    default:
        return 4000;
    }
}

// Only exact rates match, so 13000 Hz falls to the default, Rate20000.
std::uint8_t HzToRateCode(std::uint32_t hz) {
    switch (hz) {
    case 40000:
        return Rate40000;
    case 20000:
        return Rate20000;
    case 13333:
        return Rate13333;
    case 8000:
        return Rate8000;
    case 4000:
        return Rate4000;
    case 16000:
        return Rate16000;
    default:
        return Rate20000;
    }
}

void NormaliseRecSettings(TRecSettings& s) {
    // An out-of-range current profile is reset to the first profile.
    if (s.CurrentProfile >= TRecSettings::ProfileCount)
        s.CurrentProfile = 0;
    for (std::size_t i = 0; i < TRecSettings::ProfileCount; ++i) {
        TRecProfile& p = s.Profiles[i];
        p.Number = static_cast<std::uint8_t>(i + 1);
        // Codes 0..3 and 5 are kept, and every other code becomes 4; for example, code 9 becomes
        // Rate4000.
        if (p.SampleRate > Rate16000 || p.SampleRate == Rate4000)
            p.SampleRate = Rate4000;
        // Any compression type above ADPCM (2) is read as uncompressed.
        if (p.Compress > CompressAdpcm)
            p.Compress = CompressNone;
    }
    // Only zero is raised to 1; values above 3 stay as stored.
    if (s.AccessLevel == 0)
        s.AccessLevel = 1;
}

// Negation is done in int, so -50 becomes 50. Because -128 has no positive int8 counterpart,
// narrowing 128 back gives -128 again.
std::int8_t NegateVasLevel(std::int8_t level) {
    return static_cast<std::int8_t>(-static_cast<int>(level));
}
