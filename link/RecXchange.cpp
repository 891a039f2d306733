/*
 * Turns recorder exchange results into messages and log text. It maps error codes to messages and
 * builds TERecXchange with its message held both as UTF-16 and as UTF-8 in fixed arrays. It packs
 * and unpacks the little-endian wire records byte by byte, gives each framed command its reply
 * size, and writes the debug-log lines around a command. The two transports are reached through
 * the function pointers defined here; the SPI link calls DescribeCommand before sending and after
 * a success, and LogExchangeFailure when an exchange throws.
 */
#include "link/RecXchange.h"

#include <algorithm>
#include <cstdio>
#include <type_traits>

#include "link/DebugLog.h"
#include "platform/ByteOrder.h"

// Null until the recorder object picks a transport; every exchange then goes through
// ExchangeCmdFunc.
TExchangeCmdFunc ExchangeCmdFunc = nullptr;
TProbeRecorderFunc ProbeRecorderFunc = nullptr;

// Only success, I/O, the two size errors and not-connected have their own text. Statuses 2 and 4,
// checksum, time-out, no-packet and any unknown code all give "Exchange error", so only the code
// kept in the exception tells them apart. Success gives "".
const char* RecErrorMessage(int errorCode) {
    switch (errorCode) {
    case RecErrSuccess:
        return "";
    case RecErrIo:
        return "I/O Error";
    case RecErrOutSize:
        return "Invalid Out Data Size";
    case RecErrInSize:
        return "Invalid In Data Size";
    case RecErrNotConnected:
        return "Adapter not connected";
    default:
        return "Exchange error";
    }
}

namespace {

// UTF-8 to UTF-16 for the message texts; invalid bytes become U+FFFD.
std::u16string Utf8ToUtf16(const std::string& text) {
    // Decodes by the lead byte only: continuation bytes are not checked, just their low six bits
    // taken. A lead byte that starts no sequence, or whose sequence would run past the end,
    // becomes U+FFFD and consumes one byte, so decoding always moves forward.
    std::u16string out;
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        char32_t cp = 0xFFFD;
        std::size_t len = 1;
        if (c < 0x80) {
            cp = c;
        } else if ((c & 0xE0) == 0xC0 && i + 1 < text.size()) {
            cp = ((c & 0x1F) << 6) | (text[i + 1] & 0x3F);
            len = 2;
        } else if ((c & 0xF0) == 0xE0 && i + 2 < text.size()) {
            cp = ((c & 0x0F) << 12) | ((text[i + 1] & 0x3F) << 6) | (text[i + 2] & 0x3F);
            len = 3;
        } else if ((c & 0xF8) == 0xF0 && i + 3 < text.size()) {
            cp = ((c & 0x07) << 18) | ((text[i + 1] & 0x3F) << 12) | ((text[i + 2] & 0x3F) << 6) |
                 (text[i + 3] & 0x3F);
            len = 4;
        }
        // Code points from U+10000 up become a surrogate pair: for U+1F600, cp - 0x10000 = 0xF600
        // gives 0xD800 + 0x3D = 0xD83D and 0xDC00 + 0x200 = 0xDE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
        i += len;
    }
    return out;
}

std::string Utf16ToUtf8(const std::u16string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Only a high surrogate followed by a low one is joined. A lone surrogate falls through
        // and is written as a three-byte sequence of its own value, so no unit is dropped.
        char32_t cp = text[i];
        if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] < 0xE000) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        }
        // Shortest form by value: U+00E9 gives 0xC0 | 0x03 = C3 and then 0x80 | 0x29 = A9.
        if (cp < 0x80) {
            out.push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }
    return out;
}

} // namespace

// what() returns a pointer into Utf8Text and both texts live in fixed arrays, so copying a thrown
// exception allocates nothing; the assert keeps that true if a member is changed.
static_assert(std::is_nothrow_copy_constructible_v<TERecXchange>);

TERecXchange::TERecXchange(const std::string& message, int command, int errorCode)
    : CommandCode(command), Code(errorCode) {
    const std::u16string wide = Utf8ToUtf16(message);
    // At most 259 UTF-16 units are kept; Text was zero-filled, so the unit after them stays the
    // terminator.
    const std::size_t n = std::min(wide.size(), MessageCapacity - 1);
    std::copy_n(wide.begin(), n, Text.begin());
    // The UTF-8 text is the wide one as kept: cut where it was cut, ended at its first NUL.
    const std::string utf8 = Utf16ToUtf8(Message());
    // 3 * 259 + 1 = 778 bytes hold the UTF-8 of any 259 units, so the min only guards the array.
    std::copy_n(utf8.begin(), std::min(utf8.size(), Utf8Capacity - 1), Utf8Text.begin());
}

// Reads up to the first zero unit, so a NUL inside the original message ends the text there.
std::u16string TERecXchange::Message() const {
    return std::u16string(Text.data());
}

// --- wire records ---------------------------------------------------------------------------

std::array<std::uint8_t, TRtcRecord::Size> TRtcRecord::ToBytes() const {
    // Byte 0 is the get/set flag and bytes 1 to 4 are the time, least significant byte first.
    std::array<std::uint8_t, Size> b{};
    b[0] = Request;
    PutU32(&b[1], Time);
    return b;
}
// Each FromBytes reads its record's Size bytes from b with no length given; the caller must supply
// at least that many.
TRtcRecord TRtcRecord::FromBytes(const std::uint8_t* b) {
    TRtcRecord r;
    r.Request = b[0];
    r.Time = GetU32(b + 1);
    return r;
}

std::array<std::uint8_t, TBlockNumberRecord::Size> TBlockNumberRecord::ToBytes() const {
    std::array<std::uint8_t, Size> b{};
    PutU32(b.data(), BlockNumber);
    return b;
}
TBlockNumberRecord TBlockNumberRecord::FromBytes(const std::uint8_t* b) {
    return TBlockNumberRecord{GetU32(b)};
}

std::array<std::uint8_t, TActiveProfRecord::Size> TActiveProfRecord::ToBytes() const {
    return {Request, ProfileIndex};
}
TActiveProfRecord TActiveProfRecord::FromBytes(const std::uint8_t* b) {
    return TActiveProfRecord{b[0], b[1]};
}

std::array<std::uint8_t, TPwVoltRecord::Size> TPwVoltRecord::ToBytes() const {
    std::array<std::uint8_t, Size> b{};
    PutU16(b.data(), Millivolts);
    return b;
}
TPwVoltRecord TPwVoltRecord::FromBytes(const std::uint8_t* b) {
    return TPwVoltRecord{GetU16(b)};
}

std::array<std::uint8_t, TFwVerRecord::Size> TFwVerRecord::ToBytes() const {
    std::array<std::uint8_t, Size> b{};
    PutU16(&b[0], Version);
    PutU16(&b[2], Second);
    return b;
}
TFwVerRecord TFwVerRecord::FromBytes(const std::uint8_t* b) {
    return TFwVerRecord{GetU16(b), GetU16(b + 2)};
}

std::array<std::uint8_t, TProdParamRecord::Size> TProdParamRecord::ToBytes() const {
    std::array<std::uint8_t, Size> b{};
    b[0] = Request;
    PutU32(&b[1], SerialNumber);
    // Layout: flag at 0, serial at 1 to 4, and the four remaining bytes at 5 to 8 copied
    // untouched.
    std::copy(Rest.begin(), Rest.end(), b.begin() + 5);
    return b;
}
TProdParamRecord TProdParamRecord::FromBytes(const std::uint8_t* b) {
    TProdParamRecord r;
    r.Request = b[0];
    r.SerialNumber = GetU32(b + 1);
    std::copy(b + 5, b + 9, r.Rest.begin());
    return r;
}

std::array<std::uint8_t, TFlashParamRecord::Size> TFlashParamRecord::ToBytes() const {
    // Eleven bytes: the flash count at 0, then five u16 fields at 1, 3, 5, 7 and 9 in record
    // order.
    std::array<std::uint8_t, Size> b{};
    b[0] = FlashCount;
    PutU16(&b[1], PagesPerBlock);
    PutU16(&b[3], BlocksPerFlash);
    PutU16(&b[5], PageSize);
    PutU16(&b[7], FirstRecBlock);
    PutU16(&b[9], TransferDivisor);
    return b;
}
TFlashParamRecord TFlashParamRecord::FromBytes(const std::uint8_t* b) {
    TFlashParamRecord r;
    r.FlashCount = b[0];
    r.PagesPerBlock = GetU16(b + 1);
    r.BlocksPerFlash = GetU16(b + 3);
    r.PageSize = GetU16(b + 5);
    r.FirstRecBlock = GetU16(b + 7);
    r.TransferDivisor = GetU16(b + 9);
    return r;
}

std::array<std::uint8_t, TCheckPwRecord::Size> TCheckPwRecord::ToBytes() const {
    std::array<std::uint8_t, Size> b{};
    b[0] = Request;
    // Byte 0 selects checking or storing; the 20 password bytes follow at 1 to 20, copied as they
    // are with no terminator.
    std::copy(Password.begin(), Password.end(), b.begin() + 1);
    return b;
}
TCheckPwRecord TCheckPwRecord::FromBytes(const std::uint8_t* b) {
    TCheckPwRecord r;
    r.Request = b[0];
    std::copy(b + 1, b + Size, r.Password.begin());
    return r;
}

std::array<std::uint8_t, TSetDefaultRecord::Size> TSetDefaultRecord::ToBytes() const {
    return {Request};
}
TSetDefaultRecord TSetDefaultRecord::FromBytes(const std::uint8_t* b) {
    return TSetDefaultRecord{b[0]};
}

// This is the inSize ExchangeCmd must be given for each framed command. Both erase commands are
// answered with the 4-byte block number record. CLOSE_LINK gets 0, a reply with no data, which
// differs from the -1 of codes with no framed reply.
std::int64_t FramedReplySize(std::uint8_t command) {
    switch (command) {
    case CmdRtc:
        return TRtcRecord::Size;
    case CmdEraseBlock:
    case CmdEraseBlockPhy:
        return TBlockNumberRecord::Size;
    case CmdProf:
        return ProfRecordSize;
    case CmdActiveProf:
        return TActiveProfRecord::Size;
    case CmdPwVolt:
        return TPwVoltRecord::Size;
    case CmdFwVer:
        return TFwVerRecord::Size;
    case CmdProdParam:
        return TProdParamRecord::Size;
    case CmdFlashParam:
        return TFlashParamRecord::Size;
    case CmdCheckPw:
        return TCheckPwRecord::Size;
    case CmdSetDefault:
        return TSetDefaultRecord::Size;
    case CmdCloseLink:
        return 0;
    default:
        return -1;
    }
}

// --- the command describer --------------------------------------------------------------------

const char* CommandLogName(std::uint8_t command) {
    // These are the names printed in the "(NAME)" part of a log line; CLOSE_LINK has none, so its
    // lines show only the number.
    switch (command) {
    case CmdRtc:
        return "RTC";
    case CmdFlashRead:
        return "FLASH_READ";
    case CmdFlashWrite:
        return "FLASH_WRITE";
    case CmdEraseBlock:
        return "ERASE_BLOCK";
    case CmdProf:
        return "PROF";
    case CmdActiveProf:
        return "ACTIVE_PROF";
    case CmdPwVolt:
        return "PW_VOLT";
    case CmdFwVer:
        return "FW_VER";
    case CmdProdParam:
        return "PROD_PARAM";
    case CmdFlashParam:
        return "FLASH_PARAM";
    case CmdCheckPw:
        return "CHECK_PW";
    case CmdSetDefault:
        return "SET_DEFAULT";
    case CmdEraseBlockPhy:
        return "ERASE_BLOCK_PHY";
    default:
        return "";
    }
}

namespace {

// Every field ends in "; ", so fields join into one line such as "PageAddr = 64; Offset = 0; ".
std::string Field(const char* name, unsigned long long value) {
    return std::string(name) + " = " + std::to_string(value) + "; ";
}

// The bulk requests are read by pointer as the native structs they are; the erase requests are
// wire bytes and go through FromBytes. A record shorter than that gets just the command part. A
// full erase gives, e.g., "Command: 4 (ERASE_BLOCK) BlockNumber = 12".
std::string DescribeBefore(std::uint8_t command, const void* record, std::uint32_t size) {
    std::string text = "Command: " + std::to_string(command) + " ";
    const char* name = CommandLogName(command);
    // Codes without a log name, such as 15, print only as "Command: 15 ".
    if (*name != '\0')
        text += std::string("(") + name + ") ";
    switch (command) {
    case CmdFlashRead:
        if (record != nullptr && size >= sizeof(TFlashReadRequest)) {
            const auto* r = static_cast<const TFlashReadRequest*>(record);
            text += Field("PageAddr", r->PageAddr) + Field("Offset", r->Offset) +
                    Field("Count", r->Count) + Field("AddrInc", r->AddrInc) +
                    Field("Cycles", r->Cycles);
        }
        break;
    case CmdFlashWrite:
        if (record != nullptr && size >= sizeof(TFlashWriteRequest)) {
            const auto* r = static_cast<const TFlashWriteRequest*>(record);
            text += Field("PageAddr", r->PageAddr) + Field("TotalCount", r->TotalCount) +
                    Field("Cycles", r->Cycles);
        }
        break;
    case CmdEraseBlock:
    case CmdEraseBlockPhy:
        if (record != nullptr && size >= TBlockNumberRecord::Size) {
            const auto r = TBlockNumberRecord::FromBytes(static_cast<const std::uint8_t*>(record));
            text += std::string(command == CmdEraseBlock ? "BlockNumber = " : "PhyBlockNumber = ") +
                    std::to_string(r.BlockNumber);
        }
        break;
    default:
        break;
    }
    return text;
}

std::string DescribeAfter(std::uint8_t command, const void* record, std::uint32_t size) {
    // Only the FLASH_PARAM reply is spelled out, without TransferDivisor. Every other success, and
    // a FLASH_PARAM reply too short for its record, logs "Result: OK".
    if (command == CmdFlashParam && record != nullptr && size >= TFlashParamRecord::Size) {
        const auto r = TFlashParamRecord::FromBytes(static_cast<const std::uint8_t*>(record));
        return "Result: " + Field("FlashCount", r.FlashCount) + Field("PageSize", r.PageSize) +
               Field("PagesPerBlock", r.PagesPerBlock) + Field("BlocksPerFlash", r.BlocksPerFlash) +
               Field("FirstRecBlock", r.FirstRecBlock);
    }
    return "Result: OK";
}

} // namespace

std::string DescribeCommandText(bool before, std::uint8_t command, const void* record,
                                std::uint32_t size) {
    return before ? DescribeBefore(command, record, size) : DescribeAfter(command, record, size);
}

void DescribeCommand(bool before, std::uint8_t command, const void* record, std::uint32_t size) {
    // At log level 0 the text is not even built.
    if (GetDebugLogLevel() == 0)
        return;
    const std::string text = DescribeCommandText(before, command, record, size);
    if (!text.empty())
        WriteDebugLog(text);
}

void LogExchangeFailure(const TERecXchange& error) {
    // The longest line, with both ints at their most negative, is 48 characters, so 64 bytes hold
    // it.
    char line[64];
    std::snprintf(line, sizeof line, "FAILED!!! Cmd: %d; ErrCode: %d", error.Command(),
                  error.ErrorCode());
    WriteDebugLog(line);
}
