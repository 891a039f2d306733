/*
 * Runs link commands end to end. ExchangeCmd goes through the libftdi-backed SPI adapter into a
 * fake FTDI chip. The chip's MPSSE shifts reach a simulated SPI adapter in front of a simulated
 * memory recorder, one chip-select cycle at a time. The fixture wires writes into Sim.WriteBits
 * and reads from Sim.ReadBits, and installs link services driven by the simulated clock, resetting
 * them in the destructor. The test checks a command reply, a bulk flash read and a bulk flash
 * write against the recorder's flash, plus the settings the backend programmed into the chip.
 */
#include <cstring>
#include <gtest/gtest.h>

#include "link/RecXchange.h"
#include "link/SpiLink.h"
#include "link/sim/SimClock.h"
#include "link/sim/SimMemoryRecorder.h"
#include "link/sim/SimSpiAdapter.h"
#include "platform/FtdiSpiAdapter.h"
#include "tests/platform/FakeFtdi.h"
#include "tests/support/TempDir.h"

namespace {

using testsupport::TTempDir;

// The whole way down: the link, the libftdi backend, the MPSSE bytes as a chip would decode
// them, and a simulated recorder on the far side of the SPI wires.
class FtdiStackTest : public ::testing::Test {
protected:
    FtdiStackTest() : Recorder(2112, 128), Sim(Recorder, Clock) {
        TFtdiUsbDevice chip;
        chip.ProductId = FtdiProductFt2232H;
        chip.BcdDevice = 0x0700;
        chip.Bus = 1;
        chip.Address = 4;
        chip.Description = "Dual RS232-HS";
        Fake.Devices = {chip};
        // The simulated side opens its own handle and uses the same clock divisor as the link.
        Sim.OpenHiSpeedDevice("Sim Recorder Adapter A", 0x0101, "A", SimHandle);
        Sim.InitDevice(SimHandle, SpiLinkClockDivisor);

        // What the chip shifts out reaches the recorder one chip-select cycle at a time;
        // what it shifts in comes from the recorder.
        Fake.OnChipSelectCycle = [this](const std::vector<FakeFtdi::TShift>& writes) {
            if (writes.empty())
                return;
            // The last shift of a cycle is the data; when there are several, the first is sent as
            // a control prefix.
            const FakeFtdi::TShift& data = writes.back();
            const FakeFtdi::TShift* control = writes.size() > 1 ? &writes.front() : nullptr;
            // Each field is true when its opcode bit, 0x08 or 0x01, is clear.
            const TSpiClocking clocking{(data.Opcode & 0x08) == 0, (data.Opcode & 0x01) == 0};
            Sim.WriteBits(SimHandle, clocking, control ? control->Bytes.data() : nullptr,
                          control ? control->Bits : 0, data.Bytes.data(), data.Bits);
        };
        Fake.Miso = [this](std::size_t n) {
            std::vector<std::uint8_t> bytes(n);
            std::uint32_t got = 0;
            // A request for n bytes reads n*8 bits from the recorder.
            Sim.ReadBits(SimHandle, {true, false}, static_cast<std::uint32_t>(n * 8), bytes.data(),
                         n, got);
            return bytes;
        };

        TSpiLinkServices services;
        services.Adapter = &Ftdi;
        services.NowMs = [this] { return Clock.NowMs(); };
        services.SleepMs = [this](std::uint32_t ms) { Clock.SleepMs(ms); };
        services.Console = [](const std::string&) {};
        SetSpiLinkServices(services);

        // The byte depends on its offset (byte 0 is 0x5A, byte 1 is 0x5B), so data from a wrong
        // page fails the memcmp.
        for (std::size_t i = 0; i < Recorder.Flash().size(); ++i)
            Recorder.Flash()[i] = static_cast<std::uint8_t>(i ^ (i >> 8) ^ 0x5A);
        Recorder.SetAnswer(CmdFwVer, TSimReply{0, {0x0A, 0x01, 0x02, 0x03}});
    }
    ~FtdiStackTest() override { ResetSpiLinkServices(); }

    TTempDir Dir{/*enter=*/true};
    SimClock Clock;
    SimMemoryRecorder Recorder;
    SimSpiAdapter Sim;
    TSpiHandle SimHandle = 0;
    FakeFtdi Fake;
    // The backend gets the fake's API and reads time from the fake's own clock.
    FtdiSpiAdapter Ftdi{Fake.Api(), [this] { return Fake.ClockMs; }};
};

TEST_F(FtdiStackTest, CommandsAndBulkStreamsCrossTheChip) {
    std::uint8_t version[4] = {};
    ExchangeCmd(CmdFwVer, nullptr, 0, version, 4, DefaultTimeoutMs);
    EXPECT_EQ(std::vector<std::uint8_t>(version, version + 4),
              (std::vector<std::uint8_t>{0x0A, 0x01, 0x02, 0x03}));

    std::vector<std::uint8_t> pages(64 * 2112);
    TFlashReadRequest read;
    read.HostBuffer = pages.data();
    read.PageAddr = 32;
    read.Cycles = 64;
    read.Count = 2112;
    read.AddrInc = 1;
    ExchangeCmd(CmdFlashRead, &read, sizeof read, nullptr, 0, DefaultTimeoutMs);
    // 64 pages starting at page 32 begin at byte 32*2112 = 67584 of the flash.
    EXPECT_EQ(std::memcmp(pages.data(), &Recorder.Flash()[32 * 2112], pages.size()), 0);

    std::vector<std::uint8_t> data(3 * 2112, 0x3C);
    TFlashWriteRequest write;
    write.Data = data.data();
    write.PageAddr = 100;
    write.Cycles = 3;
    write.TotalCount = static_cast<std::uint32_t>(data.size());
    ExchangeCmd(CmdFlashWrite, &write, sizeof write, nullptr, 0, DefaultTimeoutMs);
    // Three pages of 0x3C written at page 100 land at byte 100*2112 = 211200.
    EXPECT_EQ(std::memcmp(&Recorder.Flash()[100 * 2112], data.data(), data.size()), 0);

    // One entry per ExchangeCmd: the version, the read and the write.
    EXPECT_EQ(Sim.Commands().size(), 3u);
    EXPECT_EQ(Sim.UnexpectedWrites(), 0u);
    EXPECT_EQ(Sim.WrongClocking(), 0u);
    EXPECT_EQ(Sim.BulkOverruns(), 0u);
    EXPECT_FALSE(Fake.ChipSelected());
    EXPECT_EQ(Fake.Divisor, SpiLinkClockDivisor);
    EXPECT_FALSE(Fake.DivideByFive);
    EXPECT_EQ(Fake.Latency, 16);
    // No byte was shifted while chip select was released.
    for (const auto& shift : Fake.Shifts)
        ASSERT_TRUE(shift.ChipSelected);
}

} // namespace
