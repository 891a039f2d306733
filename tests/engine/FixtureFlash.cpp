/*
 * Builds a recorder's flash byte by byte in one flat buffer of blocks × pages × page size, erased
 * to 0xFF, and can write it out as an image file. Every writer reaches its page through Page,
 * which turns block and page into a page address, and PageAt, which checks that address against
 * the buffer. The Put helpers then write at fixed offsets inside that page. PutContinuousRecording
 * lays headers and page-information words over a list of blocks. TwoRecordingsFlash combines it
 * with LayoutSecondsPerBlock to build a ready fixture. WriteImageFile only reads the buffer, so it
 * comes last.
 */
#include "FixtureFlash.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <stdexcept>

namespace fixture {

// Starting from 0xFF leaves the unused bytes erased: 14-17 for drive files and 15-17 for
// recordings. The CRC over bytes 0-17, started at 0xAB, fills bytes 18-19.
Bytes THeaderSpec::ToBytes() const {
    Bytes h(20, 0xFF);
    // Bit 15 marks a drive file, e.g. drive Number 6 gives 0x8006.
    Put16(&h[0], Drive ? (0x8000 | Number) : Number);
    Put32(&h[2], Time);
    if (Drive) {
        Put32(&h[6], DriveSize);
        Put16(&h[10], DriveIndex);
        h[12] = Cyclic;
        h[13] = Flags;
    } else {
        Put16(&h[6], Index);
        h[8] = Type;
        h[9] = Param;
        h[10] = Rate;
        h[11] = Status;
        h[12] = Cyclic;
        h[13] = Flags;
        h[14] = ChannelMode;
    }
    Put16(&h[18], BitwiseCrc16(h.data(), 18, 0xAB));
    return h;
}

TFlashImage::TFlashImage(TFlashShape shape)
    : Geometry(shape),
      Flash(std::size_t{shape.Blocks} * shape.PagesPerBlock * shape.PageSize, 0xFF) {}

std::uint8_t* TFlashImage::PageAt(std::uint32_t pageAddress) {
    const std::size_t at = std::size_t{pageAddress} * Geometry.PageSize;
    // With 8 blocks of 16 pages there are 128 pages, so page address 128 throws.
    if (at + Geometry.PageSize > Flash.size())
        throw std::out_of_range("fixture page");
    return &Flash[at];
}

std::uint8_t* TFlashImage::Page(std::uint32_t block, std::uint32_t page) {
    // Block 4, page 3 with 16 pages per block maps to page address 67.
    return PageAt(block * Geometry.PagesPerBlock + page);
}

void TFlashImage::PutHeader(std::uint32_t block, const THeaderSpec& header) {
    const Bytes h = header.ToBytes();
    // The copies land at offsets 0, 20 and 40 of the block's first page.
    for (int copy = 0; copy < 3; ++copy)
        PutHeaderCopy(block, copy, h);
}

void TFlashImage::PutHeaderCopy(std::uint32_t block, int copy, const Bytes& bytes) {
    std::memcpy(Page(block, 0) + 20 * copy, bytes.data(), 20);
}

void TFlashImage::PutFirstBlockData(std::uint32_t block, const Bytes& data26) {
    // These 26 bytes start at 64, right after the three header copies (0-59), and data26 must hold
    // at least 26 bytes.
    std::memcpy(Page(block, 0) + 64, data26.data(), 26);
}

void TFlashImage::PutPageInfo(std::uint32_t block, std::uint32_t page, std::uint16_t word) {
    // With 2112-byte pages the word takes bytes 2110-2111.
    Put16(Page(block, page) + Geometry.PageSize - 2, word);
}

void TFlashImage::PutPageInfoRange(std::uint32_t block, std::uint32_t from, std::uint32_t to,
                                   std::uint16_t word) {
    for (std::uint32_t p = from; p < to; ++p)
        PutPageInfo(block, p, word);
}

void TFlashImage::PutBreakRecord(std::uint32_t block, std::uint32_t page, std::uint32_t time) {
    // The copies go to offsets 0, 4 and 8.
    for (int copy = 0; copy < 3; ++copy)
        Put32(Page(block, page) + 4 * copy, time);
}

void TFlashImage::PutDriveName(std::uint32_t block, const std::u16string& name, bool terminate) {
    // This shares offset 64 with PutFirstBlockData. A name of n characters takes 2n bytes, plus 2
    // for the terminator.
    std::uint8_t* at = Page(block, 0) + 64;
    for (std::size_t i = 0; i < name.size(); ++i)
        Put16(at + 2 * i, name[i]);
    if (terminate)
        Put16(at + 2 * name.size(), 0);
}

void TFlashImage::FillSound(std::uint32_t block, std::uint32_t page, std::uint32_t from,
                            std::uint8_t value) {
    // The fill stops before the page-information word. Callers pass from = 64 on page 0 to keep
    // the header copies.
    std::memset(Page(block, page) + from, value, Geometry.PageSize - 2 - from);
}

std::vector<std::uint32_t>
TFlashImage::PutContinuousRecording(std::uint16_t number, std::uint32_t startTime,
                                    const std::vector<std::uint32_t>& blocks,
                                    double secondsPerBlock, THeaderSpec base) {
    std::vector<std::uint32_t> times;
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        THeaderSpec h = base;
        h.Number = number;
        h.Index = static_cast<std::uint16_t>(i + 1);
        // For start 5000 and 1.7 s per block the times are 5000, 5001 and 5003.
        h.Time = static_cast<std::uint32_t>(std::floor(startTime + i * secondsPerBlock));
        // Only the first block keeps the base flags; later blocks get 0.
        h.Flags = i == 0 ? base.Flags : 0;
        PutHeader(blocks[i], h);
        PutPageInfoRange(blocks[i], 0, Geometry.PagesPerBlock, 0x5555);
        times.push_back(h.Time);
    }
    return times;
}

std::uint16_t ImageHeaderLayoutCrc(const std::uint8_t* h) {
    // The CRC is chained through the ranges, each continuing from the last. Bytes outside them,
    // including the CRC at 728, are not covered.
    const std::pair<int, int> covered[] = {{0, 290}, {298, 667}, {675, 699}};
    std::uint16_t crc = 0x11EE;
    for (auto [from, to] : covered)
        crc = BitwiseCrc16(h + from, static_cast<std::size_t>(to - from), crc);
    return crc;
}

void TFlashImage::WriteImageFile(const std::string& path, const Bytes* settings356) const {
    Bytes header(730, 0xFF);
    Put16(&header[298], Geometry.FirstRecBlock);
    Put16(&header[300], Geometry.PageSize);
    Put16(&header[302], Geometry.PagesPerBlock);
    Put32(&header[304], 0);
    if (settings356 != nullptr) {
        std::memcpy(&header[308], settings356->data(), 356);
    } else {
        // 8 × 37 = 296 bytes of 1; the rest of the 356-byte record stays 0xFF.
        std::memset(&header[308], 1, 8 * 37);
    }
    Put16(&header[675], 10);
    Put16(&header[728], ImageHeaderLayoutCrc(header.data()));

    // The data start after the header: one page, or just the header for pages smaller.
    const std::size_t dataStart = std::max<std::size_t>(Geometry.PageSize, header.size());
    Bytes file(dataStart, 0);
    std::memcpy(file.data(), header.data(), header.size());
    file.insert(file.end(), Flash.begin(), Flash.end());
    const std::uint8_t magic[4] = {0xEE, 0x7F, 0xCD, 0xFE};
    // The magic overwrites the first four bytes of block 0 in the file only, not in Flash.
    std::memcpy(&file[dataStart], magic, 4);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(file.data()),
              static_cast<std::streamsize>(file.size()));
    if (!out)
        throw std::runtime_error("cannot write fixture image " + path);
}

double LayoutSecondsPerBlock(const TFlashShape& s, std::uint8_t type, std::uint8_t param,
                             std::uint32_t rateHz, unsigned channels) {
    // Type 0 counts a block's bytes minus 64 for the first page's header area and 2 per page for
    // the information words. For 2112 × 16 bytes that is 33792 − 64 − 32 = 33696, which at 8000 Hz
    // mono gives 33696 / 16000 ≈ 2.106 s. Other types give 0.
    const double blockSize = double(s.PageSize) * s.PagesPerBlock;
    double pcm = 0;
    if (type == 0)
        pcm = blockSize - 64 - 2.0 * s.PagesPerBlock;
    else if (type == 1)
        pcm = (blockSize - 64 - 2.0 * s.PagesPerBlock) * 2;
    else if (type == 2)
        pcm = (blockSize - 64 - 4.0 * s.PagesPerBlock + 2) * (param == 1 ? 8 : 4);
    return pcm / (rateHz * 2.0 * channels);
}

TFlashImage TwoRecordingsFlash() {
    TFlashImage flash{{TwoRecordingsPageSize, TwoRecordingsPages, 8, 1}};
    const double seconds = LayoutSecondsPerBlock(flash.Shape(), 0, 0, 8000);
    THeaderSpec first;
    first.Flags = 0x80;
    first.Status = 0x01;
    // Recording 3 is placed in block 4 then block 2, with times 5000 and floor(5002.106) = 5002.
    // Recording 6 uses the default header.
    flash.PutContinuousRecording(3, 5000, {4, 2}, seconds, first);
    flash.PutContinuousRecording(6, 9000, {6}, seconds);
    for (std::uint32_t b : {2, 4, 6})
        for (std::uint32_t page = 0; page < TwoRecordingsPages; ++page)
            flash.FillSound(b, page, page == 0 ? 64 : 0, static_cast<std::uint8_t>(b + page));
    return flash;
}

} // namespace fixture
