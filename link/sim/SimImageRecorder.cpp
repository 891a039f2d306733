/*
 * Serves a simulated recorder's commands from an image file. Select points the shared image module
 * back at this file before each command or transfer. Answer takes the two profile commands from a
 * copy of the header's settings record, which is edited and then written back whole, and sends
 * every other command to the image exchange. A refused exchange becomes status 4.
 */
#include "link/sim/SimImageRecorder.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "link/DebugLog.h"
#include "link/ImageFile.h"
#include "link/RecXchange.h"

namespace {

// Profile numbers run from 1 to ProfileCount; profile n sits ProfRecordSize x (n - 1) bytes into
// the settings record.
constexpr std::size_t ProfileCount = 8;
constexpr std::size_t VasLevelOfs = 29;        // the recorder holds it negated
constexpr std::size_t CurrentProfileOfs = 308; // in the settings record
constexpr std::uint64_t MaxUnitsBytes = 256ull << 20;

// Returns a copy of the header's settings bytes; callers edit it and pass it back whole to
// StoreSettings.
std::vector<std::uint8_t> Settings() {
    const TImageHeader header = GetImageHeader();
    return {header.begin() + ImgSettingsOfs, header.begin() + ImgSettingsOfs + ImgSettingsSize};
}

bool StoreSettings(const std::vector<std::uint8_t>& settings) {
    SetImageHeaderSettings(settings.data());
    return WriteImageHeader();
}

// One command through the image exchange. A refusal becomes the simulated recorder's error
// answer; the log keeps which refusal it was.
bool ImageAnswers(std::uint8_t command, const void* out, std::uint32_t outSize, void* in,
                  std::uint32_t inSize) {
    try {
        ImageExchangeCmd(command, out, outSize, in, inSize, 0);
        return true;
    } catch (const TERecXchange& error) {
        WriteDebugLog("Simulated recorder refuses command " + std::to_string(error.Command()) +
                      ": " + error.what() + "; ErrCode: " + std::to_string(error.ErrorCode()));
        return false;
    }
}

} // namespace

SimImageRecorder::SimImageRecorder(const std::string& imagePath) : Path(imagePath) {
    if (!Select())
        throw std::runtime_error("image does not open: " + imagePath);
}

// Reopens only when the module points at another path or its geometry's DataStart is all ones;
// otherwise the open image is used as it is.
bool SimImageRecorder::Select() {
    if (GetImageFilePath() == Path && GetImageGeometry().DataStart != 0xFFFFFFFF)
        return true;
    SetImageFile(Path, false);
    return OpenImageFile();
}

TSimReply SimImageRecorder::Profile(const std::uint8_t* data, std::uint32_t size) {
    // A wrong record size or a profile number outside 1..8 gets status 4 before the settings are
    // indexed.
    if (size != ProfRecordSize || data[1] < 1 || data[1] > ProfileCount)
        return TSimReply{4, {}};
    std::vector<std::uint8_t> settings = Settings();
    std::uint8_t* stored = &settings[ProfRecordSize * (data[1] - 1)];
    if (data[0] == RequestSet) {
        std::memcpy(stored, data, ProfRecordSize);
        // The stored byte is the two's complement of the byte sent, so 5 is stored as 251 and read
        // back as 5.
        stored[VasLevelOfs] = static_cast<std::uint8_t>(-data[VasLevelOfs]);
        if (!StoreSettings(settings))
            return TSimReply{4, {}};
        return TSimReply{0, {data, data + size}};
    }
    // A get returns the stored record with its first two bytes replaced by the request's, whatever
    // the set that stored it held there.
    TSimReply reply{0, {stored, stored + ProfRecordSize}};
    reply.Data[0] = data[0];
    reply.Data[1] = data[1];
    reply.Data[VasLevelOfs] = static_cast<std::uint8_t>(-stored[VasLevelOfs]);
    return reply;
}

TSimReply SimImageRecorder::ActiveProfile(const std::uint8_t* data, std::uint32_t size) {
    if (size != TActiveProfRecord::Size)
        return TSimReply{4, {}};
    std::vector<std::uint8_t> settings = Settings();
    if (data[0] == RequestSet) {
        settings[CurrentProfileOfs] = data[1];
        if (!StoreSettings(settings))
            return TSimReply{4, {}};
    }
    // Both set and get answer with the request byte followed by the stored current profile.
    return TSimReply{0, {data[0], settings[CurrentProfileOfs]}};
}

TSimReply SimImageRecorder::Answer(std::uint8_t command, const std::uint8_t* data,
                                   std::uint32_t size) {
    if (!Select())
        return TSimReply{4, {}};
    if (command == CmdProf)
        return Profile(data, size);
    if (command == CmdActiveProf)
        return ActiveProfile(data, size);
    // A negative reply size is answered with status 2, and the image is not touched.
    const auto replySize = FramedReplySize(command);
    if (replySize < 0)
        return TSimReply{2, {}};
    // Commands whose answer the image does not fill echo the request.
    std::vector<std::uint8_t> reply(static_cast<std::size_t>(replySize), 0);
    // The request is copied into the reply, cut or zero-padded to the reply's size. Three request
    // bytes and a reply size of 8 give those 3 bytes and 5 zeros, which the exchange may then
    // overwrite.
    std::copy_n(data, std::min<std::size_t>(size, reply.size()), reply.begin());
    if (!ImageAnswers(command, size > 0 ? data : nullptr, size,
                      reply.empty() ? nullptr : reply.data(),
                      static_cast<std::uint32_t>(replySize)))
        return TSimReply{4, {}};
    return TSimReply{0, reply};
}

bool SimImageRecorder::ReadUnit(const TFlashReadParams& p, std::uint32_t index,
                                std::uint8_t* unit) {
    // The unit's page is PageAddr + index x AddrInc, computed in 64 bits, so PageAddr 10, AddrInc
    // 2 and index 3 give page 16. A page beyond 32 bits or fields beyond 16 bits are refused.
    const std::uint64_t page = std::uint64_t{p.PageAddr} + std::uint64_t{index} * p.AddrInc;
    if (page > 0xFFFFFFFFu || p.UnitSize > 0xFFFF || p.Offset > 0xFFFF)
        return false;
    TFlashReadRequest request;
    request.HostBuffer = unit;
    request.PageAddr = static_cast<std::uint32_t>(page);
    request.Cycles = 1;
    request.Count = static_cast<std::uint16_t>(p.UnitSize);
    request.Offset = static_cast<std::uint16_t>(p.Offset);
    request.AddrInc = 1;
    return ImageAnswers(CmdFlashRead, &request, sizeof request, nullptr, 0);
}

bool SimImageRecorder::ReadUnits(const TFlashReadParams& p, std::vector<std::uint8_t>& units) {
    if (!Select())
        return false;
    // The 64-bit product of Cycles and UnitSize is capped at 256 MiB, and the 16-bit request
    // fields must hold UnitSize, Offset and AddrInc.
    const std::uint64_t total = std::uint64_t{p.Cycles} * p.UnitSize;
    if (total > MaxUnitsBytes || p.UnitSize > 0xFFFF || p.Offset > 0xFFFF || p.AddrInc > 0xFFFF)
        return false;
    // Starting erased means any unit the fallback cannot read stays 0xFF.
    units.assign(static_cast<std::size_t>(total), 0xFF);
    if (total == 0)
        return true;
    TFlashReadRequest request;
    request.HostBuffer = units.data();
    request.PageAddr = p.PageAddr;
    request.Cycles = p.Cycles;
    request.Count = static_cast<std::uint16_t>(p.UnitSize);
    request.Offset = static_cast<std::uint16_t>(p.Offset);
    request.AddrInc = static_cast<std::uint16_t>(p.AddrInc);
    if (ImageAnswers(CmdFlashRead, &request, sizeof request, nullptr, 0))
        return true;
    // A padded unit may run past the end of the image: read what is there unit by unit,
    // the rest stays erased.
    for (std::uint32_t i = 0; i < p.Cycles; ++i) {
        std::uint8_t* unit = units.data() + std::uint64_t{i} * p.UnitSize;
        if (!ReadUnit(p, i, unit))
            std::fill_n(unit, p.UnitSize, 0xFF);
    }
    return true;
}

bool SimImageRecorder::WritePages(std::uint32_t pageAddr, std::uint32_t cycles,
                                  const std::vector<std::uint8_t>& data) {
    // All the data goes in one request; TotalCount is its size cast to 32 bits.
    if (!Select())
        return false;
    TFlashWriteRequest request;
    request.Data = data.data();
    request.PageAddr = pageAddr;
    request.Cycles = cycles;
    request.TotalCount = static_cast<std::uint32_t>(data.size());
    return ImageAnswers(CmdFlashWrite, &request, sizeof request, nullptr, 0);
}
