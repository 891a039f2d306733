/*
 * Tests the recorder engine against a fake adapter device, a fake UI, image files on disk and a
 * bare exchange function that records its flash reads. The RecorderOnDevice fixture builds a
 * TRecorder over a small fake flash. Its tests follow one of three paths: poll with IsConnected,
 * unlock with the empty password, or scan with Refresh followed by WaitForOperation. The tests
 * cover connection polling and geometry checks, password fields, settings read and store round
 * trips, upload sizes and format choice, how header reads are batched, the busy rule while a scan
 * worker runs, and teardown. Most tests are tables of cases, each labelled so that a failure names
 * its case.
 */
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <stdexcept>
#include <thread>

#include "FixtureDevice.h"
#include "engine/RecClasses.h"
#include "engine/RecClassesUtils.h"
#include "link/DebugLog.h"
#include "link/ImageFile.h"
#include "link/SpiLink.h"
#include "tests/support/BoundedWait.h"
#include "tests/support/TempDir.h"

namespace {

using namespace fixture;
using testsupport::TTempDir;

// A small flash so that scans stay quick: 16 blocks of 8 pages of 512 bytes.
TFlashShape SmallShape() {
    // RefreshReadsIdentityAndModelClass derives its expected hours from the same 16 × 8 × 512 =
    // 65536 bytes.
    return {512, 8, 16, 1};
}

// Each test gets a fresh fake device, fake UI and recorder. The recorder talks to the device only
// through the transport the device hands out.
struct RecorderOnDevice : ::testing::Test {
    TFakeDevice Device{SmallShape()};
    TFakeUi Ui;
    std::unique_ptr<TRecorder> Recorder;

    // Rebuilds the recorder over the same device and UI. A test that changes the device's flash
    // parameters must call this again so that a new recorder reads them.
    void Make(std::uint32_t kind = ConnUsb20SpiAdapter) {
        Recorder = std::make_unique<TRecorder>(kind, Ui, Device.Transport());
    }
    void SetUp() override { Make(); }
    // Passes only while the fake device still holds its default password. ASSERT inside a helper
    // ends only the helper, so callers go on after a failure here.
    void Unlock() {
        ASSERT_TRUE(Recorder->IsConnected());
        ASSERT_TRUE(Recorder->CheckPassword(""));
    }
    // Refresh only starts the scan. WaitForOperation blocks until it ends, so the results are
    // complete before the test reads them, and the state must be back to idle.
    void Scan() {
        Recorder->Refresh();
        Recorder->WaitForOperation();
        ASSERT_EQ(Recorder->GetState(), StateIdle);
    }
};

// Checks the state straight after construction. The content counts as modified because nothing has
// been scanned yet, and no model class is known.
TEST_F(RecorderOnDevice, ANewObjectIsIdleActiveAndLocked) {
    EXPECT_EQ(Recorder->GetState(), StateIdle);
    EXPECT_TRUE(Recorder->GetActive());
    EXPECT_FALSE(Recorder->IsAccessGranted());
    EXPECT_FALSE(Recorder->GetSkipSilence());
    EXPECT_TRUE(Recorder->IsModified());
    EXPECT_EQ(Recorder->GetModelClass(), 0u);
    EXPECT_EQ(Recorder->Settings().Password, NoPasswordBlock);
    EXPECT_EQ(Recorder->GetOutcome().Kind, TOperationOutcome::TKind::None);
    EXPECT_EQ(Ui.Attached, Recorder.get());
    EXPECT_TRUE(Device.Sent.empty()); // construction talks to nobody
    // Destroying the recorder must detach it from the UI it attached to.
    Recorder.reset();
    EXPECT_EQ(Ui.Attached, nullptr);
}

// The first poll reads the clock and geometry while the recorder is locked. The voltage is read
// only after a password check succeeds.
TEST_F(RecorderOnDevice, ConnectReadsClockAndGeometryAndVoltageOnlyWhenUnlocked) {
    ASSERT_TRUE(Recorder->IsConnected());
    TSystemTime clock;
    Recorder->GetRecorderTime(clock);
    EXPECT_EQ(clock, (TSystemTime{1970, 1, 5, 2, 0, 0, 0, 0}));
    EXPECT_EQ(Recorder->Geometry().PageSize, 512);
    EXPECT_EQ(Device.CountOf(CmdPwVolt), 0);
    // While the recorder is locked no voltage request went out, so the value stays 0.
    EXPECT_EQ(Recorder->GetPowerVoltage(), 0);
    ASSERT_TRUE(Recorder->CheckPassword(""));
    ASSERT_TRUE(Recorder->IsConnected());
    EXPECT_EQ(Recorder->GetPowerVoltage(), 3900);
    EXPECT_EQ(Device.CountOf(CmdFlashParam), 1); // once per connection
}

// Each case gives the device flash parameters that must be refused. The last case has 2 flashes ×
// 33000 blocks = 66000 block numbers, more than 16 bits can hold. In the divisor case, 3 does not
// divide the 8 pages per block.
TEST_F(RecorderOnDevice, BadGeometryMeansNotConnected) {
    struct Case {
        const char* name;
        std::uint8_t flashCount;
        std::uint16_t pagesPerBlock, blocks, pageSize, firstRec, divisor;
    };
    const Case cases[] = {
        {"zero geometry", 0, 0, 0, 0, 0, 0},
        {"zero page size", 1, 8, 16, 0, 1, 1},
        {"zero divisor", 1, 8, 16, 512, 1, 0},
        {"divisor not dividing", 1, 8, 16, 512, 1, 3},
        {"first block past the end", 1, 8, 16, 512, 16, 1},
        {"garbage", 0xA5, 0xA5A5, 0xA5A5, 0xA5A5, 0xA5A5, 0xA5A5},
        {"block numbers past 16 bits", 2, 8, 33000, 512, 1, 1},
    };
    // The parameters are set before Make, so the new recorder reads them on its first poll.
    for (const Case& c : cases) {
        SetFlashParams(Device, c.flashCount, c.pagesPerBlock, c.blocks, c.pageSize, c.firstRec,
                       c.divisor);
        Make();
        // Clearing the messages means the single-message check counts only this case.
        Ui.Messages.clear();
        // Every poll fails the same way; the user is told once.
        for (int poll = 0; poll < 3; ++poll)
            EXPECT_FALSE(Recorder->IsConnected()) << c.name;
        EXPECT_FALSE(Recorder->HasValidGeometry()) << c.name;
        EXPECT_EQ(Ui.Messages, std::vector<std::string>{LangText("FlashGeometryBadStr")}) << c.name;
        // A scan must not start on a bad geometry. It throws an exchange error naming the
        // parameter request and the in-size error code, and reaching the next line fails the case.
        try {
            Recorder->Refresh();
            ADD_FAILURE() << c.name << ": Refresh went on";
        } catch (const TERecXchange& e) {
            EXPECT_EQ(e.Command(), CmdFlashParam) << c.name;
            EXPECT_EQ(e.ErrorCode(), RecErrInSize) << c.name;
        }
        // The thrown Refresh leaves no operation running.
        EXPECT_EQ(Recorder->GetState(), StateIdle) << c.name;
    }
}

// A wrong password leaves its field in the settings. A failing probe must then reset both access
// and that field.
TEST_F(RecorderOnDevice, AFailedProbeClearsAccessAndPassword) {
    Unlock();
    // The assert after this proves the tried password replaced NoPasswordBlock.
    EXPECT_FALSE(Recorder->CheckPassword("abc"));
    ASSERT_NE(Recorder->Settings().Password, NoPasswordBlock);
    Device.Reachable = false;
    EXPECT_FALSE(Recorder->IsConnected());
    EXPECT_FALSE(Recorder->IsAccessGranted());
    EXPECT_EQ(Recorder->Settings().Password, NoPasswordBlock);
}

// SetActive(false) closes the link as its last command. After that, polls answer false without
// sending anything. Switching back on starts from no password.
TEST_F(RecorderOnDevice, SwitchingOffClosesTheLinkAndStopsPolling) {
    Unlock();
    Recorder->SetActive(false);
    EXPECT_EQ(Device.Sent.back().Command, CmdCloseLink);
    Device.ClearLog();
    EXPECT_FALSE(Recorder->IsConnected());
    EXPECT_FALSE(Recorder->IsAccessGranted());
    EXPECT_TRUE(Device.Sent.empty());
    Recorder->SetActive(true);
    EXPECT_EQ(Recorder->Settings().Password, NoPasswordBlock);
}

// The clock request fails once with a timeout, so the poll reports not connected. The next poll
// works again.
TEST_F(RecorderOnDevice, AFailedClockReadIsReportedAsNotConnected) {
    Unlock();
    Device.FailCommand(CmdRtc, 1, RecErrTimeout);
    EXPECT_FALSE(Recorder->IsConnected());
    EXPECT_TRUE(Recorder->IsAccessGranted()); // only a non-exchange failure drops access
    EXPECT_TRUE(Recorder->IsConnected());
}

// The model number is the high byte of the firmware version: 0x0A05 is model 10 and 0xC800 is
// model 200. Each scan maps it to a class.
TEST_F(RecorderOnDevice, RefreshReadsIdentityAndModelClass) {
    struct Case {
        std::uint16_t firmware;
        std::uint32_t modelClass;
    };
    // 7 and 200 are in no class: the class stays what the case before left.
    const Case cases[] = {{0x0105, 0}, {0x0301, 4}, {0x0901, 1}, {0x0A05, 2}, {0x0700, 2},
                          {0x0D00, 3}, {0x1300, 5}, {0xC800, 5}, {0x1200, 1}};
    Unlock();
    for (const Case& c : cases) {
        Device.FirmwareVersion = c.firmware;
        // Each scan re-reads the firmware version from the device, so changing it between scans is
        // seen.
        Scan();
        EXPECT_EQ(Recorder->GetFirmwareVersion(), c.firmware);
        EXPECT_EQ(Recorder->GetModelClass(), c.modelClass) << std::hex << c.firmware;
    }
    EXPECT_EQ(Recorder->GetSerialNumber(), "4711");
    // Each scan in the table ends with exactly one restore call to the UI.
    EXPECT_EQ(Ui.Restores, static_cast<int>(std::size(cases)));

    // A model without a name constant shows its number.
    Device.FirmwareVersion = 0xC800;
    Scan();
    // Integer division: 65536 / 2003 = 32, and 32 / 3600 = 0, so the hours text is "0".
    const std::string hours = std::to_string(std::uint64_t{16} * 8 * 512 / 2003 / 3600);
    // Model 200 has no caption constant, so its number stands in front of the hours.
    EXPECT_EQ(Recorder->GetModelName(), "200 " + hours);
    Device.FirmwareVersion = 0x0A05;
    Scan();
    EXPECT_EQ(Recorder->GetModelName(), "Recorder model 10 " + hours);
}

// What the recorder catches and does not pass on still leaves its line in the debug log.
TEST_F(RecorderOnDevice, SwallowedErrorsLeaveALogLine) {
    // The debug log is read back from this temporary folder after the test.
    TTempDir dir(/*enter=*/true);
    SetDebugLogLevel(1);
    Unlock();
    // An unknown text constant comes back as its own name and leaves an ERROR line.
    EXPECT_EQ(LangText("NoSuchConstantStr"), "NoSuchConstantStr");
    Device.FirmwareVersion = 0xC800; // a model without a caption
    Scan();
    // A plain exception during a poll is swallowed. It is logged with the ERROR prefix and the
    // exception text.
    Device.BeforeCommand = [](std::uint8_t) { throw std::runtime_error("the adapter went away"); };
    EXPECT_FALSE(Recorder->IsConnected());
    // An exchange error during a poll is logged without the ERROR prefix, but with its command and
    // error code.
    Device.BeforeCommand = [](std::uint8_t command) {
        throw TERecXchange("Exchange error", command, RecErrTimeout);
    };
    EXPECT_FALSE(Recorder->IsConnected());
    Device.BeforeCommand = nullptr;
    // Logging is turned off again so that later tests do not write to the log.
    SetDebugLogLevel(0);
    std::ifstream in(dir.File("debug.log"));
    const std::string log{std::istreambuf_iterator<char>(in), {}};
    for (const char* line : {"ERROR: Text constant NoSuchConstantStr (its name is shown): ",
                             "ERROR: Caption of model 200 (its number is shown): ",
                             "ERROR: Connection poll (not connected): the adapter went away",
                             "Connection poll (not connected): Exchange error; Cmd: 1; ErrCode: 6"})
        EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
}

// Each case scans with its firmware and voltage, then polls so the battery level is computed from
// the reading and the thresholds set just before.
TEST_F(RecorderOnDevice, BatteryLevelFromTheThresholds) {
    struct Case {
        std::uint16_t millivolts, firmware;
        std::uint8_t level;
    };
    // With 2500 mV the reading is 4095 (2047 for model 9, which measures up to 5000 mV).
    const Case cases[] = {{2500, 0x0105, 3}, {2500, 0x0905, 0}, {2200, 0x0105, 2},
                          {1850, 0x0105, 1}, {1800, 0x0105, 0}, {0, 0x0105, 0}};
    Unlock();
    for (const Case& c : cases) {
        Device.FirmwareVersion = c.firmware;
        Device.Millivolts = c.millivolts;
        Scan();
        // The thresholds are set after the scan and before the poll that reads the voltage.
        Recorder->Settings().BatteryThresholds = {100, 3000, 3500, 4095};
        ASSERT_TRUE(Recorder->IsConnected());
        EXPECT_EQ(Recorder->GetBatteryLevel(), c.level) << c.millivolts << " mV";
    }
}

// Each factory reset sends one CmdSetDefault. Only its single request byte tells the two kinds
// apart.
TEST_F(RecorderOnDevice, EachFactoryDefaultSendsItsOwnRequest) {
    const struct {
        const char* name;
        int (TRecorder::*call)();
        std::uint8_t request;
    } cases[] = {
        {"settings only", &TRecorder::SetDefault, RequestGet},
        {"settings and memory", &TRecorder::SetDefaultAndErase, RequestSet},
    };
    ASSERT_TRUE(Recorder->IsConnected());
    for (const auto& c : cases) {
        Device.ClearLog();
        // Calls the member function picked by the case through its pointer-to-member.
        EXPECT_EQ(((*Recorder).*c.call)(), RecErrSuccess) << c.name;
        ASSERT_EQ(Device.Sent.size(), 1u) << c.name;
        EXPECT_EQ(Device.Sent[0].Command, CmdSetDefault) << c.name;
        EXPECT_EQ(Device.Sent[0].Out, Bytes{c.request}) << c.name;
    }
}

// The field has 21 bytes: a leading zero, the text, a terminating zero, and 0xFF for every byte
// after that. For "abc" that is 1 + 3 + 1 = 5 bytes, then 16 bytes of 0xFF.
TEST_F(RecorderOnDevice, ThePasswordFieldIsRebuiltForEveryTry) {
    ASSERT_TRUE(Recorder->IsConnected());
    std::copy_n("longer-pass", 12, Device.Password.begin()); // with its zero byte
    // The 15-character try goes first, so a field left over from it would show in the "abc" field.
    EXPECT_FALSE(Recorder->CheckPassword("abcdefghijklmno"));
    EXPECT_FALSE(Recorder->CheckPassword("abc"));
    const Bytes& sent = Device.Sent.back().Out;
    ASSERT_EQ(sent.size(), 21u);
    Bytes expected = {0x00, 'a', 'b', 'c', 0x00};
    expected.resize(21, 0xFF);
    EXPECT_EQ(sent, expected);

    // The empty password gets no terminating zero. Only byte 0 is zero and the other 20 bytes are
    // 0xFF.
    EXPECT_FALSE(Recorder->CheckPassword(""));
    Bytes none(21, 0xFF);
    none[0] = 0x00;
    EXPECT_EQ(Device.Sent.back().Out, none);

    EXPECT_TRUE(Recorder->CheckPassword("longer-pass"));
    EXPECT_TRUE(Recorder->IsAccessGranted());
}

// Multibyte UTF-8, a tab character and a 21-character text must all fail before anything is sent.
// With a leading zero and a terminator, 21 characters would not fit the 21-byte field.
TEST_F(RecorderOnDevice, PasswordsOutsidePrintableAsciiAreRefusedUnsent) {
    ASSERT_TRUE(Recorder->IsConnected());
    Device.ClearLog();
    for (const char* p : {"caf\xC3\xA9", "tab\there", "twenty-one-characters"}) {
        EXPECT_FALSE(Recorder->CheckPassword(p)) << p;
        EXPECT_FALSE(Recorder->IsAccessGranted());
    }
    EXPECT_EQ(Device.CountOf(CmdCheckPw), 0);
}

// A new device and recorder for each kind keeps the command counts per kind. The device holds odd
// values: active profile 9, an unknown rate, an unknown compression and a stored number of 77.
TEST(RecorderSettings, AdaptersReadProfilesThroughCommandsNegatingVas) {
    // Kind 2 is an adapter too: its settings never go through an image file.
    for (std::uint32_t kind :
         {ConnUsb11Adapter, ConnUsb20Adapter, ConnUsb20SpiAdapter, ConnUsb20AdapterB}) {
        TFakeDevice device(SmallShape());
        TFakeUi ui;
        TRecorder recorder(kind, ui, device.Transport());
        device.ActiveProfile = 9;
        device.Profiles[0][29] = 30; // -30 dB on the wire
        device.Profiles[1][10] = 6;  // no such rate
        device.Profiles[2][11] = 3;  // no such compression
        device.Profiles[3][1] = 77;  // whatever number the device keeps
        ASSERT_TRUE(recorder.IsConnected());
        recorder.ReadSettings();
        const TRecSettings& s = recorder.Settings();
        // Active profile 9 is not kept; the recorder shows profile 0.
        EXPECT_EQ(s.CurrentProfile, 0) << kind;
        // The wire byte 30 is stored negated as -30.
        EXPECT_EQ(s.Profiles[0].VasLevel, -30) << kind;
        EXPECT_EQ(s.Profiles[1].SampleRate, 4) << kind;
        EXPECT_EQ(s.Profiles[2].Compress, 0) << kind;
        // The profile number becomes its position plus one (index 3 gives 4), not the 77 the
        // device holds.
        EXPECT_EQ(s.Profiles[3].Number, 4) << kind;
        EXPECT_EQ(device.CountOf(CmdActiveProf), 1);
        // One request per profile, eight in all, after one active-profile request.
        EXPECT_EQ(device.CountOf(CmdProf), 8);
        for (int i = 0; i < 8; ++i) { // requests name the profile by its position
            const Bytes& out =
                device.Sent[static_cast<std::size_t>(device.Sent.size() - 8 + i)].Out;
            EXPECT_EQ(out[0], 0x00);
            EXPECT_EQ(out[1], i + 1);
        }
    }
}

// Storing writes the active profile, each profile with its VAS level negated and its number set
// from its position, and the new password. The settings are then read back.
TEST_F(RecorderOnDevice, StoreSendsNegatedCopiesAndThePassword) {
    Unlock();
    Recorder->ReadSettings();
    TRecSettings& s = Recorder->Settings();
    s.CurrentProfile = 5;
    s.Profiles[2].VasLevel = -30;
    s.Profiles[2].Number = 99;
    s.Password = *MakePasswordField("new");
    const TRecSettings before = s;
    Device.ClearLog();
    Recorder->StoreSettings();
    EXPECT_EQ(Device.ActiveProfile, 5);
    EXPECT_EQ(Device.Profiles[2][0], 0xFF);
    // Profile index 2 is stored as number 3 from its position, not the 99 set in the record.
    EXPECT_EQ(Device.Profiles[2][1], 3);
    EXPECT_EQ(Device.Profiles[2][29], 30);
    EXPECT_EQ(std::string(Device.Password.begin(), Device.Password.begin() + 3), "new");
    // The password "new" is followed by its terminating zero and then 0xFF filler.
    EXPECT_EQ(Device.Password[3], 0);
    EXPECT_EQ(Device.Password[4], 0xFF);
    // Read back: the record is what the device holds, the VAS level as it was given.
    EXPECT_EQ(Recorder->Settings().Profiles[2].VasLevel, -30);
    EXPECT_EQ(Recorder->Settings().CurrentProfile, 5);
    EXPECT_EQ(Recorder->Settings().Password, before.Password);
    EXPECT_GT(Device.CountOf(CmdProf), 8); // stored, then read back
}

// The profile store fails partway through. The exception must leave the recorder's settings record
// equal to the copy taken before.
TEST_F(RecorderOnDevice, AStoreFailingPartWayLeavesTheRecordAsItWas) {
    Unlock();
    Recorder->ReadSettings();
    for (auto& p : Recorder->Settings().Profiles)
        p.VasLevel = -20;
    const TRecSettings before = Recorder->Settings();
    Device.FailCommand(CmdProf, 5, RecErrTimeout);
    EXPECT_THROW(Recorder->StoreSettings(), TERecXchange);
    EXPECT_EQ(Recorder->Settings(), before);
}

// An image whose header gives a layout the file cannot hold (4 GiB blocks over a sparse file
// without a data start within reach, a data start past the search) or that no recorder has
// (32 MiB blocks): not connected, and the user is told once, whatever the number of polls;
// each poll reads a bounded amount. Another image file is told of again; a missing file or a
// damaged header only leaves the recorder unfound.
TEST(RecorderOnImage, AnImageWhoseLayoutCannotBeUsedIsToldOfOnce) {
    // Writes a 730-byte header filled with 0xFF, with the page size, pages per block and a CRC
    // over the header. The file is then resized to the case's size, and the 4-byte mark goes at
    // MagicAt when that is nonzero.
    TTempDir dir;
    const std::string image = dir.File("memory.ovk");
    const auto write = [&](std::uint16_t pageSize, std::uint16_t pages, std::uint64_t size,
                           std::uint64_t magicAt) {
        std::filesystem::remove(image);
        TImageHeader head;
        head.fill(0xFF);
        Put16(&head[298], 1);
        Put16(&head[300], pageSize);
        Put16(&head[302], pages);
        Put32(&head[304], 0);
        Put16(&head[728], ImageHeaderCrc(head));
        std::ofstream(image, std::ios::binary)
            .write(reinterpret_cast<const char*>(head.data()), 730);
        std::filesystem::resize_file(image, size);
        if (magicAt != 0) {
            std::fstream file(image, std::ios::binary | std::ios::in | std::ios::out);
            file.seekp(static_cast<std::streamoff>(magicAt));
            file.write("\xEE\x7F\xCD\xFE", 4);
        }
    };
    struct TCase {
        const char* Name;
        std::uint16_t PageSize, Pages;
        std::uint64_t Size, MagicAt;
        bool Told;
    } cases[] = {
        {"4 GiB blocks, no data start", 65535, 65535, 9ull << 30, 0, true},
        {"4 GiB blocks, data start after the header", 65535, 65535, 9ull << 30, 2112, true},
        {"a data start past the search", 2112, 64, 64u << 20, 8u << 20, true},
        {"32 MiB blocks", 32768, 1024, 100u << 20, 32768, true},
        {"a damaged header", 0, 0, 730, 0, false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        write(c.PageSize, c.Pages, c.Size, c.MagicAt);
        // The damaged case changes the first header byte after the CRC was written.
        if (!c.Told) {
            std::fstream file(image, std::ios::binary | std::ios::in | std::ios::out);
            file.write("\x01", 1); // the CRC no longer matches
        }
        // A new UI per case keeps the message count to this case.
        TFakeUi ui;
        TRecorder recorder(ConnImageFile, ui);
        recorder.SetImageFileName(image);
        for (int poll = 0; poll < 3; ++poll)
            EXPECT_FALSE(recorder.IsConnected());
        const std::vector<std::string> told = {FormatLangConstant("ImageUnusableStr", image)};
        EXPECT_EQ(ui.Messages, c.Told ? told : std::vector<std::string>{});
        // The same name set again counts as another file: told again.
        recorder.SetImageFileName(image);
        EXPECT_FALSE(recorder.IsConnected());
        EXPECT_EQ(ui.Messages.size(), c.Told ? 2u : 0u);
    }
    // With no file at all, the poll fails without any message.
    std::filesystem::remove(image);
    TFakeUi ui;
    TRecorder recorder(ConnImageFile, ui);
    recorder.SetImageFileName(image);
    EXPECT_FALSE(recorder.IsConnected());
    EXPECT_TRUE(ui.Messages.empty());
}

// Builds a usable image, reads its settings, then replaces the file with a folder of the same
// name.
TEST(RecorderOnImage, AHeaderThatCannotBeWrittenKeepsWhatTheFileHolds) {
    TTempDir dir;
    const std::string image = dir.File("memory.ovk");
    SetImageFile(image, true);
    TFakeUi ui;
    TRecorder recorder(ConnImageFile, ui);
    recorder.SetImageFileName(image);
    ASSERT_TRUE(recorder.IsConnected());
    recorder.ReadSettings();
    const TRecSettings before = recorder.Settings();

    // The file goes away under the program and a folder takes its name: nothing can be
    // written or read there.
    std::filesystem::remove(image);
    std::filesystem::create_directory(image);
    recorder.Settings().Profiles[0].VasLevel = -7;
    recorder.Settings().AccessLevel = 3;
    // The store must fail with an exchange error, since the header cannot be written.
    EXPECT_THROW(recorder.StoreSettings(), TERecXchange);
    // The record is put back by hand before the read. The following read on the unusable image
    // must not throw and must leave the record as it was.
    recorder.Settings() = before;
    recorder.ReadSettings();
    EXPECT_EQ(recorder.Settings(), before);
}

// A password field with no zero byte cannot be sent. Storing throws a password error before any
// command goes out.
TEST_F(RecorderOnDevice, StoreRefusesAPasswordFieldItCannotSend) {
    Unlock();
    Recorder->Settings().Password.fill('a'); // no terminating zero
    Device.ClearLog();
    EXPECT_THROW(Recorder->StoreSettings(), ERecPasswordError);
    EXPECT_TRUE(Device.Sent.empty());
}

// The 80000 data bytes are 16-bit PCM mono. Uncompressed, only 8000 and 40000 Hz keep the size.
// Compression 2 with parameter 1 gives an eighth (10000), with parameter 2 a quarter (20000), and
// compression 1 gives a half (40000), each only at its own rates. Other rates, stereo, 8-bit,
// another format tag and compression 3 give -1.
TEST(UploadSize, Only16BitPcmMonoAtTheRatesEachCompressionTakes) {
    struct Case {
        std::uint16_t tag, channels, bits;
        std::uint32_t rate;
        std::uint8_t compression, param;
        std::int64_t size;
    };
    const std::uint64_t data = 80000;
    const Case cases[] = {
        {1, 1, 16, 8000, 0, 0, 80000},  {1, 1, 16, 40000, 0, 0, 80000},
        {1, 1, 16, 16000, 0, 0, -1},    {1, 1, 16, 16000, 2, 2, -1},
        {1, 1, 16, 16000, 1, 0, -1},    {1, 1, 16, 8000, 2, 1, 10000},
        {1, 1, 16, 4000, 2, 2, 20000},  {1, 1, 16, 13333, 2, 2, -1},
        {1, 1, 16, 20000, 1, 3, 40000}, {1, 1, 16, 40000, 1, 3, -1},
        {1, 2, 16, 8000, 0, 0, -1},     {1, 1, 8, 8000, 0, 0, -1},
        {0x11, 1, 16, 8000, 0, 0, -1},  {1, 1, 16, 8000, 3, 0, -1},
    };
    for (const Case& c : cases) {
        TWaveFormat f;
        f.FormatTag = c.tag;
        f.Channels = c.channels;
        f.BitsPerSample = c.bits;
        f.SamplesPerSec = c.rate;
        EXPECT_EQ(CalcUploadSize(f, data, c.compression, c.param), c.size)
            << c.tag << "/" << c.channels << "/" << c.bits << "/" << c.rate << " comp "
            << int(c.compression) << "," << int(c.param);
    }
}

// ChooseUploadFormat takes the UI's choice and returns 0, or returns -1 when the UI gives no
// choice. A cancel keeps the last choice made.
TEST_F(RecorderOnDevice, UploadFormatComesFromTheUi) {
    using C = TUploadFormatChoice::TCompression;
    Ui.UploadChoice = TUploadFormatChoice{C::ULaw, 3};
    EXPECT_EQ(Recorder->ChooseUploadFormat(), 0);
    EXPECT_EQ(Recorder->GetUploadCompression(), CompressULaw);
    EXPECT_EQ(Recorder->GetUploadCompressParam(), 3);
    Ui.UploadChoice = TUploadFormatChoice{C::None, 0};
    EXPECT_EQ(Recorder->ChooseUploadFormat(), 0);
    EXPECT_EQ(Recorder->GetUploadCompression(), CompressNone);
    // A choice without a parameter keeps the parameter from the earlier choice.
    EXPECT_EQ(Recorder->GetUploadCompressParam(), 3); // a choice without a parameter keeps it
    Ui.UploadChoice = TUploadFormatChoice{C::Adpcm2, 0};
    Recorder->ChooseUploadFormat();
    // Clearing the choice makes the fake UI answer as if the user cancelled.
    Ui.UploadChoice.reset(); // Cancel
    EXPECT_EQ(Recorder->ChooseUploadFormat(), -1);
    EXPECT_EQ(Recorder->GetUploadCompression(), CompressAdpcm);
    EXPECT_EQ(Recorder->GetUploadCompressParam(), AdpcmParam2Bit);

    // The hidden-tab flag is only passed on to the UI.
    Recorder->SetHiddenTabVisible(true);
    EXPECT_EQ(Ui.HiddenTab, true);
}

// After scanning the empty small flash there are 15 free blocks. The minimum time is the rounded
// seconds per block, for the current profile's settings, times those 15 blocks. The expected value
// treats rate code 3 as 8000 Hz.
TEST_F(RecorderOnDevice, MinimumRecordTimeOfTheCurrentProfile) {
    Unlock();
    Scan();
    ASSERT_EQ(Recorder->FreeBlocks().Count(), 15);
    TRecProfile& p = Recorder->Settings().Profiles[Recorder->Settings().CurrentProfile];
    p.SampleRate = 3;
    p.Compress = CompressAdpcm;
    p.CompressParam = 2;
    const double perBlock = LayoutSecondsPerBlock(SmallShape(), 2, 2, 8000);
    EXPECT_EQ(Recorder->GetMinRecordTime(),
              static_cast<std::uint64_t>(std::llround(perBlock * 15)));
}

// Firmware 0x0301 is model 3, which falls in class 4. Each case writes a recording whose header
// carries a channel mode, then checks the channel count, block align, seconds per block and mode
// text after a scan.
TEST_F(RecorderOnDevice, ModelClassFourReadsTheChannelMode) {
    struct Case {
        std::uint8_t mode;
        std::uint16_t channels;
        const char* text;
    };
    const Case cases[] = {{0, 1, "Mono; 8000 Hz; No compress; "},
                          {1, 2, "Stereo; 8000 Hz; No compress; "},
                          {2, 1, "High S/N; 8000 Hz; No compress; "},
                          {3, 8, "8 channels; 8000 Hz; No compress; "},
                          {4, 2, "High S/N stereo; 8000 Hz; No compress; "},
                          {9, 1, "8000 Hz; No compress; "}};
    Device.FirmwareVersion = 0x0301;
    Unlock();
    for (const Case& c : cases) {
        THeaderSpec h;
        h.ChannelMode = c.mode;
        const double seconds = LayoutSecondsPerBlock(SmallShape(), 0, 0, 8000, c.channels);
        Device.Flash.PutContinuousRecording(1, 1000, {3, 4}, seconds, h);
        Scan();
        TSoundFileInfo* r = Recorder->GetSoundFileList()->ByNumber(1);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->WaveFormat.Channels, c.channels) << int(c.mode);
        // 16-bit samples give 2 bytes per channel in each sample frame.
        EXPECT_EQ(r->WaveFormat.BlockAlign, 2 * c.channels) << int(c.mode);
        EXPECT_NEAR(r->SecondsPerBlock, seconds, 1e-6) << int(c.mode);
        EXPECT_EQ(r->ModeText, c.text);
    }
    // Other model classes ignore the byte.
    Device.FirmwareVersion = 0x0105;
    Scan();
    EXPECT_EQ(Recorder->GetSoundFileList()->ByNumber(1)->WaveFormat.Channels, 1);
}

// After a scan the content is unmodified. Setting the flag to the value it already has changes
// nothing; a real change marks the content modified.
TEST_F(RecorderOnDevice, SkipSilenceChangesMarkTheContentChanged) {
    Unlock();
    Scan();
    EXPECT_FALSE(Recorder->IsModified());
    Recorder->SetSkipSilence(false);
    EXPECT_FALSE(Recorder->IsModified());
    Recorder->SetSkipSilence(true);
    EXPECT_TRUE(Recorder->IsModified());
}

TEST_F(RecorderOnDevice, HeadersAreReadInRequestsOfOneTransfer) {
    // 4 pages per transfer of 512 bytes: 32 headers of 64 bytes per request.
    SetFlashParams(Device, 1, 8, 200, 512, 1, 2);
    // The fake flash is rebuilt to match the 200 blocks, and Make lets the new recorder read the
    // new parameters.
    Device.Flash = TFlashImage({512, 8, 200, 1});
    Make();
    Unlock();
    Device.ClearLog();
    Scan();
    ASSERT_FALSE(Device.Reads.empty());
    std::uint32_t headers = 0;
    // Each request reads 64-byte headers one block (8 pages) apart. It starts at the page where
    // the previous request stopped, so the requests cover the blocks with no gap.
    for (const TFlashReadLog& r : Device.Reads) {
        EXPECT_EQ(r.Count, 64u);
        EXPECT_EQ(r.AddrInc, 8u);
        EXPECT_LE(r.Cycles, 32u);
        EXPECT_EQ(r.PageAddr, headers * 8);
        headers += r.Cycles;
    }
    EXPECT_EQ(headers, 200u);
    EXPECT_EQ(Device.Reads.size(), 7u); // 6 x 32 + 8
}

// A device of 8192 blocks of 64 pages of 2112 bytes whose flash reads as erased; it only
// notes the read requests.
std::vector<TFlashReadLog> SparseReads;
// Answers the parameter request from a fixed reply, logs each flash read and fills it as erased,
// and zeroes the reply of any other command that has one.
void SparseExchange(std::uint8_t command, const void* out, std::uint32_t, void* in,
                    std::uint32_t inSize, std::uint32_t) {
    if (command == CmdFlashParam) {
        const std::uint8_t reply[11] = {1, 64, 0, 0x00, 0x20, 0x40, 0x08, 1, 0, 1, 0};
        std::memcpy(in, reply, sizeof reply);
    } else if (command == CmdFlashRead) {
        TFlashReadRequest r;
        std::memcpy(&r, out, sizeof r);
        SparseReads.push_back({r.PageAddr, r.Cycles, r.Count, r.Offset, r.AddrInc});
        // The data goes to the host buffer named in the request: Cycles × Count bytes.
        std::memset(r.HostBuffer, 0xFF, std::size_t{r.Cycles} * r.Count);
    } else if (in != nullptr) {
        std::memset(in, 0, inSize);
    }
}
// The probe always finds the device.
bool SparseProbe() {
    return true;
}

// A transfer of 64 pages of 2112 bytes holds 135168 bytes, that is 2112 headers of 64 bytes. So
// 4096 headers take two requests: 2112, then 1984 starting at page 2112 × 64 = 135168.
TEST(FlashRead, FourThousandHeadersGoOutInRequestsOfOneTransfer) {
    TFakeUi ui;
    TRecorder recorder(ConnUsb20SpiAdapter, ui, TTransport{SparseExchange, SparseProbe});
    ASSERT_TRUE(recorder.IsConnected());
    SparseReads.clear();
    std::vector<TBlockHeader> headers(4096);
    recorder.ReadBlockHeaders(4096, 0, headers.data());
    ASSERT_EQ(SparseReads.size(), 2u);
    EXPECT_EQ(SparseReads[0].Cycles, 2112u); // 2112 x 64 bytes = one transfer of 64 pages
    EXPECT_EQ(SparseReads[1].Cycles, 4096u - 2112);
    EXPECT_EQ(SparseReads[1].PageAddr, 2112u * 64);
    EXPECT_EQ(SparseReads[0].AddrInc, 64u);
    // The last header was filled with 0xFF and must read as empty.
    EXPECT_TRUE(headers[4095].IsEmpty());

    // A read that would leave the flash or its page is refused before any request.
    SparseReads.clear();
    std::uint8_t byte = 0;
    // The first read starts at page 8192 × 64 = 524288, one past the last page. The second starts
    // at offset 2111, the last byte of a 2112-byte page. Both must throw before any request goes
    // out.
    EXPECT_THROW(recorder.FlashRead(&byte, 8192 * 64, 1, 1, 1, 0), std::out_of_range);
    EXPECT_THROW(recorder.FlashRead(&byte, 0, 1, 1, 2, 2111), std::out_of_range);
    EXPECT_TRUE(SparseReads.empty());
}

// The first flash read times out once. The scan still ends idle, with an outcome that names the
// worker, the command and the error code, and an empty list.
TEST_F(RecorderOnDevice, AScanThatFailsStillEndsWithAnOutcome) {
    Unlock();
    Device.FailCommand(CmdFlashRead, 1, RecErrTimeout);
    Scan();
    const TOperationOutcome outcome = Recorder->GetOutcome();
    EXPECT_EQ(outcome.Kind, TOperationOutcome::TKind::ExchangeFailed);
    EXPECT_EQ(outcome.Operation, "ReadHeadersThread");
    EXPECT_EQ(outcome.Command, CmdFlashRead);
    EXPECT_EQ(outcome.ErrorCode, RecErrTimeout);
    EXPECT_EQ(Recorder->GetSoundFileList()->Count(), 0);
    EXPECT_FALSE(Recorder->IsModified()); // no rescan loop on a failing memory

    // The failure was a one-time one, so the next scan succeeds and replaces the outcome.
    Scan();
    EXPECT_EQ(Recorder->GetOutcome().Kind, TOperationOutcome::TKind::Succeeded);
}

// The first flash read blocks until it is released, which keeps the scan worker running. Meanwhile
// each call that would talk to the device throws ERecorderBusy.
TEST_F(RecorderOnDevice, NothingElseRunsWhileTheScanRuns) {
    Unlock();
    std::atomic<bool> inRead{false};
    std::atomic<bool> release{false};
    Device.BeforeCommand = [&](std::uint8_t command) {
        if (command != CmdFlashRead)
            return;
        inRead = true;
        testsupport::WaitUntil([&] { return release.load(); });
    };
    Recorder->Refresh();
    EXPECT_TRUE(testsupport::WaitUntil([&] { return inRead.load(); }));
    EXPECT_EQ(Recorder->GetState(), StateRunning);
    EXPECT_THROW(Recorder->Refresh(), ERecorderBusy);
    EXPECT_THROW(Recorder->CheckPassword(""), ERecorderBusy);
    EXPECT_THROW(Recorder->StoreSettings(), ERecorderBusy);
    EXPECT_THROW(Recorder->SetImageFileName("other.ovk"), ERecorderBusy);
    EXPECT_THROW(Recorder->SetDefault(), ERecorderBusy);
    EXPECT_THROW(Recorder->SetDefaultAndErase(), ERecorderBusy);
    const std::size_t sent = Device.Sent.size();
    // A poll during the scan sends nothing; it answers from the last poll.
    EXPECT_TRUE(Recorder->IsConnected()); // answered from the last poll
    EXPECT_EQ(Device.Sent.size(), sent);
    release = true;
    Recorder->WaitForOperation();
    EXPECT_EQ(Recorder->GetState(), StateIdle);
    EXPECT_EQ(Recorder->GetOutcome().Kind, TOperationOutcome::TKind::Succeeded);
}

// The worker blocks in its flash read until the recorder reports that a cancel was asked for,
// which happens during destruction. The close-link command also fails. DestroyRecorder must still
// stop the worker and return without throwing.
TEST(RecorderLife, DestroyStopsAndJoinsARunningWorkerAndSwallowsErrors) {
    TFakeDevice device(SmallShape());
    TFakeUi ui;
    auto* recorder = new TRecorder(ConnUsb20SpiAdapter, ui, device.Transport());
    ASSERT_TRUE(recorder->IsConnected());
    std::atomic<bool> inRead{false};
    // The worker holds on until the destruction has asked it to stop.
    device.BeforeCommand = [&](std::uint8_t command) {
        if (command != CmdFlashRead)
            return;
        inRead = true;
        testsupport::WaitUntil([&] { return recorder->IsCancelRequested(); });
    };
    device.FailCommand(CmdCloseLink, 1, RecErrTimeout);
    recorder->Refresh();
    EXPECT_TRUE(testsupport::WaitUntil([&] { return inRead.load(); }));
    EXPECT_NO_THROW(DestroyRecorder(recorder));
    EXPECT_EQ(ui.Detaches, 1);
    // A null pointer is accepted and does nothing visible.
    DestroyRecorder(nullptr);
}

// CreateRecorder uses the real transport for each adapter kind. With no adapter present, polls
// fail and Refresh throws an exchange error.
TEST(RecorderLife, AdapterKindsWithoutAnAdapterReportNotConnected) {
    for (std::uint32_t kind :
         {ConnUsb11Adapter, ConnUsb20Adapter, ConnUsb20SpiAdapter, ConnUsb20AdapterB}) {
        TCustomRecorder* recorder = CreateRecorder(kind);
        ASSERT_NE(recorder, nullptr);
        EXPECT_FALSE(recorder->IsConnected()) << kind;
        EXPECT_THROW(recorder->Refresh(), TERecXchange) << kind;
        DestroyRecorder(recorder);
    }
}

// SelectTransport picks the image-file functions for the image kinds and the adapter functions for
// every other number, including one no kind uses.
TEST(RecorderLife, TheImageKindsAnswerFromTheImageFileAndEveryOtherKindThroughTheAdapter) {
    struct TCase {
        std::uint32_t Kind;
        bool Image;
        bool Demo;
    };
    const TCase cases[] = {
        {ConnUsb11Adapter, false, false},
        {ConnImageFile, true, false},
        {ConnUsb20Adapter, false, false},
        {ConnDemo, true, true},
        {ConnUsb20SpiAdapter, false, false},
        {ConnUsb20AdapterB, false, false},
        {7, false, false}, // a number no kind has
    };
    for (const TCase& c : cases) {
        const TTransport transport = SelectTransport(c.Kind);
        EXPECT_EQ(transport.Exchange, c.Image ? &ImageExchangeCmd : &ExchangeCmd) << c.Kind;
        EXPECT_EQ(transport.Probe, c.Image ? &OpenImageFile : &AdapterProbe) << c.Kind;
        EXPECT_EQ(IsImageConnection(c.Kind), c.Image) << c.Kind;
        EXPECT_EQ(IsDemoConnection(c.Kind), c.Demo) << c.Kind;
    }
}

// The recorder has no transport here; the presets come from files. Preset 0, once applied to a
// profile, must be found again as index 0. A sample rate of 0xEE matches no preset.
TEST(RecorderLife, ThePresetFilesBesideTheProgramAreLoadedOnce) {
    TFakeUi ui;
    TRecorder recorder(ConnUsb20SpiAdapter, ui, TTransport{});
    const TQualityPresetList& quality = recorder.GetQualityPresets();
    ASSERT_GT(quality.Count(), 0);
    ASSERT_GT(recorder.GetVasPresets().Count(), 0);
    ASSERT_GT(recorder.GetAmpPresets().Count(), 0);
    TRecProfile profile;
    ApplyQualityPreset(quality.Get(0), profile);
    EXPECT_EQ(recorder.FindQualityPreset(profile), 0);
    profile.SampleRate = 0xEE;
    EXPECT_EQ(recorder.FindQualityPreset(profile), -1);
}

// 0/0 gives 0 rather than dividing by zero, and 1/3 rounds down to 33. 50000000 × 100 = 5e9 would
// not fit in 32 bits, and 3·2^60 × 100 would not fit in 64 bits, yet both give exact percentages.
// Done greater than total is clamped to 100.
TEST(RecorderLife, ProgressIsComputedInSixtyFourBits) {
    TFakeUi ui;
    TRecorder recorder(ConnUsb20SpiAdapter, ui, TTransport{});
    struct Case {
        std::uint64_t done, total;
        std::uint8_t percent;
    };
    const Case cases[] = {{0, 0, 0},
                          {1, 3, 33},
                          {50000000, 50000000, 100},
                          {3ull << 60, 6ull << 60, 50},
                          {5, 4, 100}};
    for (const Case& c : cases) {
        recorder.SetProgress(c.done, c.total);
        EXPECT_EQ(recorder.GetProgress(), c.percent) << c.done << "/" << c.total;
    }
}

} // namespace
