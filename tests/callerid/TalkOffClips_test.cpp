// Every moment of speech or music in which a receiver once heard a digit, kept as a short clip
// (data/talkoff, its source named in the README there): played at 8000, 16000 and 40000 Hz, no
// clip may give a digit, an FSK message, a multi-frequency number or a pulse train.

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <string>
#include <vector>

#include "callerid/NorvelDecoder.h"
#include "tests/callerid/SignalKit.h"

namespace norvel_test {
namespace {

// QUORVEX_TEST_SOURCE_DIR must be defined when this file is compiled.
const std::filesystem::path kClipFolder =
    std::filesystem::path(QUORVEX_TEST_SOURCE_DIR) / "data" / "talkoff";

// Reads `size` bytes starting with the highest, so the byte at at + size - 1 ends up most
// significant: 0x40 then 0x1F gives 0x1F40, which is 8000.
uint32_t LittleEndian(const std::vector<char>& bytes, size_t at, int size) {
    uint32_t value = 0;
    for (int i = size - 1; i >= 0; --i) {
        value = (value << 8) | static_cast<uint8_t>(bytes[at + static_cast<size_t>(i)]);
    }
    return value;
}

// The samples of a 16-bit mono PCM WAV file at 8000 Hz; empty when the file is anything else.
TSamples ReadClip(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)),
                                  std::istreambuf_iterator<char>());
    if (bytes.size() < 12 || std::string(bytes.data(), 4) != "RIFF" ||
        std::string(bytes.data() + 8, 4) != "WAVE") {
        return {};
    }
    bool formatGood = false;
    // Walks the RIFF chunks: each one is an ID, a four-byte size and a body.
    for (size_t at = 12; at + 8 <= bytes.size();) {
        const std::string id(bytes.data() + at, 4);
        const uint32_t size = LittleEndian(bytes, at + 4, 4);
        const size_t body = at + 8;
        // Rejects any chunk whose size runs past the end of the file.
        if (size > bytes.size() - body) {
            return {};
        }
        if (id == "fmt " && size >= 16) {
            // Audio format 1 (PCM), one channel, 8000 Hz, and 16 bits per sample at body offset
            // 14.
            formatGood = LittleEndian(bytes, body, 2) == 1 &&
                         LittleEndian(bytes, body + 2, 2) == 1 &&
                         LittleEndian(bytes, body + 4, 4) == kSpanRate &&
                         LittleEndian(bytes, body + 14, 2) == 16;
        } else if (id == "data" && formatGood) {
            TSamples samples(size / 2);
            for (size_t i = 0; i < samples.size(); ++i) {
                samples[i] = static_cast<int16_t>(LittleEndian(bytes, body + 2 * i, 2));
            }
            return samples;
        }
        // Chunks are padded to an even length, so an odd size skips one pad byte.
        at = body + size + (size & 1);
    }
    return {};
}

std::vector<std::filesystem::path> Clips() {
    std::vector<std::filesystem::path> clips;
    for (const auto& entry : std::filesystem::directory_iterator(kClipFolder)) {
        if (entry.path().extension() == ".wav") {
            clips.push_back(entry.path());
        }
    }
    // Sorting gives a fixed clip order, so failures always appear in the same sequence.
    std::sort(clips.begin(), clips.end());
    return clips;
}

TEST(TalkOffClips, EveryClipIsNamedWithItsSource) {
    std::ifstream in(kClipFolder / "README.md");
    const std::string readme((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
    const std::vector<std::filesystem::path> clips = Clips();
    EXPECT_GE(clips.size(), 40u);
    for (const std::filesystem::path& clip : clips) {
        // Each clip must appear as a README table cell, written as "| name |".
        EXPECT_NE(readme.find("| " + clip.filename().string() + " |"), std::string::npos)
            << clip.filename();
    }
}

TEST(TalkOffClips, NoClipGivesAnythingAtAnyRate) {
    for (const std::filesystem::path& clip : Clips()) {
        const TSamples samples = ReadClip(clip);
        // An unreadable or wrong-format clip comes back empty, and this ASSERT stops the whole
        // test at that clip.
        ASSERT_GE(samples.size(), static_cast<size_t>(kSpanRate)) << clip.filename();
        for (const int rate : {8000, 16000, 40000}) {
            const auto state = Decode(rate, FromSpanRate(samples, rate));
            const TCallerIdStatus status = StatusOf(*state);
            EXPECT_EQ(DigitText(status), "") << clip.filename() << " at " << rate << " Hz";
            // The status word at index 2 must stay zero, and the decoder must end Idle and outside
            // pulse mode.
            EXPECT_EQ(status.Words[2], 0) << clip.filename() << " at " << rate << " Hz";
            EXPECT_EQ(state->State, norvel::TDecoderState::Idle)
                << clip.filename() << " at " << rate << " Hz";
            EXPECT_FALSE(state->Pulse.PulseMode) << clip.filename() << " at " << rate << " Hz";
        }
    }
}

} // namespace
} // namespace norvel_test
