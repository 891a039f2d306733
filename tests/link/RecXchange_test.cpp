/*
 * Checks the debug log, the text descriptions of commands and replies, the little-endian wire
 * records and the exchange exception. DebugLogTest enters a fresh temporary folder, so debug.log
 * is written there. Its TearDown sets the shared log level and nesting back to zero, so later
 * tests start quiet. The DescribeCommand tests pass raw records with explicit byte sizes, which
 * covers both the field text and the fallback for records that are too short. The exception tests
 * check that the UTF-16 message, its UTF-8 form and what() agree, including truncation and the
 * cut-off at a NUL.
 */
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <stdexcept>

#include "link/DebugLog.h"
#include "link/RecXchange.h"
#include "tests/support/FifoTrap.h"
#include "tests/support/TempDir.h"

namespace {

using testsupport::TTempDir;

// Reads in binary mode so the CR LF line ends reach the assertions unchanged.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class DebugLogTest : public ::testing::Test {
protected:
    void TearDown() override {
        SetDebugLogLevel(0);
        SetDebugLogNesting(0);
    }
    // Constructed with enter=true because WriteDebugLog takes no path: debug.log lands in the
    // current folder, which is this temporary one.
    TTempDir Dir{/*enter=*/true};
};

TEST_F(DebugLogTest, LevelZeroCreatesNoFile) {
    SetDebugLogLevel(0);
    WriteDebugLog("nothing");
    // Level 0 must not even create the file, not merely leave it empty.
    EXPECT_FALSE(std::filesystem::exists(Dir.File("debug.log")));
}

TEST_F(DebugLogTest, LineFormatWithNestingAndCrLf) {
    // The stamp is minutes, seconds and milliseconds padded to 2, 2 and 3 digits, then one space
    // plus two spaces per nesting level: nesting 2 gives five spaces before the text.
    EXPECT_EQ(FormatDebugLogLine(5, 7, 42, 2, "text"), "05:07:042     text");
    SetDebugLogLevel(1);
    SetDebugLogNesting(2);
    WriteDebugLog("first");
    WriteDebugLog("second");
    const std::string log = ReadAll(Dir.File("debug.log"));
    // Each line is 9 stamp characters, 5 spaces, the text and CR LF: "first" gives 21 bytes and
    // "second" 22, so the file holds 43 = 2 × 21 + 1.
    ASSERT_EQ(log.size(), 2 * std::string("mm:ss:mmm     first\r\n").size() + 1);
    // Offset 10 skips the stamp and its separating space, which leaves the four nesting spaces.
    EXPECT_EQ(log.substr(10, 4 + 5 + 2), "    first\r\n");
    EXPECT_EQ(log[log.size() - 2], '\r');
    EXPECT_EQ(log.back(), '\n');
}

// A FIFO named debug.log is skipped, never waited on.
TEST_F(DebugLogTest, AFifoInTheLogsPlaceIsSkipped) {
    testsupport::TFifoTrap fifo(Dir.File("debug.log"));
    ASSERT_TRUE(fifo.WasMade());
    SetDebugLogLevel(1);
    WriteDebugLog("nowhere");
    EXPECT_FALSE(fifo.HadToRelease());
}

TEST_F(DebugLogTest, NestingRestoredWhenAnExceptionLeaves) {
    SetDebugLogNesting(3);
    try {
        // Each TDebugLogNesting adds one level for its lifetime: 3 + 2 = 5 inside the block.
        TDebugLogNesting outer;
        TDebugLogNesting inner;
        EXPECT_EQ(GetDebugLogNesting(), 5);
        throw std::runtime_error("exchange failed");
    } catch (const std::runtime_error&) {
    }
    // Unwinding runs both destructors, so the throw leaves the nesting where it was before the
    // block.
    EXPECT_EQ(GetDebugLogNesting(), 3);
}

TEST_F(DebugLogTest, FailureLine) {
    SetDebugLogLevel(1);
    LogExchangeFailure(TERecXchange("I/O Error", 4, 1));
    const std::string log = ReadAll(Dir.File("debug.log"));
    // The failure line carries the command and the error code, not the message text.
    EXPECT_EQ(log.substr(10), "FAILED!!! Cmd: 4; ErrCode: 1\r\n");
}

TEST(DescribeCommand, BeforeTheExchange) {
    TFlashReadRequest read;
    read.PageAddr = 128;
    read.Offset = 2048;
    read.Count = 20;
    read.AddrInc = 64;
    read.Cycles = 3;
    TFlashWriteRequest write;
    write.PageAddr = 64;
    write.TotalCount = 4224;
    write.Cycles = 2;
    // The erase record is four bytes; the 2-byte case in the table reuses it to show the size
    // check.
    const auto erase = TBlockNumberRecord{17}.ToBytes();
    struct TCase {
        std::uint8_t Command;
        const void* Record;
        std::uint32_t Size;
        std::string Expected;
    } cases[] = {
        {CmdRtc, nullptr, 0, "Command: 1 (RTC) "},
        {CmdCheckPw, nullptr, 0, "Command: 13 (CHECK_PW) "},
        {CmdFlashRead, &read, sizeof read,
         "Command: 2 (FLASH_READ) PageAddr = 128; Offset = 2048; Count = 20; AddrInc = 64; "
         "Cycles = 3; "},
        {CmdFlashWrite, &write, sizeof write,
         "Command: 3 (FLASH_WRITE) PageAddr = 64; TotalCount = 4224; Cycles = 2; "},
        {CmdEraseBlock, erase.data(), 4, "Command: 4 (ERASE_BLOCK) BlockNumber = 17"},
        {CmdEraseBlockPhy, erase.data(), 4, "Command: 16 (ERASE_BLOCK_PHY) PhyBlockNumber = 17"},
        {5, nullptr, 0, "Command: 5 "},
        {11, nullptr, 0, "Command: 11 "},
        {CmdCloseLink, nullptr, 0, "Command: 15 "},
        {40, nullptr, 0, "Command: 40 "},
        // A record too short for its fields prints none of them.
        {CmdEraseBlock, erase.data(), 2, "Command: 4 (ERASE_BLOCK) "},
        {CmdFlashRead, &read, 4, "Command: 2 (FLASH_READ) "},
    };
    // Commands 5, 11, 15 and 40 print only their number. A record shorter than its fields prints
    // the command name alone. The command is streamed on failure to tell the cases apart.
    for (const TCase& c : cases)
        EXPECT_EQ(DescribeCommandText(true, c.Command, c.Record, c.Size), c.Expected)
            << int(c.Command);
}

TEST(DescribeCommand, AfterTheExchange) {
    TFlashParamRecord geometry;
    geometry.FlashCount = 2;
    geometry.PagesPerBlock = 64;
    geometry.BlocksPerFlash = 4096;
    geometry.PageSize = 2112;
    geometry.FirstRecBlock = 1;
    geometry.TransferDivisor = 2;
    // The 11-byte wire form of the record; TransferDivisor is set, but the description leaves it
    // out.
    const auto reply = geometry.ToBytes();
    EXPECT_EQ(DescribeCommandText(false, CmdFlashParam, reply.data(), reply.size()),
              "Result: FlashCount = 2; PageSize = 2112; PagesPerBlock = 64; BlocksPerFlash = 4096; "
              "FirstRecBlock = 1; ");
    for (std::uint8_t command : {1, 5, 11, 15, 16})
        EXPECT_EQ(DescribeCommandText(false, command, nullptr, 0), "Result: OK");
    // Ten bytes is one short of the record, so no fields are printed and OK is given instead.
    EXPECT_EQ(DescribeCommandText(false, CmdFlashParam, reply.data(), 10), "Result: OK");
}

TEST(WireRecords, LittleEndianLayouts) {
    // The request byte comes first, then the time with its least significant byte first.
    TRtcRecord rtc{RequestSet, 0x11223344};
    EXPECT_EQ(rtc.ToBytes(), (std::array<std::uint8_t, 5>{0xFF, 0x44, 0x33, 0x22, 0x11}));
    EXPECT_EQ(TRtcRecord::FromBytes(rtc.ToBytes().data()).Time, 0x11223344u);

    // FlashCount is one byte; then five 2-byte little-endian fields: PagesPerBlock, BlocksPerFlash
    // 0x1000 = 4096, PageSize 0x0840 = 2112, FirstRecBlock and TransferDivisor.
    const std::array<std::uint8_t, 11> flash = {2, 64, 0, 0x00, 0x10, 0x40, 0x08, 1, 0, 2, 0};
    const auto f = TFlashParamRecord::FromBytes(flash.data());
    EXPECT_EQ(f.FlashCount, 2);
    EXPECT_EQ(f.PagesPerBlock, 64);
    EXPECT_EQ(f.BlocksPerFlash, 4096);
    EXPECT_EQ(f.PageSize, 2112);
    EXPECT_EQ(f.FirstRecBlock, 1);
    EXPECT_EQ(f.TransferDivisor, 2);
    // Encoding the decoded record must give back the same 11 bytes.
    EXPECT_EQ(f.ToBytes(), flash);

    // Bytes 1 to 4 hold 0x075BCD15 = 123456789; the trailing bytes lie outside the serial number.
    const std::array<std::uint8_t, 9> prod = {0, 0x15, 0xCD, 0x5B, 0x07, 9, 9, 9, 9};
    EXPECT_EQ(TProdParamRecord::FromBytes(prod.data()).SerialNumber, 123456789u);
    EXPECT_EQ(TFwVerRecord::FromBytes(TFwVerRecord{0x010A, 0x0101}.ToBytes().data()).Version,
              0x010A);
}

TEST(TERecXchangeTest, CarriesCommandCodeAndBoundedWideMessage) {
    // RecErrTimeout is 6, as the next checks confirm.
    const TERecXchange e("Exchange error", 12, RecErrTimeout);
    EXPECT_EQ(e.Command(), 12);
    EXPECT_EQ(e.ErrorCode(), 6);
    EXPECT_EQ(e.Message(), u"Exchange error");
    const TERecXchange longOne(std::string(400, 'x'), 1, 1);
    // A 400-character message is cut to 259 characters.
    EXPECT_EQ(longOne.Message().size(), 259u);
    EXPECT_EQ(TERecXchange("Ошибка", 1, 1).MessageUtf8(), "Ошибка");
    EXPECT_STREQ(RecErrorMessage(RecErrIo), "I/O Error");
    EXPECT_STREQ(RecErrorMessage(RecErrOutSize), "Invalid Out Data Size");
    EXPECT_STREQ(RecErrorMessage(RecErrInSize), "Invalid In Data Size");
    EXPECT_STREQ(RecErrorMessage(RecErrNotConnected), "Adapter not connected");
    // These codes all share the generic text.
    for (int code : {2, 4, 5, 6, 9})
        EXPECT_STREQ(RecErrorMessage(code), "Exchange error");
}

// Any handler of std::exception takes a failed exchange, with its message as what() says it.
TEST(TERecXchangeTest, IsAStandardExceptionWhoseWhatIsTheUtf8Message) {
    struct TCase {
        const char* Name;
        std::string Message;
        std::string What;
    };
    // The limit counts UTF-16 units, not bytes: a two-byte UTF-8 letter followed by 300 x keeps
    // the letter and 258 x. An embedded NUL ends the message in both what() and MessageUtf8().
    const TCase cases[] = {
        {"plain", "Exchange error", "Exchange error"},
        {"cyrillic", "Ошибка", "Ошибка"},
        {"cut to 259 units", std::string(400, 'x'), std::string(259, 'x')},
        {"cut to 259 wide characters", std::string(300, 'x').replace(0, 0, "\xD0\x96"),
         "\xD0\x96" + std::string(258, 'x')},
        {"ends at a NUL", std::string("before\0after", 12), "before"},
    };
    for (const TCase& c : cases) {
        try {
            // Thrown by value and caught as std::exception, so the handler only works if
            // TERecXchange derives from it.
            throw TERecXchange(c.Message, CmdFlashRead, RecErrTimeout);
        } catch (const std::exception& error) {
            EXPECT_EQ(error.what(), c.What) << c.Name;
            // The downcast recovers the command and error code inside a generic handler.
            const auto* exchange = dynamic_cast<const TERecXchange*>(&error);
            ASSERT_NE(exchange, nullptr) << c.Name;
            EXPECT_EQ(exchange->MessageUtf8(), c.What) << c.Name;
            EXPECT_EQ(exchange->Command(), CmdFlashRead) << c.Name;
            EXPECT_EQ(exchange->ErrorCode(), RecErrTimeout) << c.Name;
        }
    }
    // A copy carries the same texts.
    const TERecXchange original("Ошибка", 1, 2);
    const TERecXchange copy = original;
    EXPECT_STREQ(copy.what(), "Ошибка");
    EXPECT_EQ(copy.Message(), u"Ошибка");
}

} // namespace
