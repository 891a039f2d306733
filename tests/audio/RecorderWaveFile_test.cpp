/*
 * These tests check how the recorder turns audio into wave parts: numbered part names, the spike
 * filter on 16-bit samples, the mark configuration built from a file's add-info and a random
 * source, and how TRecorderWaveFile splits, filters, marks and commits its parts. The sink tests
 * build a TSinkFixture, write the input in chosen pieces with WriteAll, then read each part back
 * with ReadPart. Each part is then checked with ExpectWholePart or against a mark stream rebuilt
 * through mrk_Process. Two groups drive file steps through SetFileStepHook: one forks a child and
 * kills it at each step in turn, and the other fails chosen calls during Commit.
 */
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <set>
#include <sys/wait.h>
#include <unistd.h>

#include "WaveTestSupport.h"
#include "audio/RecorderWaveFile.h"
#include "audio/SpikeFilter.h"
#include "audio/Watermark.h"
#include "audio/WaveAddInfo.h"
#include "platform/PosixFile.h"
#include "tests/support/ByteStreamReader.h"

namespace {

using wavetest::SampleBytes;
using wavetest::Samples;
using wavetest::TTempDir;

// --- Part names and the spike filter ---------------------------------------------------------

TEST(MakeNumberedFileName, NumberGoesBeforeTheExtension) {
    // The part number is padded to four digits, and a wider number is kept whole. Only the file
    // name's last dot counts as its extension; a dot in a folder name does not. A name with no dot
    // gets the number at its end.
    const struct {
        const char* Name;
        std::uint32_t Part;
        const char* Expected;
    } cases[] = {
        {"/rec/call.wav", 1, "/rec/call_0001.wav"},
        {"/rec/call.wav", 12, "/rec/call_0012.wav"},
        {"/rec/call.wav", 12345, "/rec/call_12345.wav"},
        {"/rec/x.tar.gz", 2, "/rec/x.tar_0002.gz"},
        {"/rec.d/call", 3, "/rec.d/call_0003"},
        {"call", 4, "call_0004"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MakeNumberedFileName(c.Name, c.Part), c.Expected) << c.Name;
}

// FilterSpikes works in place on raw bytes, so the samples round-trip through a byte buffer. The
// count passed is in samples, not frames.
std::vector<std::int16_t> Filtered(std::vector<std::int16_t> samples, unsigned channels) {
    auto bytes = SampleBytes(samples);
    FilterSpikes(bytes.data(), samples.size(), channels);
    return Samples(bytes.data(), bytes.size());
}

TEST(SpikeFilter, ReplacesLoneSpikesByTheMeanOfTheirNeighbours) {
    using V = std::vector<std::int16_t>;
    // These cases set the filter's rules. The first two and the last two samples are never
    // changed, and four samples pass through untouched. A lone jump is replaced, while a lasting
    // step or noisy surroundings keep it. The replacement is the neighbours' mean, truncated
    // toward zero, so 11 and 12 give 11 and -11 and -12 give -11.
    const struct {
        const char* Name;
        V In;
        V Out;
    } cases[] = {
        {"positive spike", {10, 10, 11, 500, 12, 12, 12}, {10, 10, 11, 11, 12, 12, 12}},
        {"mean truncates toward zero",
         {-10, -10, -11, -500, -12, -12, -12},
         {-10, -10, -11, -11, -12, -12, -12}},
        {"full-scale spike", {0, 0, 0, 32767, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0}},
        {"steps are not spikes", {0, 0, 0, 900, 900, 900, 900}, {0, 0, 0, 900, 900, 900, 900}},
        {"noisy neighbours keep it", {0, 500, 0, 900, 0, 500, 0}, {0, 500, 0, 900, 0, 500, 0}},
        {"first two and last two stay", {900, 0, 0, 0, 0, 0, 900}, {900, 0, 0, 0, 0, 0, 900}},
        {"second and second-last stay", {0, 900, 0, 0, 0, 900, 0}, {0, 900, 0, 0, 0, 900, 0}},
        // 300 is a spike only beside the 1000 already smoothed to 0.
        {"smoothed samples count as smoothed",
         {0, 0, 0, 1000, 0, 300, 0, 0},
         {0, 0, 0, 0, 0, 0, 0, 0}},
        {"too short to filter", {0, 0, 900, 0}, {0, 0, 900, 0}},
        {"extreme differences do not overflow",
         {-32768, -32768, -32768, 32767, -32768, -32768},
         {-32768, -32768, -32768, -32768, -32768, -32768}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Filtered(c.In, 1), c.Out) << c.Name;
}

TEST(SpikeFilter, EachChannelOnItsOwn) {
    // Left: a lone spike of 300 among zeros; right: steady 1000. Filtering the interleaved
    // stream as one would keep the spike (its neighbours would be right samples).
    std::vector<std::int16_t> stereo;
    const std::int16_t left[] = {0, 0, 0, 300, 0, 0, 0};
    for (std::int16_t l : left) {
        stereo.push_back(l);
        stereo.push_back(1000);
    }
    std::vector<std::int16_t> expected = stereo;
    // Index 6 is the left sample of frame 3, the 300, and every right-channel 1000 stays.
    expected[6] = 0;
    EXPECT_EQ(Filtered(stereo, 2), expected);
    // Read as one channel, each left sample sits between two 1000s, so nothing is lone and the
    // stream comes back unchanged.
    EXPECT_EQ(Filtered(stereo, 1), stereo);
}

// --- The mark configuration of a part --------------------------------------------------------

TEST(SetupWatermark, ConfigurationFromTheFileAndTheRandomSource) {
    TCrcWaveFile wave;
    SetPcmFormat(&wave.GetFormat(), 2, 8000, 16);
    TWaveAddInfo info;
    info.RecordTime = {2001, 2, 0, 3, 4, 5, 6, 0};
    ASSERT_TRUE(wave.SetAddInfo(BuildWaveAddInfo(info)));
    const std::string serial = "123456789012345678901234"; // cut to 20
    for (bool highest : {false, true}) {
        SCOPED_TRACE(highest);
        // The source returns either 0 or n - 1, the two ends of its range. The tone frequencies
        // checked below are therefore the lowest and highest that MakeWatermarkConfig can pick
        // from it.
        const TMarkRandom random = [highest](std::uint32_t n) { return highest ? n - 1 : 0; };
        const TMarkConfig c = MakeWatermarkConfig(wave, 3, 1, serial, random);
        EXPECT_EQ(std::string(c.Identity.begin(), c.Identity.end()), serial.substr(0, 20));
        EXPECT_EQ(c.Flags, 3);
        EXPECT_EQ(c.RecordTime, 981173106u); // 2001-02-03 04:05:06
        EXPECT_EQ(c.SampleRate, 8000);
        EXPECT_EQ(c.Channels, 2);
        EXPECT_EQ(c.BitsPerSample, 16);
        EXPECT_EQ(c.InfoA, 3);
        EXPECT_EQ(c.InfoB, 1);
        EXPECT_FLOAT_EQ(c.Tones[0].Frequency, highest ? 14.0f : 5.0f);
        EXPECT_FLOAT_EQ(c.Tones[1].Frequency, highest ? 3750.0f : 3550.0f);
        EXPECT_FLOAT_EQ(c.Tones[2].Frequency, highest ? 3950.0f : 3755.0f);
        EXPECT_EQ(c.Tones[0].Amplitude, 80);
        EXPECT_EQ(c.Tones[1].Amplitude, 6);
        EXPECT_EQ(c.Tones[2].Amplitude, 6);
    }
    // Once the add-info is removed, the record time is 0. SystemTimeToMarkSeconds also gives 0 for
    // a 1969 time and for month 13.
    wave.ClearAddInfo();
    EXPECT_EQ(MakeWatermarkConfig(wave, 0, 0, "", MakeTimeSeededMarkRandom()).RecordTime, 0u);
    EXPECT_EQ(SystemTimeToMarkSeconds({1969, 12, 3, 31, 23, 59, 59, 0}), 0u);
    EXPECT_EQ(SystemTimeToMarkSeconds({2020, 13, 0, 1, 0, 0, 0, 0}), 0u);
}

// --- The sink --------------------------------------------------------------------------------

const TMarkRandom MiddleRandom = [](std::uint32_t n) { return n / 2; };

// The fixture writes to a fresh temporary folder at 8000 Hz. With add-info, the file carries a
// serial, model, record time and source compression, and the sink is marked as not uploaded.
// Without add-info, the sink is marked as uploaded. Error reports are collected in Reports.
struct TSinkFixture {
    TTempDir Dir;
    TCrcWaveFile Wave;
    std::unique_ptr<TRecorderWaveFile> Sink;
    std::vector<std::pair<std::string, std::string>> Reports;

    TSinkFixture(std::uint16_t channels, std::uint16_t bits, bool withAddInfo,
                 const std::string& name = "call.wav") {
        Wave.SetFileName(Dir.File(name));
        SetPcmFormat(&Wave.GetFormat(), channels, 8000, bits);
        Sink = std::make_unique<TRecorderWaveFile>(Wave);
        if (withAddInfo) {
            TWaveAddInfo info;
            info.SerialNumber = u"SER12345";
            info.ModelName = u"Q70";
            info.RecordTime = {2024, 3, 5, 15, 10, 20, 30, 0};
            info.SourceCompression = 2;
            EXPECT_TRUE(Wave.SetAddInfo(BuildWaveAddInfo(info)));
        }
        Sink->SetSerialNumber("SER12345");
        Sink->SetSourceCompression(2);
        Sink->SetUploaded(withAddInfo ? 0 : 1);
        // A fixed random source makes the mark reproducible, so the tests can rebuild the exact
        // expected bytes.
        Sink->SetRandomSource(MiddleRandom);
        Sink->SetErrorReport([this](const std::string& caption, const std::string& text) {
            Reports.emplace_back(caption, text);
        });
    }

    // The pieces must add up to the whole input, each Write must accept its full piece, and Finish
    // closes the last part.
    void WriteAll(const std::vector<std::uint8_t>& input, const std::vector<std::size_t>& pieces) {
        std::size_t at = 0;
        for (std::size_t piece : pieces) {
            ASSERT_EQ(Sink->Write(input.data() + at, static_cast<std::int32_t>(piece)),
                      static_cast<std::int32_t>(piece));
            at += piece;
        }
        ASSERT_EQ(at, input.size());
        ASSERT_TRUE(Sink->Finish());
    }
};

struct TPart {
    std::vector<std::uint8_t> Data;
    std::vector<std::uint8_t> AddInfo;
    bool HasAddInfo = false;
    std::uint64_t FileSize = 0;
};

// The whole data chunk is read, including the records the sink puts around the audio, together
// with the add-info and the file's size on disk.
TPart ReadPart(const std::string& path) {
    TPart part;
    TWaveFile wave;
    wave.SetFileName(path);
    EXPECT_TRUE(wave.Open()) << path;
    part.Data.resize(wave.GetDataSize());
    EXPECT_EQ(wave.Read(part.Data.data(), static_cast<std::int32_t>(part.Data.size())),
              static_cast<std::int32_t>(part.Data.size()));
    part.HasAddInfo = wave.HasAddInfo();
    part.AddInfo = wave.GetAddInfo();
    wave.Close();
    part.FileSize = std::filesystem::file_size(path);
    return part;
}

std::int32_t CheckData(const std::vector<std::uint8_t>& data, const std::uint8_t* trailer) {
    // ExpectWholePart requires 0 from this check of the data against the trailer record.
    return MarkCheck(testsupport::ByteStreamReader(data), trailer, nullptr);
}

// What a part must hold: its own records, check word and mark in the add-info.
void ExpectWholePart(const TPart& part) {
    // Each part holds 64 bytes before its audio and 64 after it, so 128 bytes is the least a part
    // can hold. The last 64 bytes are the trailer record.
    ASSERT_GE(part.Data.size(), 128u);
    const std::uint8_t* trailer = part.Data.data() + part.Data.size() - 64;
    EXPECT_EQ(CheckData(part.Data, trailer), 0);
    if (!part.HasAddInfo)
        return;
    // The add-info is 170 bytes. Its check word encodes the zlib register of the whole data chunk,
    // and its mark record must equal the trailer byte for byte.
    ASSERT_EQ(part.AddInfo.size(), 170u);
    const TWaveAddInfo info = ParseWaveAddInfo(part.AddInfo.data(), 170);
    EXPECT_EQ(info.CheckWord,
              EncodeWaveCheckWord(5, wavetest::ZlibRegister(part.Data.data(), part.Data.size())));
    EXPECT_EQ(std::memcmp(info.MarkRecord.data(), trailer, 64), 0);
    EXPECT_EQ(info.SerialNumber, u"SER12345");
}

// A smooth stereo signal the spike filter leaves alone, different in every frame.
std::vector<std::uint8_t> Triangle(std::size_t frames) {
    std::vector<std::int16_t> samples;
    for (std::size_t i = 0; i < frames; ++i) {
        const int phase = static_cast<int>(i % 8000);
        // Over each 8000 frames the left channel climbs from -10000 and falls back in steps of 5,
        // and the right channel is minus half of the left. Steps that small are never lone spikes.
        const int v = (phase < 4000 ? phase : 8000 - phase) * 5 - 10000;
        samples.push_back(static_cast<std::int16_t>(v));
        samples.push_back(static_cast<std::int16_t>(-v / 2));
    }
    return SampleBytes(samples);
}

TEST(RecorderWaveFile, OneFileUnderTheBaseNameWhenTheLimitIsNotReached) {
    // 30000 samples make 60000 bytes, written as 10000, 20000 and 30000. No limit is set, so the
    // default maximum keeps it all in one file under the base name.
    TSinkFixture f(1, 16, true);
    std::vector<std::int16_t> samples(30000);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<std::int16_t>((i * 13) % 3000);
    const auto input = SampleBytes(samples);
    f.WriteAll(input, {10000, 20000, 30000});
    EXPECT_EQ(f.Dir.EntryCount(), 1u);
    EXPECT_EQ(f.Sink->GetPartFileNames(), std::vector<std::string>{f.Dir.File("call.wav")});
    const TPart part = ReadPart(f.Dir.File("call.wav"));
    // The extra 128 bytes are the two 64-byte records.
    EXPECT_EQ(part.Data.size(), input.size() + 128);
    ExpectWholePart(part);
    const TMarkRecord trailer =
        DecodeMarkRecord(UnscrambleMarkRecord(part.Data.data() + part.Data.size() - 64));
    // InfoA and InfoB match the fixture's SetSourceCompression(2) and SetUploaded(0). The trailer
    // counts the audio bytes and takes the record time from the add-info.
    EXPECT_EQ(trailer.InfoA, 2);
    EXPECT_EQ(trailer.InfoB, 0);
    EXPECT_EQ(trailer.ByteCounter, input.size());
    EXPECT_EQ(trailer.RecordTime, SystemTimeToMarkSeconds({2024, 3, 5, 15, 10, 20, 30, 0}));
    EXPECT_EQ(std::memcmp(trailer.Identity.data(), "SER12345\0", 9), 0);
    EXPECT_TRUE(f.Reports.empty());
}

TEST(RecorderWaveFile, SplitPartsAreWholeAndLoseNothing) {
    TSinkFixture f(2, 16, true);
    ASSERT_TRUE(f.Sink->SetMaxPartSize(64 * 1024));
    // 90000 stereo frames make 360000 bytes, and a 64 KiB limit per file turns that into six
    // parts.
    const auto input = Triangle(90000); // 360000 bytes: six parts
    // Pieces that are whole samples but not whole frames, one spanning several parts.
    f.WriteAll(input, {10002, 7778, 150000, 2, 62218, 130000});
    const auto& names = f.Sink->GetPartFileNames();
    ASSERT_EQ(names.size(), 6u);
    EXPECT_EQ(f.Dir.EntryCount(), 6u);
    std::vector<std::uint8_t> audio;
    for (std::size_t n = 0; n < names.size(); ++n) {
        SCOPED_TRACE(n);
        EXPECT_EQ(names[n], n == 0 ? f.Dir.File("call.wav")
                                   : f.Dir.File("call_000" + std::to_string(n) + ".wav"));
        const TPart part = ReadPart(names[n]);
        ExpectWholePart(part);
        // Every file fits within the limit. Every part but the last is less than one 4-byte frame
        // short of it.
        EXPECT_LE(part.FileSize, 64u * 1024u);
        if (n + 1 < names.size()) {
            EXPECT_GT(part.FileSize, 64u * 1024u - 4u); // cut on the last frame that fits
        }
        EXPECT_EQ((part.Data.size() - 128) % 4, 0u); // whole frames
        // The 64-byte records are stripped from both ends, and the audio of all parts is joined in
        // order.
        audio.insert(audio.end(), part.Data.begin() + 64, part.Data.end() - 64);
    }
    ASSERT_EQ(audio.size(), input.size());
    // The marked audio stays within the tones and bit 0 of the input, in order.
    const auto in = Samples(input.data(), input.size());
    const auto out = Samples(audio.data(), audio.size());
    int worst = 0;
    for (std::size_t i = 0; i < in.size(); ++i)
        worst = std::max(worst, std::abs(in[i] - out[i]));
    EXPECT_LE(worst, 94);
}

TEST(RecorderWaveFile, EachPartIsTheMarkStreamOfItsFilteredAudio) {
    TSinkFixture f(2, 16, false);
    // With 20000-byte files, the 48000 bytes of input come to three parts.
    ASSERT_TRUE(f.Sink->SetMaxPartSize(20000));
    std::vector<std::int16_t> samples(24000);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<std::int16_t>(i % 97 == 0 ? 20000 : (i % 5) * 3);
    const auto input = SampleBytes(samples);
    const std::vector<std::size_t> pieces = {30000, 18000};
    f.WriteAll(input, pieces);
    ASSERT_EQ(f.Sink->GetPartFileNames().size(), 3u);
    // The filter runs once on each write's whole buffer, each channel apart.
    std::vector<std::uint8_t> filtered = input;
    // The counts are in samples: the 30000-byte first write holds 15000, and the 18000-byte second
    // write holds 9000.
    FilterSpikes(filtered.data(), 15000, 2);
    FilterSpikes(filtered.data() + 30000, 9000, 2);
    ASSERT_NE(filtered, input);

    // The sink hands each write's share of a part to the mark stream in one call.
    std::vector<std::size_t> writeEnds;
    std::size_t end = 0;
    for (std::size_t piece : pieces)
        writeEnds.push_back(end += piece);
    std::size_t at = 0;
    for (const std::string& name : f.Sink->GetPartFileNames()) {
        SCOPED_TRACE(name);
        const TPart part = ReadPart(name);
        EXPECT_FALSE(part.HasAddInfo);
        const std::size_t partEnd = at + part.Data.size() - 128;
        TCrcWaveFile probe;
        SetPcmFormat(&probe.GetFormat(), 2, 8000, 16);
        // A fresh probe for each part restarts the mark state, the same way the sink starts a new
        // mark stream for each part.
        SetupWatermark(probe, 2, 1, "SER12345", MiddleRandom);
        std::vector<std::uint8_t> expected;
        const std::uint8_t* out = nullptr;
        std::int32_t count = 0;
        // The part's audio is fed in chunks that end at the next write end or at the part's end,
        // whichever comes first. A part that spans byte 30000 is therefore fed in two calls.
        while (at < partEnd) {
            const std::size_t next =
                std::min(partEnd, *std::upper_bound(writeEnds.begin(), writeEnds.end(), at));
            mrk_Process(filtered.data() + at, static_cast<std::int32_t>(next - at), &out, &count);
            expected.insert(expected.end(), out, out + count);
            at = next;
        }
        // The null call flushes what the mark stream still holds.
        mrk_Process(nullptr, 0, &out, &count);
        expected.insert(expected.end(), out, out + count);
        EXPECT_EQ(part.Data, expected);
    }
    EXPECT_EQ(at, input.size());
}

TEST(RecorderWaveFile, EightBitDataIsNotFiltered) {
    TSinkFixture f(1, 8, false);
    // Silence of 0x80 with a 0xFF every 50 bytes. The part must equal the mark stream of this
    // input exactly as written.
    std::vector<std::uint8_t> input(3000, 0x80);
    for (std::size_t i = 10; i < input.size(); i += 50)
        input[i] = 0xFF;
    f.WriteAll(input, {input.size()});
    const TPart part = ReadPart(f.Dir.File("call.wav"));
    TCrcWaveFile probe;
    SetPcmFormat(&probe.GetFormat(), 1, 8000, 8);
    SetupWatermark(probe, 2, 1, "SER12345", MiddleRandom);
    std::vector<std::uint8_t> expected;
    const std::uint8_t* out = nullptr;
    std::int32_t count = 0;
    mrk_Process(input.data(), 3000, &out, &count);
    expected.insert(expected.end(), out, out + count);
    mrk_Process(nullptr, 0, &out, &count);
    expected.insert(expected.end(), out, out + count);
    EXPECT_EQ(part.Data, expected);
}

TEST(RecorderWaveFile, NoDataWritesNothing) {
    TSinkFixture f(1, 16, true);
    // A null buffer is taken as no data and not as a failure. With nothing written, Finish creates
    // no file.
    EXPECT_EQ(f.Sink->Write(nullptr, 10), 0);
    EXPECT_FALSE(f.Sink->HasFailed());
    EXPECT_TRUE(f.Sink->Finish());
    EXPECT_EQ(f.Dir.EntryCount(), 0u);
}

TEST(RecorderWaveFile, PartSizeLimits) {
    TCrcWaveFile wave;
    TRecorderWaveFile sink(wave);
    // The default maximum is 0xFFFFFC00. A request below 4096 is refused and keeps the previous
    // value. A request larger than 32 bits can hold is clamped to the default.
    EXPECT_EQ(sink.GetMaxPartSize(), 0xFFFFFC00u);
    EXPECT_FALSE(sink.SetMaxPartSize(4095));
    EXPECT_EQ(sink.GetMaxPartSize(), 0xFFFFFC00u);
    EXPECT_TRUE(sink.SetMaxPartSize(4096));
    EXPECT_EQ(sink.GetMaxPartSize(), 4096u);
    EXPECT_TRUE(sink.SetMaxPartSize(5000ull * 1024 * 1024)); // no wrap past 4 GiB
    EXPECT_EQ(sink.GetMaxPartSize(), 0xFFFFFC00u);
}

TEST(RecorderWaveFile, SmallestLimitStillMakesProgress) {
    TSinkFixture f(1, 16, true);
    // At the 4096-byte minimum, 20000 bytes are spread over several parts. Each part stays within
    // the limit and is whole, and together they hold all the audio.
    ASSERT_TRUE(f.Sink->SetMaxPartSize(4096));
    const auto input = SampleBytes(std::vector<std::int16_t>(10000, 100));
    f.WriteAll(input, {input.size()});
    std::size_t audio = 0;
    for (const std::string& name : f.Sink->GetPartFileNames()) {
        const TPart part = ReadPart(name);
        EXPECT_LE(part.FileSize, 4096u);
        ExpectWholePart(part);
        audio += part.Data.size() - 128;
    }
    EXPECT_EQ(audio, input.size());
}

TEST(RecorderWaveFile, PartThatCannotBeCreatedIsReported) {
    TSinkFixture f(1, 16, true, "missing/folder/call.wav");
    f.Sink->SetMessageCaption("Quorvex 1.0");
    const auto input = SampleBytes(std::vector<std::int16_t>(100, 1));
    // The folder does not exist, so the first part cannot be created and Write returns 0. The one
    // report carries the caption that was set, the part's base name and the system's error text.
    EXPECT_EQ(f.Sink->Write(input.data(), 200), 0);
    ASSERT_EQ(f.Reports.size(), 1u);
    EXPECT_EQ(f.Reports[0].first, "Quorvex 1.0");
    EXPECT_EQ(f.Reports[0].second,
              "Can't create (modify) file call.wav\nNo such file or directory");
    // The read stops here; a later write or the final close reports nothing more.
    EXPECT_EQ(f.Sink->Write(input.data(), 200), 0);
    EXPECT_EQ(f.Reports.size(), 1u);
    // The sink stays failed, Finish returns false, and no part name is recorded.
    EXPECT_TRUE(f.Sink->HasFailed());
    EXPECT_FALSE(f.Sink->Finish());
    EXPECT_TRUE(f.Sink->GetPartFileNames().empty());
}

TEST(RecorderWaveFile, UploadedRecordingHasNoAddInfoButIsMarked) {
    TSinkFixture f(1, 16, false);
    const auto input = SampleBytes(std::vector<std::int16_t>(5000, -7));
    f.WriteAll(input, {input.size()});
    const TPart part = ReadPart(f.Dir.File("call.wav"));
    // The recording was marked uploaded, so there is no add-info. The part still carries both
    // records, with InfoB 1 and a record time of 0, since there is no add-info time to take.
    EXPECT_FALSE(part.HasAddInfo);
    ExpectWholePart(part);
    const TMarkRecord trailer =
        DecodeMarkRecord(UnscrambleMarkRecord(part.Data.data() + part.Data.size() - 64));
    EXPECT_EQ(trailer.InfoB, 1);
    EXPECT_EQ(trailer.RecordTime, 0u);
}

} // namespace

// --- A download killed at any step -----------------------------------------------------------

namespace {

// These are globals because the hook is a plain function. The forked child inherits the values set
// just before the fork.
int StepsLeft = 0;
bool NoUnnamedFiles = false;

// The hook counts file steps down and kills the process on the step that reaches zero, so nothing
// gets a chance to clean up. With NoUnnamedFiles set, it also fails open_tmpfile with EOPNOTSUPP.
int KillingHook(const char* call) {
    if (--StepsLeft == 0)
        ::raise(SIGKILL);
    return NoUnnamedFiles && std::strcmp(call, "open_tmpfile") == 0 ? EOPNOTSUPP : 0;
}

// 6000 samples make 12000 bytes.
const std::vector<std::uint8_t> KillInput = SampleBytes(std::vector<std::int16_t>(6000, 100));

// The split download of the sink into folder; true when it finished.
bool SplitDownload(const std::string& folder, std::vector<std::string>* parts = nullptr) {
    TCrcWaveFile wave;
    wave.SetFileName(folder + "/call.wav");
    SetPcmFormat(&wave.GetFormat(), 1, 8000, 16);
    TRecorderWaveFile sink(wave);
    // 4096-byte parts and 1000-byte writes give several parts. Marking the download as uploaded
    // means no add-info is needed.
    sink.SetMaxPartSize(4096);
    sink.SetUploaded(1);
    sink.SetRandomSource(MiddleRandom);
    for (std::size_t at = 0; at < KillInput.size(); at += 1000) {
        const auto piece =
            static_cast<std::int32_t>(std::min<std::size_t>(1000, KillInput.size() - at));
        if (sink.Write(KillInput.data() + at, piece) != piece)
            return false;
    }
    const bool finished = sink.Finish();
    if (parts != nullptr)
        *parts = sink.GetPartFileNames();
    return finished;
}

TEST(RecorderWaveFile, AKilledSplitDownloadLeavesEachPartOldOrWholeAndNothingAfterTheNextRun) {
    std::vector<std::string> names;
    {
        TTempDir reference;
        // A clean run in a folder of its own gives the part names that the killed runs may leave.
        ASSERT_TRUE(SplitDownload(reference.Path.string(), &names));
        for (std::string& name : names)
            name = std::filesystem::path(name).filename().string();
        ASSERT_GE(names.size(), 3u);
    }
    const std::vector<std::uint8_t> old = {'o', 'l', 'd'};
    for (const bool noUnnamedFiles : {false, true}) {
        SCOPED_TRACE(noUnnamedFiles ? "named temporaries" : "unnamed temporaries");
        TTempDir dir;
        bool finished = false;
        // killAt counts up from 1 until a run gets through every file step, and 5000 bounds the
        // loop.
        for (int killAt = 1; !finished && killAt < 5000; ++killAt) {
            // The user has files under the first two part names.
            for (std::size_t i = 0; i < names.size(); ++i) {
                // Before each run all part names are cleared, and the first two get the 3-byte old
                // file that the download replaces.
                std::filesystem::remove(dir.File(names[i]));
                if (i < 2)
                    wavetest::WriteAll(dir.File(names[i]), old);
            }
            StepsLeft = killAt;
            NoUnnamedFiles = noUnnamedFiles;
            const pid_t child = ::fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                // SIGKILL ends the child without exiting, so WIFEXITED is true only for a run that
                // reached _exit.
                SetFileStepHook(KillingHook);
                ::_exit(SplitDownload(dir.Path.string()) ? 0 : 1);
            }
            int status = 0;
            ASSERT_EQ(::waitpid(child, &status, 0), child);
            finished = WIFEXITED(status);
            if (finished) {
                ASSERT_EQ(WEXITSTATUS(status), 0);
            }
            for (std::size_t i = 0; i < names.size(); ++i) {
                SCOPED_TRACE(names[i] + ", kill at step " + std::to_string(killAt));
                const std::string path = dir.File(names[i]);
                // A part name may be missing only when it had no old file and the run was killed.
                // Otherwise it must hold either the untouched old file, and only if the run was
                // killed, or a whole part.
                if (!std::filesystem::exists(path)) {
                    EXPECT_FALSE(i < 2 || finished);
                    continue;
                }
                if (!finished && i < 2 && wavetest::ReadAll(path) == old)
                    continue;
                ExpectWholePart(ReadPart(path));
            }
            // RemoveStaleTemporaries must clear whatever the killed run left behind, so only part
            // names may remain in the folder.
            RemoveStaleTemporaries(dir.Path.string());
            for (const auto& entry : std::filesystem::directory_iterator(dir.Path)) {
                const std::string name = entry.path().filename().string();
                EXPECT_NE(std::find(names.begin(), names.end(), name), names.end())
                    << name << " left over, kill at step " << killAt;
            }
        }
        EXPECT_TRUE(finished);
    }
}

} // namespace

// --- A commit that fails, and whose undo fails too -------------------------------------------

namespace {

// FailingCalls lists, for each call name, which numbered calls fail. CallCounts numbers each
// name's calls from 1.
std::map<std::string, std::set<int>> FailingCalls;
std::map<std::string, int> CallCounts;

int FailNthCalls(const char* call) {
    // The hook returns EIO for a listed call number and 0 otherwise, so only the chosen steps
    // fail.
    const int n = ++CallCounts[call];
    const auto failing = FailingCalls.find(call);
    return failing != FailingCalls.end() && failing->second.count(n) != 0 ? EIO : 0;
}

// A split download over the user's call.wav and call_0001.wav whose second part cannot take
// its name (the second exchange fails), and whose undo of the first exchange fails as well:
// the user's call.wav waits under the first part's temporary name, or the kept name it was
// moved to. The sink never removes it, and its failure names it.
TEST(RecorderWaveFile, AFailedCommitWhoseUndoFailsNeverRemovesTheUsersFile) {
    // In both cases the second and third renameat2 fail. The rename and unlink failures decide
    // whether the user's call.wav stays under the temporary name or is moved to a kept name.
    const struct {
        const char* Name;
        std::map<std::string, std::set<int>> Failing;
        const char* Marker; // in the name the user's file is kept under
        bool NewPartLeft;   // the first new part could not be removed from call.wav either
    } cases[] = {
        {"stuckUnderTheTemporaryName",
         {{"renameat2", {2, 3}}, {"rename", {1, 2, 3, 4, 5}}, {"unlink", {1}}},
         ".tmp~",
         true},
        {"movedToAKeptName",
         {{"renameat2", {2, 3}}, {"rename", {1, 3}}, {"unlink", {1}}},
         ".kept~",
         false},
    };
    const std::vector<std::uint8_t> oldFirst = {'o', 'l', 'd', '1'};
    const std::vector<std::uint8_t> oldSecond = {'o', 'l', 'd', '2'};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TTempDir dir;
        wavetest::WriteAll(dir.File("call.wav"), oldFirst);
        wavetest::WriteAll(dir.File("call_0001.wav"), oldSecond);
        TSinkFailure failure;
        {
            TCrcWaveFile wave;
            wave.SetFileName(dir.File("call.wav"));
            SetPcmFormat(&wave.GetFormat(), 1, 8000, 16);
            TRecorderWaveFile sink(wave);
            sink.SetMaxPartSize(4096);
            sink.SetUploaded(1);
            sink.SetRandomSource(MiddleRandom);
            // All data is written and FinishParts closes the parts before the hook is installed,
            // so the failures hit only Commit.
            ASSERT_EQ(sink.Write(KillInput.data(), static_cast<std::int32_t>(KillInput.size())),
                      static_cast<std::int32_t>(KillInput.size()));
            ASSERT_TRUE(sink.FinishParts());
            ASSERT_GE(sink.GetPartFileNames().size(), 3u);
            FailingCalls = c.Failing;
            CallCounts.clear();
            SetFileStepHook(FailNthCalls);
            EXPECT_FALSE(sink.Commit());
            // The hook is removed right after Commit, and the failure is copied before Abandon, so
            // the checks below see what Commit reported.
            SetFileStepHook(nullptr);
            failure = sink.GetFailure();
            sink.Abandon();
        }
        // The failure names the second part. It lists one kept file, targeted at call.wav, in the
        // same folder and still holding the first old bytes, while call_0001.wav keeps its own old
        // bytes.
        EXPECT_EQ(failure.Reason, TSinkFailure::TReason::CantCreate);
        EXPECT_EQ(failure.FileName, dir.File("call_0001.wav"));
        ASSERT_EQ(failure.Kept.size(), 1u);
        EXPECT_EQ(failure.Kept[0].Target, dir.File("call.wav"));
        const std::string where = failure.Kept[0].Where;
        EXPECT_EQ(std::filesystem::path(where).parent_path(), dir.Path);
        EXPECT_NE(where.find(c.Marker), std::string::npos) << where;
        EXPECT_EQ(wavetest::ReadAll(where), oldFirst);
        EXPECT_EQ(wavetest::ReadAll(dir.File("call_0001.wav")), oldSecond);
        // Nothing of the download is left but what holds the user's file, and the first part
        // where it could not be removed.
        for (const auto& entry : std::filesystem::directory_iterator(dir.Path)) {
            const std::string path = entry.path().string();
            // Only in the case where the first new part could not be removed may call.wav hold it,
            // and then it must be a whole part.
            if (c.NewPartLeft && path == dir.File("call.wav"))
                ExpectWholePart(ReadPart(path));
            else
                EXPECT_TRUE(path == where || path == dir.File("call_0001.wav")) << path;
        }
    }
}

} // namespace
