// The built libnorvel.so, loaded by name and bound by dlsym as the program does.

#include <dlfcn.h>
#include <gtest/gtest.h>

#include "callerid/Norvel.h"
#include "tests/callerid/SignalKit.h"

namespace norvel_test {
namespace {

// Owns a dlopen handle and the three entry points bound from it. Copying is deleted so that each
// open is matched by exactly one dlclose.
class TNorvelLibrary {
public:
    // RTLD_NOW resolves every symbol at load time, so a library with an unresolved reference fails
    // here and leaves Handle null. The pointers are bound only after a successful open, and each
    // stays null if dlsym cannot find its symbol.
    TNorvelLibrary() : Handle(dlopen(NORVEL_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL)) {
        if (Handle != nullptr) {
            CalcConnect = reinterpret_cast<TLnCalcConnect>(dlsym(Handle, "_lnCalcConnect"));
            GetStatus = reinterpret_cast<TLnGetStatus>(dlsym(Handle, "_lnGetStatus"));
            ResetConnect = reinterpret_cast<TLnResetConnect>(dlsym(Handle, "_lnResetConnect"));
        }
    }
    ~TNorvelLibrary() {
        if (Handle != nullptr) {
            dlclose(Handle);
        }
    }
    TNorvelLibrary(const TNorvelLibrary&) = delete;
    TNorvelLibrary& operator=(const TNorvelLibrary&) = delete;

    // Tests call the pointers only after this returns true, since any of them may be null.
    bool Complete() const {
        return Handle != nullptr && CalcConnect != nullptr && GetStatus != nullptr &&
               ResetConnect != nullptr;
    }
    // Feeds the samples in 8192-sample blocks (16384 bytes, as the program reads them).
    void Feed(const TSamples& samples) const {
        // For example, 20000 samples go in blocks of 8192, 8192 and 3616. Because count never
        // exceeds 8192, the cast to uint16_t cannot truncate.
        for (size_t offset = 0; offset < samples.size(); offset += 8192) {
            const size_t count = std::min<size_t>(8192, samples.size() - offset);
            EXPECT_EQ(CalcConnect(static_cast<uint16_t>(count), samples.data() + offset), 0);
        }
    }
    TCallerIdStatus Status() const {
        // The status is zero-initialised so that a failing GetStatus leaves no stale words to
        // compare.
        TCallerIdStatus status{};
        EXPECT_EQ(GetStatus(&status), 0);
        return status;
    }

    void* Handle = nullptr;
    TLnCalcConnect CalcConnect = nullptr;
    TLnGetStatus GetStatus = nullptr;
    TLnResetConnect ResetConnect = nullptr;
};

// The digits are framed by 100 ms of silence on each side, and each key is sent at -15 with 60 ms
// on and 60 ms off at kSpanRate.
TSamples DtmfCall(const std::string& digits) {
    TSamples samples = Silence(kSpanRate, 100);
    Append(samples, DtmfDigits(digits, -15, 60, 60));
    Append(samples, Silence(kSpanRate, 100));
    return samples;
}

TEST(NorvelExports, LoadsAndBindsExactlyTheThreeEntryPoints) {
    const TNorvelLibrary library;
    ASSERT_NE(library.Handle, nullptr) << dlerror();
    EXPECT_TRUE(library.Complete());
    // The decoder's internals stay inside the library.
    for (const char* hidden :
         {"_ZN6norvel12ResetDecoderERNS_12TNorvelStateEi",
          "_ZN6norvel14ProcessSamplesERNS_12TNorvelStateEPKsm", "_ZN12_GLOBAL__N_19g_DecoderE"}) {
        // These are the mangled names of the decoder's internals, and dlsym must find none of
        // them.
        EXPECT_EQ(dlsym(library.Handle, hidden), nullptr) << hidden;
    }
}

TEST(NorvelExports, DecodesACallThroughTheExports) {
    const TNorvelLibrary library;
    ASSERT_TRUE(library.Complete());
    // 8000 lies inside the range that the rate cases below accept, 4000 to 40000.
    ASSERT_EQ(library.ResetConnect(8000), 0);
    library.Feed(DtmfCall("0123456789"));
    const TCallerIdStatus status = library.Status();
    EXPECT_EQ(status.Words[0], 2);
    EXPECT_EQ(status.Words[3], 1); // tone digits
    EXPECT_EQ(DigitText(status), "0123456789");

    // A new reset starts a new analysis.
    ASSERT_EQ(library.ResetConnect(16000), 0);
    const TCallerIdStatus cleared = library.Status();
    // After a successful reset, every status word reads zero.
    for (const uint16_t word : cleared.Words) {
        EXPECT_EQ(word, 0);
    }
}

TEST(NorvelExports, RefusesRatesOutsideTheRangeAndThenIgnoresSamples) {
    const TNorvelLibrary library;
    ASSERT_TRUE(library.Complete());
    struct TCase {
        int32_t Rate;
        int16_t Result;
    };
    // Both edges are tested on each side: 4000 and 40000 are accepted, while 3999 and 40001 are
    // refused with 1. 44100 is refused because it lies above the top edge.
    const TCase cases[] = {{3999, 1},  {4000, 0}, {8000, 0},  {13333, 0}, {40000, 0},
                           {40001, 1}, {0, 1},    {-8000, 1}, {44100, 1}};
    for (const TCase& c : cases) {
        EXPECT_EQ(library.ResetConnect(c.Rate), c.Result) << c.Rate;
    }

    // A refused reset changes nothing: the analysis under way keeps its results, and the
    // samples that follow are read at its rate.
    ASSERT_EQ(library.ResetConnect(8000), 0);
    library.Feed(DtmfCall("123"));
    // The refusal keeps the 8000 Hz analysis, so the next call's digits are appended to "123"
    // rather than replacing it.
    ASSERT_EQ(library.ResetConnect(44100), 1);
    EXPECT_EQ(DigitText(library.Status()), "123");
    library.Feed(DtmfCall("456"));
    EXPECT_EQ(DigitText(library.Status()), "123456");
    ASSERT_EQ(library.ResetConnect(3999), 1);
    EXPECT_EQ(DigitText(library.Status()), "123456");
    // A valid reset still starts afresh.
    ASSERT_EQ(library.ResetConnect(8000), 0);
    EXPECT_EQ(library.Status().Words[0], 0);
}

TEST(NorvelExports, NullPointersAreHarmless) {
    const TNorvelLibrary library;
    ASSERT_TRUE(library.Complete());
    ASSERT_EQ(library.ResetConnect(8000), 0);
    // Each call must return 0: a null sample pointer with a nonzero or zero count, and a null
    // status pointer.
    EXPECT_EQ(library.CalcConnect(100, nullptr), 0);
    EXPECT_EQ(library.GetStatus(nullptr), 0);
    EXPECT_EQ(library.CalcConnect(0, nullptr), 0);
}

} // namespace
} // namespace norvel_test
