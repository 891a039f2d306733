/*
 * Drives ExchangeCmd and SendReceiveCmd over the simulated adapter and recorder of SimLinkTest.
 * SpiExchangeTest gives the recorder a firmware-version answer, so each test starts from a link
 * that can succeed. The tests then inject reply shapes, faults, device lists or library failures
 * through the adapter. They check what reached the recorder, meaning command frames, open and
 * close counts and adapter calls. They also check the returned error code and message, the number
 * of tries per command, and how far the virtual clock ran while waiting.
 */
#include <algorithm>
#include <gtest/gtest.h>

#include "SimLinkFixture.h"
#include "link/SpiFrame.h"
#include "link/SpiWireParams.h"
#include "platform/SpiWiring.h"

namespace {

// The four-byte firmware-version reply, used both as the recorder's answer and as the expected
// bytes.
const std::vector<std::uint8_t> FwVer = {0x0A, 0x01, 0x01, 0x01};

class SpiExchangeTest : public SimLinkTest {
protected:
    SpiExchangeTest() { Recorder.SetAnswer(CmdFwVer, TSimReply{0, FwVer}); }

    void ReadFwVer(std::uint8_t* in) { ExchangeCmd(CmdFwVer, nullptr, 0, in, 4, DefaultTimeoutMs); }
    int FwVerError() {
        std::uint8_t in[4] = {};
        // 0 means the exchange returned without throwing.
        return ErrorOf([&] { ReadFwVer(in); });
    }
};

TEST_F(SpiExchangeTest, ReplyAtAnyBitShiftAndByteOffsetIsTaken) {
    for (std::uint32_t leadZeros : {0u, 1u, 3u, 40u}) {
        for (std::uint8_t phase = 0; phase < 8; ++phase) {
            for (int gap : {0, 9, 17, 32 - phase}) {
                // Each shape sets the leading zeros, the bit phase 0 to 7 and the gap before the
                // reply; every combination must decode to the same four bytes.
                Sim.SetReplyShapes({TSimShape{leadZeros, phase, static_cast<std::uint8_t>(gap)}});
                std::uint8_t in[4] = {};
                ReadFwVer(in);
                ASSERT_EQ(std::vector<std::uint8_t>(in, in + 4), FwVer)
                    << "zeros " << leadZeros << " phase " << int(phase) << " gap " << gap;
            }
        }
    }
    // All reads went through one opening and sent only well-formed FW_VER frames with no data; the
    // adapter counted no stray writes and no wrong clocking.
    const auto& sent = Sim.Commands();
    ASSERT_FALSE(sent.empty());
    EXPECT_TRUE(std::all_of(sent.begin(), sent.end(), [](const auto& c) {
        return c.CrcOk && c.Command == CmdFwVer && c.Data.empty();
    }));
    EXPECT_EQ(Sim.OpenCount(), 1u);
    EXPECT_EQ(Sim.UnexpectedWrites(), 0u);
    EXPECT_EQ(Sim.WrongClocking(), 0u);
}

TEST_F(SpiExchangeTest, OpensOnDemandAndSetsTheAdapterUp) {
    std::uint8_t in[4] = {};
    // The first exchange opens the adapter itself; the expected calls below are its set-up, in
    // order.
    ReadFwVer(in);
    const std::vector<std::string> expected = {"LibraryVersion",
                                               "GetHiSpeedDeviceCount",
                                               "GetHiSpeedDeviceInfo 0",
                                               "Open Sim Recorder Adapter A",
                                               "GetHiSpeedDeviceType",
                                               "InitDevice 2",
                                               "GetLatencyTimer",
                                               "SetLatencyTimer 50",
                                               "GetLatencyTimer",
                                               "SetLatencyTimer 16",
                                               "GetLatencyTimer",
                                               "GetClockFrequency 0",
                                               "DivideByFiveOn",
                                               "GetClockFrequency 0",
                                               "SetClock 2",
                                               "DivideByFiveOff",
                                               "SetClock 2",
                                               "Idle 368"};
    // The call order is exact, including each latency and clock value being read back around the
    // settings.
    EXPECT_EQ(Sim.Calls(), expected);
    EXPECT_EQ(Console, "DLL version: simulated recorder 1.0\n"
                       "Number of Hi-speed devices: 1\n"
                       "Device channel: A\n"
                       "Device name: Sim Recorder Adapter A\n"
                       "Device location ID: 257\n"
                       "Device type ID: 6\n"
                       "Latency timer: 16\n"
                       "Clock frequency: 10MHz\n");
    EXPECT_EQ(Sim.SckHz(), 10'000'000u);
    // The 3-second settle passed on the virtual clock.
    EXPECT_GE(Clock.TotalSleptMs(), 3000u);

    // A second exchange reuses the open adapter: still one opening and a nonzero handle.
    ReadFwVer(in);
    EXPECT_EQ(Sim.OpenCount(), 1u);
    EXPECT_NE(SpiAdapterHandle(), 0u);
}

TEST_F(SpiExchangeTest, TheFirstDeviceWithChannelAIsOpened) {
    struct TCase {
        std::vector<std::string> Channels;
        bool Opens;
        const char* ChannelLine;
    } cases[] = {
        {{"B", "A"}, true, "Device channel: A\n"},
        {{"A", "B"}, true, "Device channel: A\n"},
        {{"B", "C"}, false, "Device channel: C\n"},
        {{}, false, nullptr},
    };
    // Close-link is answered so an opened case can close the adapter before the next case scans a
    // new list.
    Recorder.SetAnswer(CmdCloseLink, TSimReply{0, {}});
    for (const TCase& c : cases) {
        std::vector<TSpiDeviceInfo> devices;
        for (std::size_t i = 0; i < c.Channels.size(); ++i)
            devices.push_back({"Dev " + c.Channels[i], static_cast<std::uint32_t>(10 + i),
                               c.Channels[i], SpiDeviceFt2232H});
        Sim.SetDevices(devices);
        Console.clear();
        std::string message;
        std::uint8_t in[4] = {};
        const int error = ErrorOf([&] { ReadFwVer(in); }, &message);
        if (c.Opens) {
            ASSERT_EQ(error, 0);
            EXPECT_NE(std::find(Sim.Calls().begin(), Sim.Calls().end(), "Open Dev A"),
                      Sim.Calls().end());
            ExchangeCmd(CmdCloseLink, nullptr, 0, nullptr, 0, DefaultTimeoutMs);
        } else {
            // Without a channel A device the exchange fails with NotConnected and leaves the
            // adapter closed.
            EXPECT_EQ(error, RecErrNotConnected);
            EXPECT_EQ(message, "Adapter not connected");
            EXPECT_FALSE(Sim.IsOpen());
        }
        // The B, C case still prints a channel line for C, so devices are listed even when none is
        // opened.
        if (c.ChannelLine != nullptr) {
            EXPECT_NE(Console.find(c.ChannelLine), std::string::npos) << Console;
        }
    }
    // Close link has no answer in the table; it still closed the adapter.
    EXPECT_FALSE(Sim.IsOpen());
}

TEST_F(SpiExchangeTest, OutgoingRecordAbove128BytesFailsBeforeAnythingIsSent) {
    // 129 bytes is one past the frame limit.
    std::vector<std::uint8_t> out(129, 0x42);
    std::string message;
    EXPECT_EQ(ErrorOf([&] { ExchangeCmd(11, out.data(), 129, nullptr, 0, 1000); }, &message),
              RecErrOutSize);
    EXPECT_EQ(message, "Invalid Out Data Size");
    // The size is checked before opening: no opening, no frame.
    EXPECT_EQ(Sim.OpenCount(), 0u);
    EXPECT_TRUE(Sim.Commands().empty());

    // 128 bytes is the most a frame takes.
    Recorder.SetAnswer(11, TSimReply{0, {}});
    // 128 bytes goes out as one frame carrying every byte.
    ExchangeCmd(11, out.data(), 128, nullptr, 0, 1000);
    ASSERT_EQ(Sim.Commands().size(), 1u);
    EXPECT_EQ(Sim.Commands()[0].Data, std::vector<std::uint8_t>(128, 0x42));
}

TEST_F(SpiExchangeTest, ReplyOfTheWrongSizeFailsWith8AfterFiveLoggedTries) {
    SetDebugLogLevel(1);
    // The recorder answers 9 bytes where the host asks for 11.
    Recorder.SetAnswer(CmdFlashParam, TSimReply{0, std::vector<std::uint8_t>(9, 1)});
    std::uint8_t in[11] = {};
    std::string message;
    EXPECT_EQ(ErrorOf([&] { ExchangeCmd(CmdFlashParam, nullptr, 0, in, 11, 1000); }, &message),
              RecErrInSize);
    EXPECT_EQ(message, "Invalid In Data Size");
    // A wrong size is retried: five frames, each with its own size message and numbered failure
    // line, then one final failure line with code 8.
    EXPECT_EQ(Sim.Commands().size(), 5u);
    EXPECT_EQ(CountLog("Invalid In Data Size. Requested 11 bytes, returned 9 bytes"), 5u);
    for (int t = 1; t <= 5; ++t)
        EXPECT_EQ(
            CountLog("Try " + std::to_string(t) + " FAILED!!! SendReceiveCmd return value: 8"), 1u);
    EXPECT_EQ(CountLog("Received Pkt: status: 0; cmd: 12; size: 9"), 5u);
    EXPECT_EQ(CountLog("FAILED!!! Cmd: 12; ErrCode: 8"), 1u);
    // Each exchange logs one level deeper, its diagnostics two.
    const auto lines = LogLines();
    // "Executing command..." is indented one level (two spaces) and the diagnostics two (four
    // spaces); CountLog ignores the indent, but these exact finds do not.
    EXPECT_NE(std::find(lines.begin(), lines.end(), "  Executing command..."), lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "    Invalid In Data Size. Requested 11 bytes, returned 9 bytes"),
              lines.end());
    EXPECT_EQ(GetDebugLogNesting(), 0);
    // A reply of the wrong size is never copied into the caller's buffer.
    EXPECT_EQ(std::vector<std::uint8_t>(in, in + 11), std::vector<std::uint8_t>(11, 0));
}

TEST_F(SpiExchangeTest, TimeOutIsReportedAsTimeOutAfterEveryTryReopened) {
    SetDebugLogLevel(1);
    // Five no-reply faults cover every try.
    Sim.InjectFault(TSimFault::NoReply, CmdFwVer, 5);
    EXPECT_EQ(FwVerError(), RecErrTimeout);
    EXPECT_EQ(Sim.Commands().size(), 5u);
    // Each try opens the adapter afresh and each failure closes it: five openings, five close
    // lines, and the adapter ends closed.
    EXPECT_EQ(Sim.OpenCount(), 5u);
    EXPECT_FALSE(Sim.IsOpen());
    // A time-out is not reported as a size mismatch of 0 bytes.
    EXPECT_EQ(CountLog("Invalid In Data Size. Requested 4 bytes, returned 0 bytes"), 0u);
    EXPECT_EQ(CountLog("Try 5 FAILED!!! SendReceiveCmd return value: 6"), 1u);
    EXPECT_EQ(CountLog("Close SPI adapter"), 5u);
}

TEST_F(SpiExchangeTest, ATransientFailureIsRetriedOnAFreshlyOpenedAdapter) {
    // Only one bad CRC, so the second try, on a reopened adapter, gets the real answer.
    Sim.InjectFault(TSimFault::BadCrc, CmdFwVer, 1);
    std::uint8_t in[4] = {};
    ReadFwVer(in);
    EXPECT_EQ(std::vector<std::uint8_t>(in, in + 4), FwVer);
    EXPECT_EQ(Sim.Commands().size(), 2u);
    EXPECT_EQ(Sim.OpenCount(), 2u);
}

TEST_F(SpiExchangeTest, RtcIsTriedTwiceAndAPresentAdapterStaysOpen) {
    SetDebugLogLevel(1);
    Sim.InjectFault(TSimFault::NoReply, CmdRtc, 2);
    std::uint8_t in[5] = {};
    EXPECT_EQ(ErrorOf([&] { ExchangeCmd(CmdRtc, nullptr, 0, in, 5, RtcPollTimeoutMs); }),
              RecErrTimeout);
    EXPECT_EQ(Sim.Commands().size(), 2u);
    // RTC failures do not close a present adapter: one opening, still open, and no close logged.
    EXPECT_EQ(Sim.OpenCount(), 1u);
    EXPECT_TRUE(Sim.IsOpen());
    EXPECT_EQ(CountLog("Close SPI adapter"), 0u);
}

TEST_F(SpiExchangeTest, RtcTriesCountFourAndFive) {
    SetDebugLogLevel(1);
    // The device count fails after each try, so both failures are logged and close.
    Sim.FailDeviceCountQueries({false, true, false, true});
    Sim.InjectFault(TSimFault::NoReply, CmdRtc, 2);
    std::uint8_t in[5] = {};
    EXPECT_EQ(ErrorOf([&] { ExchangeCmd(CmdRtc, nullptr, 0, in, 5, RtcPollTimeoutMs); }),
              RecErrTimeout);
    // The two RTC tries are logged as tries 4 and 5, the last of five.
    EXPECT_EQ(CountLog("Try 4 FAILED!!! SendReceiveCmd return value: 6"), 1u);
    EXPECT_EQ(CountLog("Try 5 FAILED!!! SendReceiveCmd return value: 6"), 1u);
    // The failed device query closes the adapter, so the second try opens it again: two openings.
    EXPECT_EQ(Sim.OpenCount(), 2u);
}

TEST_F(SpiExchangeTest, LateReplyToAnotherCommandIsNotTaken) {
    SetDebugLogLevel(1);
    const std::vector<std::uint8_t> time = {0x00, 0x78, 0x56, 0x34, 0x12};
    Recorder.SetAnswer(CmdRtc, TSimReply{0, time});
    // A sound 5-byte reply to FW_VER comes first: it has the size RTC expects.
    Sim.InjectFault(TSimFault::LateReply, CmdRtc, 1);
    std::uint8_t in[5] = {};
    // The late reply to command 9 has the right size but the wrong command. It is dropped, and the
    // same try keeps waiting, so only one frame is sent.
    ExchangeCmd(CmdRtc, nullptr, 0, in, 5, RtcPollTimeoutMs);
    EXPECT_EQ(std::vector<std::uint8_t>(in, in + 5), time);
    EXPECT_EQ(Sim.Commands().size(), 1u);
    EXPECT_EQ(CountLog("Reply to command 9 discarded, waiting for command 1"), 1u);
}

// A recorder that answers every command only with sound replies to other commands: each
// try ends at its time-out on the virtual clock, however fast the replies keep coming.
TEST_F(SpiExchangeTest, RepliesToOtherCommandsWithoutEndStillTimeOut) {
    struct TCase {
        const char* Name;
        std::uint8_t Command;
        std::uint32_t ReplySize;
        std::uint32_t TimeoutMs;
        int Tries;
    } cases[] = {
        {"connection poll", CmdRtc, 5, RtcPollTimeoutMs, 2},
        {"firmware version", CmdFwVer, 4, DefaultTimeoutMs, 5},
        {"physical erase", CmdEraseBlockPhy, 4, EraseBlockPhyTimeoutMs, 5},
    };
    // Far more replies than fit any of the time-outs: the sim runs dry only when the host
    // never stops taking them.
    constexpr std::uint32_t Limit = 200'000;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // The simulated adapter keeps answering with replies to other commands, up to Limit of
        // them.
        Sim.SendLateRepliesOnly(Limit);
        const std::uint32_t sentBefore = Sim.LateRepliesSent();
        const std::uint64_t before = Clock.NowMs();
        std::vector<std::uint8_t> out(4, 0);
        std::vector<std::uint8_t> in(c.ReplySize, 0);
        const int error = ErrorOf([&] {
            ExchangeCmd(c.Command, c.Command == CmdEraseBlockPhy ? out.data() : nullptr,
                        c.Command == CmdEraseBlockPhy ? 4 : 0, in.data(), c.ReplySize, c.TimeoutMs);
        });
        Sim.SendLateRepliesOnly(0);
        EXPECT_EQ(error, RecErrTimeout);
        // Fewer than Limit replies proves the wait ended on the clock rather than when the sim ran
        // dry; more than zero proves replies did arrive.
        EXPECT_LT(Sim.LateRepliesSent() - sentBefore, Limit);
        EXPECT_GT(Sim.LateRepliesSent() - sentBefore, 0u);
        // Each try waits its time-out once, plus the adapter's re-opening between tries.
        const std::uint64_t waited = Clock.NowMs() - before;
        // RTC gets 2 tries and the others 5. The upper bound allows 3500 ms per try on top of the
        // time-out, which covers the 3-second settle on reopening.
        EXPECT_GE(waited, std::uint64_t{c.TimeoutMs} * c.Tries);
        EXPECT_LT(waited, std::uint64_t{c.TimeoutMs + 3500} * c.Tries);
    }
}

TEST_F(SpiExchangeTest, SetDefaultToleratesATimeOutAndNothingElse) {
    // A single SET byte is the outgoing record.
    const std::uint8_t erase = RequestSet;
    struct TCase {
        TSimFault Fault;
        int Expected;
        std::size_t Commands;
    } cases[] = {
        {TSimFault::NoReply, 0, 1},
        {TSimFault::Status4, RecErrStatus4, 5},
        {TSimFault::BadCrc, RecErrChecksum, 5},
        {TSimFault::OversizeReply, RecErrInSize, 5},
    };
    Recorder.SetAnswer(CmdSetDefault, TSimReply{0, {0}});
    Recorder.SetAnswer(CmdCloseLink, TSimReply{0, {}});
    for (const TCase& c : cases) {
        const std::size_t before = Sim.Commands().size();
        // The fault count equals the expected frames, so every try fails.
        Sim.InjectFault(c.Fault, CmdSetDefault, static_cast<int>(c.Commands));
        // A time-out on SET_DEFAULT counts as success after one frame; any other fault is retried
        // five times and reported with its own code.
        EXPECT_EQ(ErrorOf([&] { ExchangeCmd(CmdSetDefault, &erase, 1, nullptr, 1, 1000); }),
                  c.Expected);
        EXPECT_EQ(Sim.Commands().size() - before, c.Commands);
    }
    // An adapter that cannot be opened is reported for SET_DEFAULT too.
    ExchangeCmd(CmdCloseLink, nullptr, 0, nullptr, 0, 1000);
    Sim.SetDevices({});
    EXPECT_EQ(ErrorOf([&] { ExchangeCmd(CmdSetDefault, &erase, 1, nullptr, 1, 1000); }),
              RecErrNotConnected);
}

TEST_F(SpiExchangeTest, CloseLinkCommandClosesTheAdapter) {
    Recorder.SetAnswer(CmdCloseLink, TSimReply{0, {}});
    std::uint8_t in[4] = {};
    ReadFwVer(in);
    ExchangeCmd(CmdCloseLink, nullptr, 0, nullptr, 0, DefaultTimeoutMs);
    EXPECT_FALSE(Sim.IsOpen());
    // Closing also zeroes the handle, and the next read opens the adapter again.
    EXPECT_EQ(SpiAdapterHandle(), 0u);
    ReadFwVer(in);
    EXPECT_EQ(Sim.OpenCount(), 2u);
}

TEST_F(SpiExchangeTest, ReplyFaultsGiveTheirCodes) {
    // SendReceiveCmd is tested on its own, one frame per call, on an adapter opened here.
    ASSERT_NE(OpenSpiAdapter(SpiLinkClockDivisor), 0u);
    struct TCase {
        const char* Name;
        std::vector<TSimFault> Faults;
        int Expected;
    } cases[] = {
        {"status 2", {TSimFault::Status2}, RecErrStatus2},
        {"status 4", {TSimFault::Status4}, RecErrStatus4},
        {"status 4 and a bad CRC", {TSimFault::Status4, TSimFault::BadCrc}, RecErrStatus4},
        {"bad CRC", {TSimFault::BadCrc}, RecErrChecksum},
        {"size field 129", {TSimFault::OversizeReply}, RecErrInSize},
        {"no marker", {TSimFault::NoMarker}, RecErrChecksum},
        {"no reply", {TSimFault::NoReply}, RecErrTimeout},
        {"none", {}, RecErrSuccess},
    };
    // Each case injects its faults once, so they hit the single frame that follows. Status 4 wins
    // over a bad CRC, and a missing marker reads as a checksum error.
    for (const TCase& c : cases) {
        for (TSimFault f : c.Faults)
            Sim.InjectFault(f, CmdFwVer, 1);
        std::uint8_t data[SpiFrameMaxData] = {};
        TSpiPacket packet{0, CmdFwVer, 0, data};
        EXPECT_EQ(SendReceiveCmd(packet, 1000), c.Expected) << c.Name;
        // On success the packet is rewritten in place with the reply's status, command, size and
        // data.
        if (c.Expected == RecErrSuccess) {
            EXPECT_EQ(packet.Status, 0);
            EXPECT_EQ(packet.Command, CmdFwVer);
            EXPECT_EQ(packet.Size, 4u);
            EXPECT_EQ(std::vector<std::uint8_t>(data, data + 4), FwVer);
        }
    }
    // A time-out waits its time-out on the clock, not longer.
    Sim.InjectFault(TSimFault::NoReply, CmdFwVer, 1);
    const std::uint64_t start = Clock.NowMs();
    std::uint8_t data[SpiFrameMaxData] = {};
    TSpiPacket packet{0, CmdFwVer, 0, data};
    // A 250 ms time-out waits at least 250 ms and less than 300 ms on the virtual clock.
    EXPECT_EQ(SendReceiveCmd(packet, 250), RecErrTimeout);
    EXPECT_GE(Clock.NowMs() - start, 250u);
    EXPECT_LT(Clock.NowMs() - start, 300u);
}

TEST_F(SpiExchangeTest, LibraryFailuresAreReportedNotWaitedOut) {
    ASSERT_NE(OpenSpiAdapter(SpiLinkClockDivisor), 0u);
    Sim.FailTransfers(true);
    std::uint8_t data[SpiFrameMaxData] = {};
    TSpiPacket packet{0, CmdFwVer, 0, data};
    // A library transfer failure comes back at once as NotConnected instead of waiting out the
    // 1000 ms.
    EXPECT_EQ(SendReceiveCmd(packet, 1000), RecErrNotConnected);
    packet.Size = 129;
    // The oversize packet gives RecErrOutSize even while transfers fail, so the size is checked
    // before any transfer.
    EXPECT_EQ(SendReceiveCmd(packet, 1000), RecErrOutSize);
}

} // namespace
