/*
 * Plays the SPI adapter library for a simulated recorder, charging virtual time on SimClock for
 * each transfer. WriteBits sorts host transfers by their 0xAA control preamble into command
 * frames, bulk write chunks and idle lines. Command frames are checked and answered through the
 * SimRecorderDevice. The reply, followed by any bulk read packets, is shaped bit by bit and queued
 * on the Miso buffer, which ReadBits drains and zero-fills past its end. Bulk write chunks collect
 * until the announced total and then go to WritePages. Setters arm faults, shapes, noise, silence,
 * late replies and failing calls, while counters and CallLog record the host's actions.
 */
#include "link/sim/SimSpiAdapter.h"

#include <algorithm>

#include "link/Crc16.h"
#include "link/RecXchange.h"
#include "link/SpiFrame.h"
#include "platform/ByteOrder.h"
#include "platform/SpiWiring.h"

namespace {

// Packs bits most significant first.
class TBitSink {
public:
    explicit TBitSink(std::vector<std::uint8_t>& out) : Out(out) {}
    // Appends the low count bits of value and emits every whole byte. Fewer than 8 bits stay
    // pending, so a count up to 32 fits the 64-bit Acc. Bits(0b101, 3) followed by Bits(0x1F, 5)
    // emits 0xBF.
    void Bits(std::uint32_t value, int count) {
        if (count == 0)
            return;
        Acc = (Acc << count) | (value & ((std::uint64_t{1} << count) - 1));
        Pending += count;
        while (Pending >= 8) {
            Pending -= 8;
            Out.push_back(static_cast<std::uint8_t>(Acc >> Pending));
        }
        Acc &= (std::uint64_t{1} << Pending) - 1;
    }
    void Ones(int count) {
        // Runs of ones go in pieces of at most 24 bits, so 40 ones are written as 24 and then 16.
        for (; count > 0; count -= std::min(count, 24))
            Bits(0xFFFFFF, std::min(count, 24));
    }
    void Bytes(const std::uint8_t* data, std::size_t size) {
        if (Pending == 0) {
            Out.insert(Out.end(), data, data + size);
            return;
        }
        for (std::size_t i = 0; i < size; ++i)
            Bits(data[i], 8);
    }
    // Zero bits up to the next byte boundary.
    void Flush() {
        if (Pending > 0)
            Bits(0, 8 - Pending);
    }

private:
    std::vector<std::uint8_t>& Out;
    std::uint64_t Acc = 0;
    int Pending = 0;
};

// The recorder's own way to the frame CRC: the plain CRC-16 over the bit-reversed bytes.
std::uint16_t RecorderFrameCrc(const std::uint8_t* frame) {
    // Mirrors the bits of each byte before the CRC field, so 0x01 becomes 0x80 and 0x0A becomes
    // 0x50; the CRC then runs over these bytes from FrameCrcStart.
    std::uint8_t reversed[SpiFrameCrcOfs];
    for (std::size_t i = 0; i < SpiFrameCrcOfs; ++i) {
        std::uint8_t b = frame[i], r = 0;
        for (int bit = 0; bit < 8; ++bit, b >>= 1)
            r = static_cast<std::uint8_t>((r << 1) | (b & 1));
        reversed[i] = r;
    }
    return Crc16Update(reversed, SpiFrameCrcOfs, FrameCrcStart);
}

const std::uint8_t NoiseValues[] = {0x01, 0x5A, 0x80, 0xFF, 0x10, 0x3C, 0x08};
constexpr std::uint32_t NoiseTrailingZeros = 9;

// Appends one shaped transmission: LeadZeroBytes zero bytes, phase zero bits (at most 7), 8 + gap
// ones with phase + gap kept within 32, a 32-bit marker or zeros, the payload, then zero bits up
// to a byte boundary. The payload stays byte-aligned only when phase + gap is a multiple of 8.
// Phase 3 with gap 5 keeps it aligned; phase 3 with gap 0 shifts it by 3 bits.
void AppendShaped(std::vector<std::uint8_t>& out, const TSimShape& shape,
                  const std::uint8_t* payload, std::size_t size, std::size_t footprint,
                  bool withMarker) {
    out.insert(out.end(), shape.LeadZeroBytes, 0);
    const std::size_t start = out.size();
    const int phase = std::min<int>(shape.LeadPhase, 7);
    const int gap = std::min<int>(shape.GapBits, 32 - phase);
    TBitSink sink(out);
    sink.Bits(0, phase);
    sink.Ones(8 + gap);
    sink.Bits(withMarker ? SpiReplyMarker : 0, 32);
    sink.Bytes(payload, size);
    sink.Flush();
    // Zero bytes pad everything after the lead zeros up to footprint, so 30 bytes written for a
    // footprint of 40 get 10 more.
    if (out.size() - start < footprint)
        out.insert(out.end(), footprint - (out.size() - start), 0);
}

} // namespace

// Starts with one listed device, which OpenHiSpeedDevice accepts.
SimSpiAdapter::SimSpiAdapter(SimRecorderDevice& device, SimClock& clock)
    : Device(device),
      Clock(clock), DeviceList{{"Sim Recorder Adapter A", 0x0101, "A", SpiDeviceFt2232H}} {}

void SimSpiAdapter::SetReplyShapes(std::vector<TSimShape> shapes) {
    // An empty list keeps the current shapes but still restarts the rotation at the first one.
    if (!shapes.empty())
        ReplyShapes = std::move(shapes);
    NextReplyShape = 0;
}

void SimSpiAdapter::SetPacketShapes(std::vector<TSimShape> shapes) {
    // Packet shapes are picked by packet index within each bulk read, so there is no rotation to
    // restart.
    if (!shapes.empty())
        PacketShapes = std::move(shapes);
}

void SimSpiAdapter::SetNoiseBeforePackets(std::uint32_t bytes) {
    NoiseBytes = bytes;
}

void SimSpiAdapter::SetSilenceBeforePacket(std::uint32_t packetIndex, std::uint32_t zeroBytes) {
    Silence[packetIndex] = zeroBytes;
}

void SimSpiAdapter::StopPacketsAfter(std::uint32_t packets) {
    PacketLimit = packets;
}

void SimSpiAdapter::InjectFault(TSimFault fault, int command, int count) {
    Faults.push_back(TPendingFault{fault, command, count});
}

void SimSpiAdapter::SendLateRepliesOnly(std::uint32_t limit) {
    LateLeft = limit;
}

void SimSpiAdapter::FailTransfers(bool fail) {
    TransfersFail = fail;
}
void SimSpiAdapter::FailBulkChunks(bool fail) {
    ChunksFail = fail;
}
void SimSpiAdapter::FailOpen(bool fail) {
    OpenFails = fail;
}
void SimSpiAdapter::FailDeviceCountQueries(std::vector<bool> pattern) {
    CountFailures = std::move(pattern);
}
void SimSpiAdapter::SetDevices(std::vector<TSpiDeviceInfo> devices) {
    DeviceList = std::move(devices);
}

std::vector<std::uint8_t> SimSpiAdapter::ShapeStream(const TSimShape& shape,
                                                     const std::uint8_t* payload, std::size_t size,
                                                     std::size_t footprint, bool withMarker) {
    std::vector<std::uint8_t> out;
    AppendShaped(out, shape, payload, size, footprint, withMarker);
    return out;
}

std::vector<std::uint8_t> SimSpiAdapter::ReplyFrame(std::uint8_t status, std::uint8_t command,
                                                    const std::vector<std::uint8_t>& data,
                                                    std::uint32_t sizeField) {
    std::vector<std::uint8_t> frame(SpiFrameSize, 0);
    frame[SpiFrameStatusOfs] = status;
    frame[SpiFrameCommandOfs] = command;
    PutU32(&frame[SpiFrameSizeOfs], sizeField);
    std::copy_n(data.begin(), std::min(data.size(), SpiFrameCrcOfs - SpiFrameDataOfs),
                frame.begin() + SpiFrameDataOfs);
    PutU16(&frame[SpiFrameCrcOfs], RecorderFrameCrc(frame.data()));
    return frame;
}

void SimSpiAdapter::Charge(std::uint64_t bits) {
    // Each transfer costs RoundTripUs plus its bits at the current clock: 8000 bits at 1 MHz add
    // 8000 us. A zero clock counts as 1 Hz rather than dividing by zero.
    Clock.AdvanceUs(RoundTripUs + bits * 1'000'000 / std::max<std::uint32_t>(ClockHz, 1));
}

bool SimSpiAdapter::TakeFault(TSimFault fault, std::uint8_t command) {
    // The first pending fault of this kind whose command matches, or which takes AnyCommand, fires
    // and loses one use. At zero uses it is removed, so a count of 2 hits two replies.
    for (auto it = Faults.begin(); it != Faults.end(); ++it) {
        if (it->Fault != fault || (it->Command != AnyCommand && it->Command != command))
            continue;
        if (--it->Count <= 0)
            Faults.erase(it);
        return true;
    }
    return false;
}

void SimSpiAdapter::ClearMiso() {
    Miso.clear();
    MisoPos = 0;
}

void SimSpiAdapter::Queue(const std::vector<std::uint8_t>& bytes) {
    Miso.insert(Miso.end(), bytes.begin(), bytes.end());
}

void SimSpiAdapter::QueueLateReply(std::uint8_t command) {
    // The late frame answers the other one of CmdRtc and CmdFwVer, so it never matches the awaited
    // command. It takes the next reply shape before the real reply does.
    const std::uint8_t other = command == CmdRtc ? CmdFwVer : CmdRtc;
    const auto late = ReplyFrame(0, other, {0x00, 0x11, 0x22, 0x33, 0x44}, 5);
    AppendShaped(Miso, ReplyShapes[NextReplyShape++ % ReplyShapes.size()], late.data(), late.size(),
                 ReplyFootprint, true);
}

void SimSpiAdapter::QueueReply(std::uint8_t status, std::uint8_t command,
                               const std::vector<std::uint8_t>& data) {
    if (LateLeft > 0) {
        // The real reply never comes: ReadBits keeps the late ones coming.
        LateFor = command;
        return;
    }
    // Status4 is taken after Status2, so it wins when both are pending for the command.
    if (TakeFault(TSimFault::Status2, command))
        status = 2;
    if (TakeFault(TSimFault::Status4, command))
        status = 4;
    // An oversize fault changes only the size field, setting it one past SpiFrameMaxData; the data
    // stays as given.
    const std::uint32_t sizeField = TakeFault(TSimFault::OversizeReply, command)
                                        ? SpiFrameMaxData + 1
                                        : static_cast<std::uint32_t>(data.size());
    std::vector<std::uint8_t> frame = ReplyFrame(status, command, data, sizeField);
    // The CRC is spoiled after it is computed, so the rest of the frame stays correct.
    if (TakeFault(TSimFault::BadCrc, command))
        frame[SpiFrameCrcOfs] ^= 0x5A;
    const bool withMarker = !TakeFault(TSimFault::NoMarker, command);
    if (TakeFault(TSimFault::LateReply, command))
        QueueLateReply(command);
    AppendShaped(Miso, ReplyShapes[NextReplyShape++ % ReplyShapes.size()], frame.data(),
                 frame.size(), ReplyFootprint, withMarker);
    // HandleCommandFrame reads this to decide whether a bulk read or write follows.
    LastReplyStatus = status;
}

void SimSpiAdapter::QueueBulkPackets(const TFlashReadParams& params) {
    std::vector<std::uint8_t> units;
    // With a zero chunk size, or units the device cannot read, only the reply frame is sent.
    if (params.ChunkSize == 0 || !Device.ReadUnits(params, units))
        return;
    const std::size_t chunk = params.ChunkSize;
    // Packet count rounds up: 1000 bytes in 256-byte chunks make 4 packets, the last holding 232
    // bytes. PacketLimit cuts the stream short after that many packets.
    const std::size_t packets = (units.size() + chunk - 1) / chunk;
    // The reserve is only an estimate of the growth; inserts beyond it still work.
    Miso.reserve(Miso.size() + units.size() + packets * (chunk / 8 + 32 + NoiseBytes * 10));
    for (std::size_t j = 0; j < packets && j < PacketLimit; ++j) {
        // Each packet gets any silence set for its index, then NoiseBytes noise bytes each
        // followed by NoiseTrailingZeros zeros, then the packet padded to chunk +
        // BulkPacketFootprint bytes.
        if (const auto it = Silence.find(static_cast<std::uint32_t>(j)); it != Silence.end())
            Miso.insert(Miso.end(), it->second, 0);
        for (std::uint32_t n = 0; n < NoiseBytes; ++n) {
            Miso.push_back(NoiseValues[(j + n) % std::size(NoiseValues)]);
            Miso.insert(Miso.end(), NoiseTrailingZeros, 0);
        }
        const std::size_t size = std::min(chunk, units.size() - j * chunk);
        AppendShaped(Miso, PacketShapes[j % PacketShapes.size()], units.data() + j * chunk, size,
                     chunk + BulkPacketFootprint, true);
    }
}

void SimSpiAdapter::HandleCommandFrame(const std::uint8_t* frame) {
    // A new command ends whatever the recorder was still sending or receiving.
    ClearMiso();
    // A bulk write still waiting for chunks is abandoned and counted as unexpected.
    if (BulkWrite.Active)
        ++Unexpected;
    BulkWrite = TBulkWrite{};

    const std::uint8_t command = frame[SpiFrameCommandOfs];
    const std::uint32_t size = GetU32(frame + SpiFrameSizeOfs);
    // The CRC must match, and the two bytes after the CRC field must be zero.
    const bool crcOk = GetU16(frame + SpiFrameCrcOfs) == RecorderFrameCrc(frame) &&
                       frame[SpiFrameCrcOfs + 2] == 0 && frame[SpiFrameCrcOfs + 3] == 0;
    const std::uint8_t* data = frame + SpiFrameDataOfs;
    // Every frame is recorded, bad ones included, with its data capped at SpiFrameMaxData bytes.
    Received.push_back(TReceivedCommand{
        command, {data, data + std::min<std::uint32_t>(size, SpiFrameMaxData)}, crcOk});

    // A bad CRC, an oversize data size or a nonzero status byte gets status 2 without reaching the
    // device.
    if (!crcOk || size > SpiFrameMaxData || frame[SpiFrameStatusOfs] != 0) {
        QueueReply(2, command, {});
        return;
    }
    // A NoReply fault queues nothing, so the host reads only zeros.
    if (TakeFault(TSimFault::NoReply, command))
        return;
    if (command == CmdFlashRead) {
        if (size < TFlashReadParams::Size) {
            QueueReply(2, command, {});
            return;
        }
        QueueReply(0, command, {});
        // Packets are queued only when LastReplyStatus is 0, so an injected status fault
        // suppresses them.
        if (LastReplyStatus == 0)
            QueueBulkPackets(TFlashReadParams::FromBytes(data));
        return;
    }
    if (command == CmdFlashWrite) {
        if (size < TFlashWriteParams::Size) {
            QueueReply(2, command, {});
            return;
        }
        QueueReply(0, command, {});
        if (LastReplyStatus != 0)
            return;
        BulkWrite.Active = true;
        BulkWrite.Params = TFlashWriteParams::FromBytes(data);
        // A write of zero bytes completes at once with empty data instead of waiting for chunks.
        if (BulkWrite.Params.TotalCount == 0) {
            Device.WritePages(BulkWrite.Params.PageAddr, BulkWrite.Params.Cycles, {});
            BulkWrite = TBulkWrite{};
        }
        return;
    }
    const TSimReply reply = Device.Answer(command, data, size);
    QueueReply(reply.Status, command, reply.Data);
}

void SimSpiAdapter::HandleBulkChunk(const std::uint8_t* data, std::uint32_t size) {
    if (!BulkWrite.Active) {
        ++Unexpected;
        return;
    }
    // Each chunk's size is logged before any clipping.
    Chunks.push_back(size);
    const std::size_t remaining = BulkWrite.Params.TotalCount - BulkWrite.Data.size();
    // A chunk larger than ChunkSize, or larger than what is still owed, counts as an overrun and
    // is cut to the remaining bytes. With 1000 announced and 900 received, a 256-byte chunk keeps
    // 100 bytes and completes the write.
    if (size > BulkWrite.Params.ChunkSize || size > remaining) {
        ++Overruns;
        size = static_cast<std::uint32_t>(std::min<std::size_t>(size, remaining));
    }
    BulkWrite.Data.insert(BulkWrite.Data.end(), data, data + size);
    // The write completes only when exactly TotalCount bytes have arrived; the state is then
    // reset.
    if (BulkWrite.Data.size() == BulkWrite.Params.TotalCount) {
        Device.WritePages(BulkWrite.Params.PageAddr, BulkWrite.Params.Cycles, BulkWrite.Data);
        BulkWrite = TBulkWrite{};
    }
}

std::string SimSpiAdapter::LibraryVersion() {
    // Each library call appends its name to CallLog, and some calls also append an argument.
    CallLog.push_back("LibraryVersion");
    return "simulated recorder 1.0";
}

int SimSpiAdapter::GetHiSpeedDeviceCount(std::uint32_t& count) {
    CallLog.push_back("GetHiSpeedDeviceCount");
    count = 0;
    // Each call uses up one entry of the failure pattern. True fails with SpiIoError and a count
    // of 0; once the pattern runs out, every call succeeds. A pattern of {true, false} fails only
    // the first call.
    if (!CountFailures.empty()) {
        const bool fail = CountFailures.front();
        CountFailures.erase(CountFailures.begin());
        if (fail)
            return SpiIoError;
    }
    count = static_cast<std::uint32_t>(DeviceList.size());
    return SpiOk;
}

int SimSpiAdapter::GetHiSpeedDeviceInfo(std::uint32_t index, TSpiDeviceInfo& info) {
    CallLog.push_back("GetHiSpeedDeviceInfo " + std::to_string(index));
    if (index >= DeviceList.size())
        return SpiDeviceNotFound;
    info = DeviceList[index];
    return SpiOk;
}

int SimSpiAdapter::OpenHiSpeedDevice(const std::string& name, std::uint32_t locationId,
                                     const std::string& channel, TSpiHandle& handle) {
    CallLog.push_back("Open " + name);
    handle = 0;
    // Only one device can be open at a time. The name, location and channel must all match a
    // listed device.
    if (Open)
        return SpiDeviceInUse;
    if (OpenFails)
        return SpiOpenFailed;
    const bool known = std::any_of(DeviceList.begin(), DeviceList.end(), [&](const auto& d) {
        return d.Name == name && d.LocationId == locationId && d.Channel == channel;
    });
    if (!known)
        return SpiDeviceNotFound;
    Open = true;
    ++Opens;
    handle = TheHandle;
    return SpiOk;
}

int SimSpiAdapter::GetHiSpeedDeviceType(TSpiHandle handle, std::uint32_t& type) {
    CallLog.push_back("GetHiSpeedDeviceType");
    if (!Valid(handle))
        return SpiInvalidHandle;
    type = SpiDeviceFt2232H;
    return SpiOk;
}

int SimSpiAdapter::InitDevice(TSpiHandle handle, std::uint32_t clockDivisor) {
    CallLog.push_back("InitDevice " + std::to_string(clockDivisor));
    if (!Valid(handle))
        return SpiInvalidHandle;
    // Initialising drops the divide-by-five setting, so the clock comes from the undivided base.
    DivideByFive = false;
    ClockHz = SpiClockHz(SpiBaseClockHz, clockDivisor);
    return SpiOk;
}

int SimSpiAdapter::GetLatencyTimer(TSpiHandle handle, std::uint8_t& milliseconds) {
    CallLog.push_back("GetLatencyTimer");
    if (!Valid(handle))
        return SpiInvalidHandle;
    milliseconds = Latency;
    return SpiOk;
}

int SimSpiAdapter::SetLatencyTimer(TSpiHandle handle, std::uint8_t milliseconds) {
    CallLog.push_back("SetLatencyTimer " + std::to_string(milliseconds));
    if (!Valid(handle))
        return SpiInvalidHandle;
    Latency = milliseconds;
    return SpiOk;
}

int SimSpiAdapter::GetClockFrequency(std::uint32_t clockDivisor, std::uint32_t& hz) {
    CallLog.push_back("GetClockFrequency " + std::to_string(clockDivisor));
    hz = SpiClockHz(SpiBaseClockHz, clockDivisor);
    return SpiOk;
}

int SimSpiAdapter::TurnOnDivideByFiveClock(TSpiHandle handle) {
    CallLog.push_back("DivideByFiveOn");
    if (!Valid(handle))
        return SpiInvalidHandle;
    DivideByFive = true;
    return SpiOk;
}

int SimSpiAdapter::TurnOffDivideByFiveClock(TSpiHandle handle) {
    CallLog.push_back("DivideByFiveOff");
    if (!Valid(handle))
        return SpiInvalidHandle;
    DivideByFive = false;
    return SpiOk;
}

int SimSpiAdapter::SetClock(TSpiHandle handle, std::uint32_t clockDivisor, std::uint32_t& hz) {
    CallLog.push_back("SetClock " + std::to_string(clockDivisor));
    if (!Valid(handle))
        return SpiInvalidHandle;
    // The base clock depends on the divide-by-five state left by the last TurnOn or TurnOff call,
    // or by InitDevice.
    ClockHz = SpiClockHz(DivideByFive ? SpiDividedBaseClockHz : SpiBaseClockHz, clockDivisor);
    hz = ClockHz;
    return SpiOk;
}

int SimSpiAdapter::WriteBits(TSpiHandle handle, TSpiClocking clocking, const std::uint8_t* control,
                             std::uint32_t controlBits, const std::uint8_t* data,
                             std::uint32_t dataBits) {
    // Time is charged before the handle is checked, so even refused transfers advance the clock.
    Charge(std::uint64_t{controlBits} + dataBits);
    if (!Valid(handle))
        return SpiInvalidHandle;
    if (TransfersFail)
        return SpiIoError;
    // Wrong clocking is only counted; the transfer is still handled.
    if (clocking.MsbFirst != SpiMsbFirst || clocking.RisingEdge != SpiWriteOnRisingEdge)
        ++WrongClock;
    // A preamble is exactly the given number of 0xAA control bytes.
    const auto isPreamble = [&](std::size_t bytes) {
        return controlBits == bytes * 8 && control != nullptr &&
               std::all_of(control, control + bytes, [](std::uint8_t b) { return b == 0xAA; });
    };
    // A command frame needs exactly SpiFrameSize data bytes; a chunk may be any whole number of
    // bytes.
    if (isPreamble(SpiCommandPreamble.size()) && dataBits == SpiFrameSize * 8) {
        HandleCommandFrame(data);
    } else if (isPreamble(SpiChunkPreamble.size()) && dataBits % 8 == 0) {
        // A failing chunk is dropped before it reaches the bulk write.
        if (ChunksFail)
            return SpiIoError;
        HandleBulkChunk(data, dataBits / 8);
    } else if (controlBits == 0 && dataBits % 8 == 0 &&
               std::all_of(data, data + dataBits / 8, [](std::uint8_t b) { return b == 0; })) {
        // An idle line: the recorder drops whatever it was doing.
        CallLog.push_back("Idle " + std::to_string(dataBits / 8));
        ClearMiso();
        BulkWrite = TBulkWrite{};
    } else {
        ++Unexpected;
    }
    return SpiOk;
}

int SimSpiAdapter::ReadBits(TSpiHandle handle, TSpiClocking clocking, std::uint32_t bitCount,
                            std::uint8_t* buffer, std::size_t bufferSize,
                            std::uint32_t& bytesReturned) {
    bytesReturned = 0;
    Charge(bitCount);
    if (!Valid(handle))
        return SpiInvalidHandle;
    if (TransfersFail)
        return SpiIoError;
    if (clocking.MsbFirst != SpiMsbFirst || clocking.RisingEdge != SpiReadOnRisingEdge)
        ++WrongClock;
    // Bits round up to whole bytes, so a 12-bit read returns 2 bytes.
    const std::size_t bytes = (bitCount + 7) / 8;
    if (buffer == nullptr || bufferSize < bytes)
        return SpiInvalidParameter;
    // Back to back, as a busy recorder sends them: each starts right after the bytes the
    // host reads of the one before, so the host never sees a zero byte between them.
    while (LateLeft > 0 && Miso.size() - MisoPos < bytes) {
        const std::uint8_t other = LateFor == CmdRtc ? CmdFwVer : CmdRtc;
        const auto late = ReplyFrame(0, other, {0x00, 0x11, 0x22, 0x33, 0x44}, 5);
        std::vector<std::uint8_t> shaped =
            ShapeStream(TSimShape{}, late.data(), late.size(), ReplyFootprint);
        shaped.resize(HostReplyBytes);
        Miso.insert(Miso.end(), shaped.begin(), shaped.end());
        --LateLeft;
        ++LateSent;
    }
    const std::size_t available = std::min(bytes, Miso.size() - MisoPos);
    std::copy_n(Miso.begin() + static_cast<std::ptrdiff_t>(MisoPos), available, buffer);
    // Bytes past the end of the queue read as zero, and bytesReturned is always the full byte
    // count.
    std::fill(buffer + available, buffer + bytes, 0);
    MisoPos += available;
    // A drained buffer is emptied so that positions restart at zero.
    if (MisoPos == Miso.size())
        ClearMiso();
    bytesReturned = static_cast<std::uint32_t>(bytes);
    return SpiOk;
}

int SimSpiAdapter::Close(TSpiHandle handle) {
    CallLog.push_back("Close");
    if (!Valid(handle))
        return SpiInvalidHandle;
    // Closing also drops any queued reply data.
    Open = false;
    ClearMiso();
    return SpiOk;
}
