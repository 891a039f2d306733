/*
 * Turns the block headers of a recorder's memory into its lists of free blocks, recordings and
 * drive files. Run reads every header in series, sorts the blocks by their file number, and then
 * works out each recording and each drive file in turn. For a recording, the blocks are put in
 * time order and split into sound pages with times, breaks, voice parts and a mode text. For a
 * drive file, the blocks are put in index order and checked against its stated size. The per-block
 * buffers are sized once in Run and reused for every block, and Headers lives only until SetTotals
 * frees it.
 */
#include "engine/RecClassesScan.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "engine/RecClasses.h"
#include "engine/RecClassesUtils.h"
#include "link/DebugLog.h"
#include "platform/ByteOrder.h"

namespace {

// Headers are asked for in series of this many blocks, with progress after each series; for
// example, 10000 blocks are read as 4096, 4096 and 1808.
constexpr std::uint32_t HeadersPerRequestSeries = 4096;
// Marks a resume time that was not read; ResumeTimes is filled with it before each block, and
// resumeAfter compares against it.
constexpr std::uint32_t UnknownTime = 0xFFFFFFFF;
constexpr std::size_t PageStartBytes = 16; // break records are read in units of 16 bytes
// Size of the two lookup tables in ClassifyBlocks that map a file number to its place in the
// recording or drive-file list.
constexpr std::uint32_t FileNumbers = 0x8000;
// Only this model class reads a channel mode from the header; every other class is taken as mono
// and shows no channel-mode text.
constexpr std::uint8_t ModelClassWithChannelModes = 4;

// A negative, zero or NaN time gives 0, because the test is written as !(time > 0); times at or
// past the u32 range saturate, and anything else is truncated to the second.
std::uint32_t SecondOf(double time) {
    if (!(time > 0))
        return 0;
    return time >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<std::uint32_t>(time);
}

// Truncated seconds, never negative and never past u32.
std::uint32_t DurationOf(double seconds) {
    if (!(seconds > 0))
        return 0;
    return seconds >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<std::uint32_t>(seconds);
}

// Each byte becomes two upper-case hex digits and a space, trailing space included; for example,
// {0x0A, 0xFF} gives "0A FF ".
std::string HexBytes(const std::array<std::uint8_t, TBlockHeader::Size>& bytes) {
    static const char* digits = "0123456789ABCDEF";
    std::string text;
    for (std::uint8_t b : bytes) {
        text += digits[b >> 4];
        text += digits[b & 15];
        text += ' ';
    }
    return text;
}

// The modes giving 2 and 8 channels are the ones BuildModeText names as stereo (1 and 4) and
// eight-channel (3); any other mode value counts as one channel.
std::uint16_t ChannelsOf(const TBlockHeader& header, std::uint32_t modelClass) {
    if (modelClass != ModelClassWithChannelModes)
        return 1;
    switch (header.ChannelMode()) {
    case 1:
    case 4:
        return 2;
    case 3:
        return 8;
    default:
        return 1;
    }
}

} // namespace

// Three-way order by header time, then by the block's index within its recording; it returns 0
// only when both are equal, so the stable sort keeps the read order for full ties.
int CompareBlockTime(const TBlockEntry& a, const TBlockEntry& b) {
    const std::uint32_t ta = a.Header.Time();
    const std::uint32_t tb = b.Header.Time();
    if (ta != tb)
        return ta < tb ? -1 : 1;
    const std::uint16_t ia = a.Header.BlockIndex();
    const std::uint16_t ib = b.Header.BlockIndex();
    return ia == ib ? 0 : (ia < ib ? -1 : 1);
}

TMemoryScan::TMemoryScan(TRecorder& recorder) : Recorder(recorder), Geometry(recorder.Geometry()) {}

// Throws before touching any list when the geometry is invalid. The resume tables get one slot
// more than a block has pages: that slot holds the next block's time, so a break on the last page
// can resume there.
void TMemoryScan::Run() {
    if (!Recorder.HasValidGeometry())
        throw std::runtime_error(LangText("FlashGeometryBadStr"));
    Recorder.FreeBlockList.Clear();
    Recorder.SoundFiles.Clear();
    Recorder.DriveFiles.Clear();
    PageInfo.assign(Geometry.PagesPerBlock, 0);
    ResumeTimes.assign(std::size_t{Geometry.PagesPerBlock} + 1, UnknownTime);
    ResumeAgreed.assign(std::size_t{Geometry.PagesPerBlock} + 1, 0);
    RawBuffer.assign(std::size_t{Geometry.PagesPerBlock} * PageStartBytes, 0);

    // Count how many records were worked out in full, so that a failure keeps just those.
    int collectedRecordings = 0;
    int collectedDriveFiles = 0;
    try {
        WriteDebugLog("Reading block headers...");
        ReadAllHeaders();
        ClassifyBlocks();
        TSoundFileList& recordings = Recorder.SoundFiles;
        for (int i = 0; i < recordings.Count(); ++i) {
            Recorder.SetProgress(static_cast<std::uint64_t>(i),
                                 static_cast<std::uint64_t>(recordings.Count()));
            CollectSoundFileInfo(*recordings.Get(i));
            collectedRecordings = i + 1;
        }
        TDriveFileList& driveFiles = Recorder.DriveFiles;
        for (int i = 0; i < driveFiles.Count(); ++i) {
            Recorder.SetProgress(static_cast<std::uint64_t>(i),
                                 static_cast<std::uint64_t>(driveFiles.Count()));
            CollectDriveFileInfo(*driveFiles.Get(i));
            collectedDriveFiles = i + 1;
        }
    } catch (...) {
        // Only records that were worked out in full may be shown or read. The content flag
        // is cleared all the same: the outcome reports the failure, and a flag left set would
        // make the main window rescan and fail again without end.
        WriteDebugLog("Scan failed: keeping " + std::to_string(collectedRecordings) +
                      " recordings and " + std::to_string(collectedDriveFiles) + " drive files");
        Recorder.SoundFiles.Truncate(collectedRecordings);
        Recorder.DriveFiles.Truncate(collectedDriveFiles);
        SetTotals();
        throw;
    }
    SetTotals();
}

// Free memory counts only what free blocks can hold for sound, block size less the header area,
// times the number of free blocks. It runs on success and on failure alike, and releases the
// header table, which is needed only during the scan.
void TMemoryScan::SetTotals() {
    Recorder.TotalMemory = static_cast<std::int64_t>(Geometry.TotalBytes());
    Recorder.FreeMemory = static_cast<std::int64_t>(Recorder.FreeBlockList.Count()) *
                          (static_cast<std::int64_t>(Geometry.BlockSize()) -
                           static_cast<std::int64_t>(HeaderAreaSize));
    Recorder.Modified.store(false);
    Headers.clear();
    Headers.shrink_to_fit();
}

// Fills Headers indexed by physical block, so Headers[b] is the header of block b for
// ClassifyBlocks.
void TMemoryScan::ReadAllHeaders() {
    const std::uint32_t total = Geometry.TotalBlocks();
    Headers.assign(total, TBlockHeader());
    for (std::uint32_t first = 0; first < total; first += HeadersPerRequestSeries) {
        const std::uint32_t count = std::min(HeadersPerRequestSeries, total - first);
        Recorder.ReadBlockHeaders(count, first, &Headers[first]);
        Recorder.SetProgress(std::uint64_t{first} + count, total);
    }
}

// Blocks before FirstRecBlock are never classified. A block with an invalid header is logged and
// joins no list, not even the free list. The index tables ensure that each file number gets one
// record, created by the first block met with that number.
void TMemoryScan::ClassifyBlocks() {
    std::vector<std::int32_t> recordingIndex(FileNumbers, -1);
    std::vector<std::int32_t> driveIndex(FileNumbers, -1);
    std::vector<std::uint8_t> firstPage(TFirstBlockData::Offset + TFirstBlockData::Size);
    const std::uint32_t total = Geometry.TotalBlocks();
    for (std::uint32_t b = Geometry.FirstRecBlock; b < total; ++b) {
        const TBlockHeader& h = Headers[b];
        if (!h.IsValid()) {
            WriteDebugLogF("ERROR: Block %u is not empty, but has invalid header.", b);
            if (GetDebugLogLevel() > 0)
                WriteDebugLog("    " + HexBytes(h.Raw()));
            continue;
        }
        TBlockEntry entry;
        // The block number is kept in 16 bits here.
        entry.Block = static_cast<std::uint16_t>(b);
        const std::uint16_t number = h.FileNumber();
        if (number == EmptyFileNumber) {
            Recorder.FreeBlockList.Add(entry);
        } else if (number < DriveFileFlag) {
            std::int32_t& index = recordingIndex[number];
            if (index < 0) {
                auto recording = std::make_unique<TSoundFileInfo>();
                recording->Number = number;
                index = Recorder.SoundFiles.Add(std::move(recording));
            }
            WriteDebugLogF("Block %u belongs to sound file %u. Internal number %u", b, number,
                           h.BlockIndex());
            entry.Header = h;
            // Only a recording's first block has first-block data, read from the start of its
            // first page; it is needed later for the sound offset and the call text.
            if (h.IsFirstBlock()) {
                Recorder.FlashReadUnit(b * Geometry.PagesPerBlock,
                                       static_cast<std::uint16_t>(firstPage.size()),
                                       firstPage.data());
                entry.FirstBlockData =
                    TFirstBlockData::FromBytes(&firstPage[TFirstBlockData::Offset]);
            }
            entry.PagesPerBlock = Geometry.PagesPerBlock;
            Recorder.SoundFiles.Get(index)->Blocks.Add(entry);
        } else {
            // FirstHeader here comes from whichever block came first in physical order;
            // CollectDriveFileInfo replaces it after sorting.
            std::int32_t& index = driveIndex[h.DriveFileNumber()];
            if (index < 0) {
                auto file = std::make_unique<TDriveFileInfo>();
                file->Number = h.DriveFileNumber();
                file->FirstHeader = h;
                index = Recorder.DriveFiles.Add(std::move(file));
            }
            entry.Header = h;
            entry.PagesPerBlock = Geometry.PagesPerBlock;
            Recorder.DriveFiles.Get(index)->Blocks.Add(entry);
        }
    }
}

// Blocks are never empty here, since ClassifyBlocks creates a recording only when adding a block
// to it. The audio format, seconds per block and seconds per page all come from the first block's
// header in time order.
void TMemoryScan::CollectSoundFileInfo(TSoundFileInfo& recording) {
    std::vector<TBlockEntry>& blocks = recording.Blocks.Entries();
    std::stable_sort(blocks.begin(), blocks.end(), [](const TBlockEntry& a, const TBlockEntry& b) {
        return CompareBlockTime(a, b) < 0;
    });
    WriteDebugLogF("Collecting info of sound file N %u...", recording.Number);
    TDebugLogNesting nesting;
    WriteDebugLogF("Block count: %zu;", blocks.size());
    WriteDebugLogF("First block number: %u", blocks.front().Block);

    const TBlockHeader& first = blocks.front().Header;
    recording.FirstHeader = first;
    recording.Name = WordToStr(recording.Number);
    const std::uint16_t channels = ChannelsOf(first, Recorder.GetModelClass());
    SetPcmFormat(&recording.WaveFormat, channels, RateCodeToHz(first.RateCode()), 16);
    const long double secondsPerBlock = Recorder.CalcSecondsPerBlock(
        channels, first.RateCode(), first.CompressionParam(), first.CompressionType());
    recording.SecondsPerBlock = static_cast<float>(secondsPerBlock);
    recording.SecondsPerPage = static_cast<double>(secondsPerBlock) / Geometry.PagesPerBlock;
    recording.CreateVoicePartList();

    recording.Pages.Clear();
    recording.Pages.Reserve(blocks.size() * Geometry.PagesPerBlock);
    // The running time starts at the first block's header time, and each block's pages advance it.
    double time = first.Time();
    for (std::size_t k = 0; k < blocks.size(); ++k)
        CollectBlockPages(recording, k, time);
    // Every block adds at least its page 0, so there is a last page; it is marked as a break so
    // that the recording ends with one, which BuildVoiceParts does not count as an inner break.
    recording.Pages.GetOwned(recording.Pages.Count() - 1).Break = 1;
    WriteDebugLogF("Sound file consist of %d sound pages", recording.Pages.Count());

    // The voice parts are built before the mode text, and Size is set from the block count
    // afterwards, replacing the page-based size BuildModeText leaves.
    BuildVoiceParts(recording);
    BuildModeText(recording);
    recording.Size = static_cast<std::int64_t>(blocks.size()) * Geometry.BlockSize();
    recording.CallText = CallText(blocks.front());
    if (!recording.CallText.empty())
        recording.ModeText = recording.CallText + "; " + recording.ModeText;
    for (int j = 0; j < recording.VoiceParts->Count(); ++j)
        BuildModeText(*recording.VoiceParts->Get(j));
}

// Adds the sound pages of block k of the sorted list and advances the running time.
void TMemoryScan::CollectBlockPages(TSoundFileInfo& recording, std::size_t k, double& time) {
    const std::vector<TBlockEntry>& blocks = recording.Blocks.Entries();
    const TBlockEntry& entry = blocks[k];
    const std::uint32_t pagesPerBlock = Geometry.PagesPerBlock;
    const double secondsPerPage = recording.SecondsPerPage;
    const double secondsPerBlock = secondsPerPage * pagesPerBlock;
    const double blockTime = entry.Header.Time();
    const double firstTime = blocks.front().Header.Time();
    const bool hasNext = k + 1 < blocks.size();
    const double nextTime = hasNext ? blocks[k + 1].Header.Time() : -1.0;

    // The resume tables are cleared for every block, so that a previous block's times never leak
    // into this one.
    std::fill(ResumeTimes.begin(), ResumeTimes.end(), UnknownTime);
    std::fill(ResumeAgreed.begin(), ResumeAgreed.end(), 0);
    ResumeTimes[pagesPerBlock] = hasNext ? blocks[k + 1].Header.Time() : UnknownTime;
    ResumeAgreed[pagesPerBlock] = hasNext ? 1 : 0;
    WriteDebugLogF("Block N: %4zu; PhyAddr: %4u; Next calc RTC: %10.6f; Next RTC: %10.6f; Diff: %f",
                   k, entry.Block, blockTime - firstTime + secondsPerBlock, nextTime - firstTime,
                   blockTime + secondsPerBlock - nextTime);

    // A block whose end lands within 5% of its span, and at least 1 s, of the next block's time is
    // taken as continuous, and no flash is read. For example, with 60 s blocks the tolerance is 3
    // s: a block at 1000 ending at 1060 with the next block at 1062 is continuous.
    const double tolerance = std::max(0.05 * secondsPerBlock, 1.0);
    const double end = blockTime + secondsPerBlock;
    if (hasNext && end >= nextTime - tolerance && end <= nextTime + tolerance) {
        std::fill(PageInfo.begin(), PageInfo.end(), ContinuousPageInfo);
    } else {
        WriteDebugLogF("Block %zu has breaks or not filled fully. Reading pages info...", k);
        // When ReadPageInfo says the block has no inner break, PageInfo still holds the words
        // read, but resume times stay unknown except for the next block's slot.
        if (ReadPageInfo(entry.Block)) {
            WriteDebugLogF("Block %zu has breaks. Reading break info...", k);
            ReadResumeTimes(entry.Block);
        }
    }

    // A resume time that is unwritten, or outside what this block can span, is damaged: the
    // sound then resumes with the next block (or without a gap when there is none). A pause
    // up to the next block is bounded by it. In the last block nothing after the pause bounds
    // it: a resume time whose three copies agree is taken as far as a pause between blocks
    // would be, one that only the vote gives is held to a day.
    auto resumeAfter = [&](std::uint32_t page, double now) {
        // The time for the pause after a page is stored with the page that follows it, hence page
        // + 1. For example, with now 1000 and the next block at 1500, a raw 1200 is taken; a raw
        // 1600 is refused, and the sound resumes at 1500.
        const std::uint32_t raw = ResumeTimes[page + 1];
        const bool trusted = hasNext || ResumeAgreed[page + 1] != 0;
        const double longest = trusted ? MaxRecordingPauseSeconds : MaxOpenPauseSeconds;
        const double low = std::floor(now);
        const double high =
            hasNext ? nextTime : (trusted ? now + longest : blockTime + MaxOpenPauseSeconds);
        double resume = now + secondsPerPage;
        if (raw != UnknownTime && raw >= low && raw <= high)
            resume = raw;
        else if (hasNext && nextTime >= now)
            resume = nextTime;
        // A pause longer than a recorder can make is dropped: the sound then goes on one page
        // later, as if there were no break.
        if (resume - now > longest) {
            WriteDebugLogF("ERROR: Block %zu: a pause of %.0f s after page %u is longer than a "
                           "recorder pauses; the sound goes on without it",
                           k, resume - now, page);
            resume = now + secondsPerPage;
        }
        return resume;
    };

    // ADPCM pages start their sound two bytes further on.
    const bool adpcm = entry.Header.CompressionType() == CompressAdpcm;
    // The sound of a page ends where its page-information word begins.
    const std::uint32_t soundEnd = Geometry.PageSize - PageInfoSize;
    std::uint32_t firstOffset = HeaderAreaSize;
    // In a first block, page 0's sound starts after the header area and the first-block data, held
    // to the page's sound end when the stated length runs past it.
    if (entry.Header.IsFirstBlock()) {
        const std::uint32_t length = entry.FirstBlockData.DataLength();
        if (HeaderAreaSize + length > soundEnd)
            WriteDebugLogF("ERROR: Block %u: first-block data length %u past the page", entry.Block,
                           length);
        firstOffset = std::min<std::uint32_t>(HeaderAreaSize + length, soundEnd);
    }

    bool previousWasBreak = false; // per block: a block's page 0 always counts
    for (std::uint32_t i = 0; i < pagesPerBlock; ++i) {
        const bool isBreak = PageInfoMarksBreak(PageInfo[i]);
        // Two break pages in a row end the block's sound. For example, with pages 0 to 5 plain and
        // pages 6 and 7 breaks, pages 0 to 6 are added and the loop stops at page 7.
        if (isBreak && previousWasBreak) {
            WriteDebugLogF("Page %u is last sound page", i - 1);
            break;
        }
        TSoundPage page;
        page.Time = time;
        page.Second = SecondOf(time);
        page.Page = std::uint32_t{entry.Block} * pagesPerBlock + i;
        // A page after a break starts after the break record, and a plain page after a plain page
        // starts at its first byte.
        std::uint32_t offset = i == 0 ? firstOffset : (previousWasBreak ? BreakAreaSize : 0);
        if (adpcm)
            offset += 2;
        page.DataOffset = std::min(offset, soundEnd);
        page.Break = isBreak ? 1 : 0;
        if (!isBreak) {
            time += secondsPerPage;
        } else {
            WriteDebugLogF("Block %zu has break at page %u", k, i);
            // With silence skipped, a break costs just one page of time instead of the pause.
            time = Recorder.GetSkipSilence() ? time + secondsPerPage : resumeAfter(i, time);
        }
        recording.Pages.Add(page);
        previousWasBreak = isBreak;
    }
}

// Reads the block's page-information words; true when the block breaks before its written
// end (so its break records are worth reading).
bool TMemoryScan::ReadPageInfo(std::uint32_t block) {
    // For each page of the block, this reads the word at PageSize - PageInfoSize. For example, the
    // pattern C C B C C B B (C continuous, B break) walks back over B B and then C C, and stops on
    // the B at index 2, which gives true; C C C C B B gives false.
    const std::uint32_t pages = Geometry.PagesPerBlock;
    Recorder.FlashRead(RawBuffer.data(), block * pages, pages, 1, PageInfoSize,
                       static_cast<std::uint16_t>(Geometry.PageSize - PageInfoSize));
    for (std::uint32_t i = 0; i < pages; ++i)
        PageInfo[i] = GetU16(&RawBuffer[std::size_t{i} * PageInfoSize]);
    // Walk back over the unwritten or ending pages, then over continuous sound: a page left
    // before that is a break inside the block.
    std::int64_t i = static_cast<std::int64_t>(pages) - 1;
    while (i >= 0 && PageInfoMarksBreak(PageInfo[static_cast<std::size_t>(i)]))
        --i;
    while (i >= 0 && !PageInfoMarksBreak(PageInfo[static_cast<std::size_t>(i)]))
        --i;
    return i >= 0;
}

// The first bytes of each page hold three copies of a break record. A byte vote gives the time,
// and the time counts as agreed only when all three copies are identical byte for byte.
void TMemoryScan::ReadResumeTimes(std::uint32_t block) {
    const std::uint32_t pages = Geometry.PagesPerBlock;
    Recorder.FlashRead(RawBuffer.data(), block * pages, pages, 1, PageStartBytes, 0);
    std::uint8_t voted[BreakRecordSize];
    for (std::uint32_t i = 0; i < pages; ++i) {
        const std::uint8_t* copies = &RawBuffer[std::size_t{i} * PageStartBytes];
        VoteTripleCopy(copies, voted, BreakRecordSize);
        ResumeTimes[i] = GetU32(voted);
        ResumeAgreed[i] =
            std::equal(copies, copies + BreakRecordSize, copies + BreakRecordSize) &&
                    std::equal(copies, copies + BreakRecordSize, copies + 2 * BreakRecordSize)
                ? 1
                : 0;
    }
}

// Each break page before the last ends a stretch. For example, 10 pages with breaks at pages 3 and
// 9 give the stretches (0, 4) and (4, 6). The parts share ranges of the parent's page list, are
// numbered from 1 and are named "<name>.1" and so on.
void TMemoryScan::BuildVoiceParts(TSoundFileInfo& recording) {
    const TSoundPageList& pages = recording.Pages;
    const int count = pages.Count();
    std::vector<std::pair<int, int>> stretches;
    int start = 0;
    for (int p = 0; p < count - 1; ++p) {
        if (pages.Get(p).Break) {
            stretches.emplace_back(start, p - start + 1);
            start = p + 1;
        }
    }
    if (stretches.empty())
        return; // no inner break: no voice parts
    stretches.emplace_back(start, count - start);
    TSoundFileList& parts = *recording.VoiceParts;
    for (std::size_t j = 0; j < stretches.size(); ++j) {
        auto part = std::make_unique<TSoundFileInfo>();
        part->Parent = &recording;
        part->FirstHeader = recording.FirstHeader;
        part->WaveFormat = recording.WaveFormat;
        part->Reserved = recording.Reserved;
        part->SecondsPerBlock = recording.SecondsPerBlock;
        part->SecondsPerPage = recording.SecondsPerPage;
        part->Start = recording.Start;
        part->Number = static_cast<std::uint16_t>(j + 1);
        part->Name = recording.Name + "." + std::to_string(j + 1);
        part->Pages = TSoundPageList::SharedRange(pages, stretches[j].first, stretches[j].second);
        parts.Add(std::move(part));
    }
}

// A channel-mode name is added only for the channel-mode model class with a mode below 5, the size
// of the table. The duration spans from the first page to the end of the last page; for example,
// pages at 100.0 and 159.5 with 0.5 s per page give 60 s. An empty page list leaves the duration
// and start untouched.
void TMemoryScan::BuildModeText(TSoundFileInfo& record) const {
    static const char* const channelModes[] = {"MonoStr", "StereoStr", "HighSNStr", "Ch8Str",
                                               "HighSNStereoStr"};
    const TBlockHeader& h = record.FirstHeader;
    std::string text;
    if (Recorder.GetModelClass() == ModelClassWithChannelModes && h.ChannelMode() < 5)
        text += LangText(channelModes[h.ChannelMode()]) + "; ";
    text += std::to_string(RateCodeToHz(h.RateCode())) + " " + LangText("HzStr") + "; ";
    record.SourceCompression = SourceCompressionOf(h.CompressionType(), h.CompressionParam());
    text += Recorder.CompressionCaption(record.SourceCompression) + "; ";
    record.Status = h.Status();
    if (h.IsCyclic())
        text.append(" ").append(LangText("CircularRecStr")).append("; ");
    // "VAS" is left out of the text once the recording's status is uploaded.
    if (record.Status != StatusUploaded && h.RecordedWithVas())
        text += "VAS; ";
    record.ModeText = text;
    const TSoundPageList& pages = record.Pages;
    record.Size = static_cast<std::int64_t>(pages.Count()) * Geometry.PageSize;
    if (pages.Count() == 0)
        return;
    const TSoundPage& firstPage = pages.Get(0);
    const TSoundPage& lastPage = pages.Get(pages.Count() - 1);
    record.Duration = DurationOf(lastPage.Time - firstPage.Time + record.SecondsPerPage);
    record.Start = UnixTimeToSystemTime(firstPage.Second);
}

// The call text is empty unless the block is a first block whose data carries call information.
std::string TMemoryScan::CallText(const TBlockEntry& first) const {
    if (!first.Header.IsFirstBlock() || !first.FirstBlockData.HasCallInfo())
        return "";
    const TFirstBlockData& data = first.FirstBlockData;
    return LangText(data.IsOutgoingCall() ? "OutcomingCallStr" : "IncomingCallStr") + " " +
           LangText("TelNumberStr") + " " + data.DigitText();
}

// File bytes one drive-file block carries: pages 1.. of the block, each S bytes, or with the
// error-correcting code (every model class but 2) 249 of each 256 bytes.
std::uint32_t TMemoryScan::DriveDataPerBlock() const {
    // The integer division drops any partial 256-byte unit; for example, a 2048-byte page carries
    // 8 × 249 = 1992 bytes, and 64 pages per block give 1992 × 63. Page 0 is not counted.
    const std::uint32_t perPage = Recorder.GetModelClass() == 2
                                      ? Geometry.PageSize
                                      : std::uint32_t{Geometry.PageSize} / 256 * 249;
    return perPage * (Geometry.PagesPerBlock - 1u);
}

// The blocks are sorted by their drive-block index, which must run 1, 2, 3 and so on; the first
// mismatch marks the file incomplete. The name is read from the first page of the lowest-index
// block, after the header area.
void TMemoryScan::CollectDriveFileInfo(TDriveFileInfo& file) {
    std::vector<TBlockEntry>& blocks = file.Blocks.Entries();
    if (blocks.empty())
        return;
    std::stable_sort(blocks.begin(), blocks.end(), [](const TBlockEntry& a, const TBlockEntry& b) {
        return a.Header.DriveBlockIndex() < b.Header.DriveBlockIndex();
    });
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        if (blocks[i].Header.DriveBlockIndex() != i + 1) {
            WriteDebugLogF("ERROR: Drive file %u: block %zu of the file is missing or doubled",
                           file.Number, i + 1);
            file.Incomplete = 1;
            break;
        }
    }
    // After the sort, this is the header of the lowest-index block, which is not index 1 when that
    // block is missing.
    file.FirstHeader = blocks.front().Header;
    std::vector<std::uint8_t> page(Geometry.PageSize);
    Recorder.FlashReadUnit(std::uint32_t{blocks.front().Block} * Geometry.PagesPerBlock,
                           Geometry.PageSize, page.data());
    file.Size = file.FirstHeader.DriveFileSize();
    // The file reaches as far as its last block that can belong to it: a block's index must
    // fit the stated size and the recording area. A missing block before it leaves a gap the
    // download fills with zeros; missing blocks at the end shorten the file.
    const std::uint64_t perBlock = DriveDataPerBlock();
    const std::uint64_t statedBlocks =
        perBlock == 0 ? 0 : (static_cast<std::uint64_t>(file.Size) + perBlock - 1) / perBlock;
    const std::uint64_t areaBlocks = Geometry.TotalBlocks() - Geometry.FirstRecBlock;
    std::uint64_t lastIndex = 0;
    for (const TBlockEntry& entry : blocks) {
        const std::uint64_t index = entry.Header.DriveBlockIndex();
        if (index <= statedBlocks && index <= areaBlocks)
            lastIndex = std::max(lastIndex, index);
    }
    const auto capacity = static_cast<std::int64_t>(lastIndex * perBlock);
    if (file.Size > capacity) {
        WriteDebugLogF("ERROR: Drive file %u: size %lld larger than its %zu blocks hold",
                       file.Number, static_cast<long long>(file.Size), blocks.size());
        file.Size = capacity;
        file.Incomplete = 1;
    }
    file.Folder = file.FirstHeader.IsFolder() ? 1 : 0;
    // The name fills the page between the header area and the page-information word, at two bytes
    // per UTF-16 unit.
    const std::size_t nameChars = (Geometry.PageSize - PageInfoSize - HeaderAreaSize) / 2;
    file.Name = Utf16LeToUtf8(&page[HeaderAreaSize], nameChars);
    file.Date = UnixTimeToSystemTime(file.FirstHeader.Time());
    file.SecondText.clear();
}
