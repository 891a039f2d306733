/*
 * Tests the file-backed flash image behind the record exchange. Helpers build image files byte by
 * byte from the header layout and write them into a per-test temporary directory. The tests then
 * drive the code under test through SetImageFile, OpenImageFile and the exchange commands.
 * SetImageFile with true is the kind that creates or replaces an unusable image, and with false
 * the kind that only probes an existing one; tests select a file this way before opening it and
 * sending commands. Every command goes through Exchange, and ErrorOf turns a thrown TERecXchange
 * into its error code so that refusals can be compared.
 */
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <random>
#include <vector>

#include "link/ImageFile.h"
#include "link/RecXchange.h"
#include "tests/support/BitwiseCrc16.h"
#include "tests/support/TempDir.h"

namespace {

using testsupport::TTempDir;

using Bytes = std::vector<std::uint8_t>;

using testsupport::BitwiseCrc16;

// The header CRC from the layout: the covered ranges in order, starting with 0x11EE.
std::uint16_t LayoutHeaderCrc(const std::uint8_t* h) {
    // Half-open byte ranges of the header. Bytes 290..297, 667..674 and 699..727 are left out, and
    // the stored CRC at 728 lies outside every range. Each range is seeded with the previous
    // result, so the chained ranges act as one stream: splitting 298..667 at 664 gives the same
    // value as one range would.
    const std::pair<int, int> covered[] = {{0, 290}, {298, 664}, {664, 667}, {675, 699}};
    std::uint16_t crc = 0x11EE;
    for (auto [from, to] : covered)
        crc = BitwiseCrc16(h + from, to - from, crc);
    return crc;
}

// Little-endian read with the low byte first, e.g. bytes 0x40, 0x08 give 0x0840 = 2112.
std::uint16_t U16(const Bytes& b, std::size_t at) {
    return b[at] | (b[at + 1] << 8);
}
// Stores the low 16 bits of v little-endian and drops any higher bits.
void PutU16At(Bytes& b, std::size_t at, unsigned v) {
    b[at] = v & 0xFF;
    b[at + 1] = (v >> 8) & 0xFF;
}
// All four bytes, lowest first.
void PutU32At(Bytes& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b[at + i] = (v >> (8 * i)) & 0xFF;
}

// Reads to end of file; a file that cannot be opened yields an empty vector, because the stream
// delivers nothing.
Bytes ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}
// The first bytes of a file too large to read whole.
Bytes ReadFile(const std::string& path, std::size_t count) {
    std::ifstream in(path, std::ios::binary);
    Bytes bytes(count);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(count));
    // Trims to what was actually read, so a file shorter than count gives fewer bytes rather than
    // trailing zeros.
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    return bytes;
}
// Creates or truncates the file; the temporary stream is closed and flushed at the end of the
// statement, so the bytes are on disk before the next call.
void WriteFile(const std::string& path, const Bytes& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

// Geometry that BuildImage writes into the header. The defaults give 8 stored blocks of 32 pages
// of 528 bytes, data from offset 1024, and recordings from block 1. FirstStored is the flash block
// that the first stored block in the file stands for.
struct TImageSpec {
    unsigned PageSize = 528;
    unsigned PagesPerBlock = 32;
    unsigned StoredBlocks = 8;
    std::uint32_t FirstStored = 0;
    std::size_t DataStart = 1024;
    unsigned FirstRecBlock = 1;
};

// An image written straight from the layout, not through the code under test.
Bytes BuildImage(const TImageSpec& s) {
    // Bytes of all stored blocks, e.g. 8 * 528 * 32 = 135,168 with the defaults.
    const std::size_t blocks = std::size_t{s.StoredBlocks} * s.PageSize * s.PagesPerBlock;
    // Everything starts as 0xFF, the erased state that reads expect. At least 4 bytes follow the
    // data start, so the magic fits even with no stored block.
    Bytes file(s.DataStart + std::max<std::size_t>(blocks, 4), 0xFF);
    // The gap from the header end to the data start is zero, as a freshly created image has it, so
    // the only magic in the file is the one placed below.
    std::fill(file.begin() + 730, file.begin() + s.DataStart, 0);
    PutU16At(file, 298, s.FirstRecBlock);
    PutU16At(file, 300, s.PageSize);
    PutU16At(file, 302, s.PagesPerBlock);
    PutU32At(file, 304, s.FirstStored);
    // The CRC is computed after every covered field is in place. Tests that change a covered byte
    // afterwards must recompute it, or the header no longer checks.
    PutU16At(file, 728, LayoutHeaderCrc(file.data()));
    // The magic marks the data start; the tests expect GetImageGeometry().DataStart to land on it.
    const std::uint8_t magic[] = {0xEE, 0x7F, 0xCD, 0xFE};
    std::copy(magic, magic + 4, file.begin() + s.DataStart);
    return file;
}

// Failures surface as TERecXchange exceptions rather than return values.
void Exchange(std::uint8_t cmd, const void* out, std::uint32_t outSize, void* in,
              std::uint32_t inSize) {
    ImageExchangeCmd(cmd, out, outSize, in, inSize, DefaultTimeoutMs);
}

// Returns 0 when the command is served, otherwise the exception's error code, and also checks that
// the exception names the command sent. Other exception types propagate to the test.
int ErrorOf(std::uint8_t cmd, const void* out, std::uint32_t outSize, void* in,
            std::uint32_t inSize) {
    try {
        Exchange(cmd, out, outSize, in, inSize);
    } catch (const TERecXchange& e) {
        EXPECT_EQ(e.Command(), cmd);
        return e.ErrorCode();
    }
    return 0;
}

// The reply buffer is exactly TFlashParamRecord::Size, so a size error would throw here.
TFlashParamRecord FlashParam() {
    std::array<std::uint8_t, TFlashParamRecord::Size> reply{};
    Exchange(CmdFlashParam, nullptr, 0, reply.data(), reply.size());
    return TFlashParamRecord::FromBytes(reply.data());
}

// The buffer holds count * cycles bytes pre-filled with 0xA5, so any byte the command leaves
// unwritten stands out, e.g. count 20 and 3 cycles give 60 bytes. With addrInc 1 each cycle reads
// the next page, as the units test shows.
Bytes ReadPages(std::uint32_t page, std::uint16_t count, std::uint16_t offset = 0,
                std::uint32_t cycles = 1, std::uint16_t addrInc = 1) {
    Bytes data(std::size_t{count} * cycles, 0xA5);
    TFlashReadRequest r;
    r.HostBuffer = data.data();
    r.PageAddr = page;
    r.Count = count;
    r.Offset = offset;
    r.Cycles = cycles;
    r.AddrInc = addrInc;
    Exchange(CmdFlashRead, &r, sizeof r, nullptr, 0);
    return data;
}

class ImageFileTest : public ::testing::Test {
protected:
    // Dir must stay declared before Path: Path's initializer calls Dir.File, and members
    // initialise in declaration order. Path need not exist when a test starts.
    TTempDir Dir;
    std::string Path = Dir.File("rec.ovk");

    // Writes a spec's image, selects it with the probing kind and requires it to open. A failed
    // ASSERT_TRUE here only returns from this helper, so the calling test carries on.
    void OpenSpec(const TImageSpec& spec) {
        WriteFile(Path, BuildImage(spec));
        SetImageFile(Path, false);
        ASSERT_TRUE(OpenImageFile());
    }
};

// Creating with no file present must produce the default layout: 64 blocks of 64 pages of 2112
// bytes after a header area of one page.
TEST_F(ImageFileTest, FreshImageMatchesTheLayout) {
    SetImageFile(Path, true);
    const Bytes file = ReadFile(Path);
    ASSERT_EQ(file.size(), 8'652'864u);
    // 8,652,864 = 2112 + 64 * 135,168, where 135,168 = 64 pages * 2112 bytes.
    ASSERT_EQ(file.size(), 2112u + 64u * 135168u);
    EXPECT_EQ(U16(file, 728), LayoutHeaderCrc(file.data()));
    EXPECT_EQ(U16(file, 300), 2112);
    EXPECT_EQ(U16(file, 302), 64);
    EXPECT_EQ(U16(file, 298), 1);
    EXPECT_EQ(U16(file, 675), 10);
    EXPECT_EQ(file[664], 0xFF);
    for (int i = 0; i < 8; ++i) {
        // Eight 37-byte profile records start at 308. Each holds 1 in its first and last byte and
        // an 8-character name from its third byte; e.g. the second record starts at 345 and names
        // Profile2.
        const std::size_t profile = 308 + 37 * i;
        EXPECT_EQ(std::string(file.begin() + profile + 2, file.begin() + profile + 10),
                  "Profile" + std::to_string(i + 1));
        EXPECT_EQ(file[profile], 1);
        EXPECT_EQ(file[profile + 36], 1);
    }
    EXPECT_EQ(file[617], 0xFF); // no password
    EXPECT_TRUE(
        std::all_of(file.begin() + 730, file.begin() + 2112, [](auto b) { return b == 0; }));
    EXPECT_EQ(Bytes(file.begin() + 2112, file.begin() + 2116), (Bytes{0xEE, 0x7F, 0xCD, 0xFE}));

    // The file holds one flash of 64 blocks: entry 0 is block 0's first two bytes (the magic),
    // the rest unknown; one table page, its CRC at the start of page 2.
    Bytes table(128, 0xFF);
    // Only entry 0 is known. The other 63 two-byte entries stay 0xFF, 128 bytes in all, in data
    // page 1 at file offset 4224.
    table[0] = 0xEE;
    table[1] = 0x7F;
    EXPECT_EQ(Bytes(file.begin() + 2112 * 2, file.begin() + 2112 * 2 + 128), table);
    // The table CRC is chained: seed 0 over the four magic bytes, then over the 128 table bytes.
    const std::uint16_t tableCrc =
        BitwiseCrc16(table.data(), table.size(), BitwiseCrc16(file.data() + 2112, 4, 0));
    EXPECT_EQ(U16(file, 2112 + 2 * 2112), tableCrc);

    // The created image also probes and opens, with its data start found at the magic.
    ASSERT_TRUE(OpenImageFile());
    EXPECT_EQ(GetImageGeometry().DataStart, 2112u);
    const TFlashParamRecord g = FlashParam();
    EXPECT_EQ(g.FlashCount, 1);
    EXPECT_EQ(g.BlocksPerFlash, 64);
    EXPECT_EQ(g.PagesPerBlock, 64);
    EXPECT_EQ(g.PageSize, 2112);
    EXPECT_EQ(g.FirstRecBlock, 1);
    EXPECT_EQ(g.TransferDivisor, 1);
}

TEST_F(ImageFileTest, CreateKeepsAValidImageWithItsGeometryAndData) {
    TImageSpec spec;
    // 3,000 zero bytes separate the header end from the magic, so the data start need not follow
    // the header directly.
    spec.DataStart = 730 + 3000;
    Bytes image = BuildImage(spec);
    // Offset 5 of block 3, page 0.
    const std::size_t dataByte = spec.DataStart + 3 * 528 * 32 + 5;
    image[dataByte] = 0x42;
    WriteFile(Path, image);
    SetImageFile(Path, true);
    const Bytes after = ReadFile(Path);
    ASSERT_EQ(after.size(), image.size());
    EXPECT_EQ(after[dataByte], 0x42);
    EXPECT_EQ(GetImageGeometry().DataStart, spec.DataStart);
    ASSERT_TRUE(OpenImageFile());
    EXPECT_EQ(FlashParam().PageSize, 528);
    EXPECT_EQ(FlashParam().BlocksPerFlash, 8);
}

// The empty entry means no file at all, since nothing is written for it. The 100-byte file is
// shorter than the 730-byte header, and flipping byte 10 breaks the CRC because that byte is
// covered.
TEST_F(ImageFileTest, CreateReplacesMissingTruncatedOrCorruptHeaders) {
    const Bytes broken[] = {{}, Bytes(100, 0x11), [] {
                                Bytes b = BuildImage({});
                                b[10] ^= 1; // header CRC no longer matches
                                return b;
                            }()};
    for (const Bytes& content : broken) {
        // Removed first so each case starts from exactly its own content.
        std::filesystem::remove(Path);
        if (!content.empty())
            WriteFile(Path, content);
        SetImageFile(Path, true);
        EXPECT_EQ(std::filesystem::file_size(Path), 8'652'864u);
        EXPECT_TRUE(OpenImageFile());
        EXPECT_EQ(Dir.EntryCount(), 1u) << "a temporary was left beside the image";
    }
}

// A header that checks over a data area that does not: no magic where the data start, or a
// file cut short of one block. The demo would never connect to it; it gets a new image.
TEST_F(ImageFileTest, CreateReplacesAValidHeaderOverADamagedDataArea) {
    const struct {
        const char* Name;
        std::function<void(Bytes&)> Damage;
    } cases[] = {
        {"magic overwritten", [](Bytes& b) { std::fill(b.begin() + 1024, b.end(), 0); }},
        {"cut inside the first block", [](Bytes& b) { b.resize(1024 + 528 * 3); }},
        {"cut at the data start", [](Bytes& b) { b.resize(1024); }},
    };
    // The probing kind must first refuse the damaged image. The creating kind then replaces it
    // with the 8,652,864-byte default, whose data start is 2112.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        Bytes image = BuildImage({});
        c.Damage(image);
        WriteFile(Path, image);
        SetImageFile(Path, false);
        ASSERT_FALSE(OpenImageFile());
        SetImageFile(Path, true);
        EXPECT_EQ(std::filesystem::file_size(Path), 8'652'864u);
        EXPECT_TRUE(OpenImageFile());
        EXPECT_EQ(GetImageGeometry().DataStart, 2112u);
        EXPECT_EQ(Dir.EntryCount(), 1u) << "a temporary was left beside the image";
    }
}

TEST_F(ImageFileTest, CreateNeverDestroysWhatItCannotRead) {
    // A directory cannot be read as an image, so the creating kind must leave it in place and
    // opening must fail.
    std::filesystem::create_directory(Path); // something there that is not a readable image
    SetImageFile(Path, true);
    EXPECT_TRUE(std::filesystem::is_directory(Path));
    EXPECT_FALSE(OpenImageFile());
}

TEST_F(ImageFileTest, MagicFoundAcrossReadWindowsButNotInsideTheHeader) {
    // The data starts cluster near 730 + 16,380, so the four magic bytes begin at, just before and
    // just after that point. 731 puts the magic right after the header, and 40,000 puts it well
    // beyond.
    for (std::size_t dataStart : {730u + 16381u, 730u + 16380u, 730u + 16379u, 731u, 40000u}) {
        TImageSpec spec;
        spec.DataStart = dataStart;
        Bytes image = BuildImage(spec);
        // A magic among the reserved header bytes must not be taken for the data start.
        const std::uint8_t magic[] = {0xEE, 0x7F, 0xCD, 0xFE};
        // Offset 100 lies in a covered range, so the CRC is recomputed to keep the header valid
        // despite the planted magic.
        std::copy(magic, magic + 4, image.begin() + 100);
        PutU16At(image, 728, LayoutHeaderCrc(image.data()));
        WriteFile(Path, image);
        SetImageFile(Path, false);
        ASSERT_TRUE(OpenImageFile()) << dataStart;
        EXPECT_EQ(GetImageGeometry().DataStart, dataStart);
    }
}

TEST_F(ImageFileTest, ProbeRefusesBadHeadersAndGeometry) {
    struct TCase {
        const char* Name;
        // Spec values follow TImageSpec's order: page size, pages per block, stored blocks, first
        // stored, data start, first record block.
        TImageSpec Spec;
        bool Truncate;
    } cases[] = {
        {"zero page size", {0, 32, 8, 0, 1024, 1}, false},
        {"page too small for the table", {100, 32, 8, 0, 1024, 1}, false},
        {"zero pages per block", {528, 0, 8, 0, 1024, 1}, false},
        {"first stored block beyond the flash", {528, 32, 8, 70000, 1024, 1}, false},
        {"file shorter than one block", {528, 32, 1, 0, 1024, 1}, true},
    };
    for (const TCase& c : cases) {
        Bytes image = BuildImage(c.Spec);
        if (c.Truncate)
            image.resize(c.Spec.DataStart + 100);
        WriteFile(Path, image);
        SetImageFile(Path, false);
        EXPECT_FALSE(OpenImageFile()) << c.Name;
        // Nothing is served from a geometry that was refused.
        Bytes buffer(16);
        TFlashReadRequest r{buffer.data(), 0, 1, 16, 0, 1};
        EXPECT_EQ(ErrorOf(CmdFlashRead, &r, sizeof r, nullptr, 0), RecErrIo) << c.Name;
    }
    // A block table that cannot fit its block matters only to rebuilding it: served.
    WriteFile(Path, BuildImage({528, 1, 8, 0, 1024, 1}));
    SetImageFile(Path, false);
    EXPECT_TRUE(OpenImageFile());
    WriteFile(Path, Bytes(730, 0xFF)); // CRC does not match
    EXPECT_FALSE(OpenImageFile());
    // A file that was open before and is now gone also fails to open.
    std::filesystem::remove(Path);
    EXPECT_FALSE(OpenImageFile());
}

TEST_F(ImageFileTest, RandomGarbageNeverTripsTheProbeOrCommands) {
    // A fixed seed makes the 40 rounds the same on every run, with files of 2,000 to 51,999 random
    // bytes.
    std::mt19937 rng(7);
    for (int round = 0; round < 40; ++round) {
        Bytes image(2000 + rng() % 50000);
        for (auto& b : image)
            b = static_cast<std::uint8_t>(rng());
        if (round % 2 == 0) { // a valid CRC over random geometry
            // Only one 0xEE byte is planted, somewhere in 730..1229, then the CRC is fixed. On
            // these rounds the header passes its check, so the refusal cannot rest on the CRC
            // alone.
            image[730 + rng() % 500] = 0xEE;
            PutU16At(image, 728, LayoutHeaderCrc(image.data()));
        }
        WriteFile(Path, image);
        SetImageFile(Path, false);
        EXPECT_FALSE(OpenImageFile()) << "round " << round;
        // Every flash command on the refused image fails with the I/O code and touches
        // neither the caller's buffer nor the file.
        Bytes buffer(64, 0xA5);
        TFlashReadRequest read{buffer.data(), static_cast<std::uint32_t>(rng()), 4, 16, 0, 3};
        EXPECT_EQ(ErrorOf(CmdFlashRead, &read, sizeof read, nullptr, 0), RecErrIo) << round;
        EXPECT_EQ(buffer, Bytes(64, 0xA5)) << "round " << round;
        const Bytes page(528, 0x00);
        TFlashWriteRequest write{page.data(), static_cast<std::uint32_t>(rng()), 1,
                                 static_cast<std::uint32_t>(page.size())};
        EXPECT_EQ(ErrorOf(CmdFlashWrite, &write, sizeof write, nullptr, 0), RecErrIo) << round;
        // Block numbers 0..63.
        const TBlockNumberRecord block{static_cast<std::uint32_t>(rng() % 64)};
        EXPECT_EQ(
            ErrorOf(CmdEraseBlock, block.ToBytes().data(), TBlockNumberRecord::Size, nullptr, 0),
            RecErrIo)
            << round;
        // The file must be byte-for-byte unchanged after the read, write and erase.
        EXPECT_EQ(ReadFile(Path), image) << "round " << round;
    }
}

TEST_F(ImageFileTest, PagesReadWriteAndEraseAtTheirFileOffsets) {
    TImageSpec spec;
    // Page numbers still count from flash block 0: page p sits at file offset DataStart + (p -
    // FirstStored * 32) * 528.
    spec.FirstStored = 2; // blocks 0 and 1 are not in the file
    spec.FirstRecBlock = 3;
    OpenSpec(spec);
    const std::uint32_t firstPage = 2 * 32;
    // Page 0 lies in block 0, which is not stored, yet the read gives 528 bytes of 0xFF rather
    // than an error.
    EXPECT_EQ(ReadPages(0, 528), Bytes(528, 0xFF));

    Bytes pages(3 * 528);
    for (std::size_t i = 0; i < pages.size(); ++i)
        pages[i] = static_cast<std::uint8_t>(i * 7);
    // 64 + 32 + 4 = 100, stored in the file at 1024 + 36 * 528 = 20,032.
    const std::uint32_t page = firstPage + 32 + 4; // block 3, page 4
    TFlashWriteRequest w{pages.data(), page, 3, static_cast<std::uint32_t>(pages.size())};
    Exchange(CmdFlashWrite, &w, sizeof w, nullptr, 0);
    const Bytes file = ReadFile(Path);
    const std::size_t at = spec.DataStart + std::size_t{page - firstPage} * 528;
    EXPECT_EQ(Bytes(file.begin() + at, file.begin() + at + pages.size()), pages);

    // Units of 20 bytes at offset 500 of every page.
    const Bytes units = ReadPages(page, 20, 500, 3, 1);
    for (int u = 0; u < 3; ++u)
        EXPECT_EQ(Bytes(units.begin() + 20 * u, units.begin() + 20 * u + 20),
                  Bytes(pages.begin() + 528 * u + 500, pages.begin() + 528 * u + 520));

    const auto block = TBlockNumberRecord{3}.ToBytes();
    Exchange(CmdEraseBlock, block.data(), 4, nullptr, 0);
    // Erasing block 3 returns the written page to 0xFF.
    EXPECT_EQ(ReadPages(page, 528), Bytes(528, 0xFF));
    const auto low = TBlockNumberRecord{1}.ToBytes(); // below the stored blocks: nothing
    // Served without an error; nothing else is checked.
    Exchange(CmdEraseBlock, low.data(), 4, nullptr, 0);
}

TEST_F(ImageFileTest, PhysicalEraseCoversOneTransferOfPages) {
    TImageSpec spec;
    spec.FirstStored = 1;
    spec.FirstRecBlock = 2;
    OpenSpec(spec);
    // Pages 64 and 96 are the first pages of blocks 2 and 3.
    const std::uint32_t ppt = 32; // an opened image transfers whole blocks
    Bytes page(528, 0x00);
    for (std::uint32_t p : {2 * ppt, 3 * ppt}) {
        TFlashWriteRequest w{page.data(), p, 1, 528};
        Exchange(CmdFlashWrite, &w, sizeof w, nullptr, 0);
    }
    const auto phy = TBlockNumberRecord{2}.ToBytes();
    Exchange(CmdEraseBlockPhy, phy.data(), 4, nullptr, 0);
    // Erasing block 2 clears page 64 only; page 96 in block 3 keeps its written zeros.
    EXPECT_EQ(ReadPages(2 * ppt, 528), Bytes(528, 0xFF));
    EXPECT_EQ(ReadPages(3 * ppt, 528), page);
    const auto below = TBlockNumberRecord{0}.ToBytes();
    // Block 0 lies below the stored blocks and is accepted without error.
    Exchange(CmdEraseBlockPhy, below.data(), 4, nullptr, 0);
    const auto own = TBlockNumberRecord{1}.ToBytes();
    // Block 1 is the first stored block, the one holding the magic, so its erase is refused.
    EXPECT_EQ(ErrorOf(CmdEraseBlockPhy, own.data(), 4, nullptr, 0), RecErrIo);
    EXPECT_EQ(ReadFile(Path)[spec.DataStart], 0xEE); // the magic block was not touched
}

// The first stored block holds the magic and the block table: no command erases or writes
// it, and a header whose recording area takes it in (a valid CRC over an inconsistent
// layout) has its whole flash refused for writes, so that a format cannot end the image.
TEST_F(ImageFileTest, TheImagesOwnBlockIsNeverErasedOrWritten) {
    struct TCase {
        const char* Name;
        std::uint32_t FirstStored;
        unsigned FirstRecBlock;
        bool Overlaps;
    } cases[] = {
        {"recordings from block 0 over block 0", 0, 0, true},
        {"recordings from block 1 over block 1", 1, 1, true},
        {"recordings from block 1 over block 2", 2, 1, true},
        {"recordings after the own block", 0, 1, false},
        {"recordings well after the own block", 1, 4, false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TImageSpec spec;
        spec.FirstStored = c.FirstStored;
        spec.FirstRecBlock = c.FirstRecBlock;
        OpenSpec(spec);
        const Bytes before = ReadFile(Path);
        // Across the cases the flag is true exactly where FirstRecBlock is at or below
        // FirstStored.
        EXPECT_EQ(ImageRecordingAreaOverlapsBookkeeping(), c.Overlaps);
        // ownPage is the first page of the first stored block, and dataBlock is the block after
        // it.
        const std::uint32_t ownPage = c.FirstStored * 32;
        const std::uint32_t dataBlock = c.FirstStored + 1;
        const Bytes page(528, 0x00);
        // Requires an I/O error; a served command counts as a failure. When layout is set, the
        // message must also be ImageLayoutMessage, which marks a refusal of the whole layout
        // rather than of one block.
        const auto expectRefused = [&](std::uint8_t command, const void* out, std::uint32_t size,
                                       bool layout) {
            try {
                Exchange(command, out, size, nullptr, 0);
                ADD_FAILURE() << "command " << int(command) << " was served";
            } catch (const TERecXchange& e) {
                EXPECT_EQ(e.ErrorCode(), RecErrIo);
                if (layout) {
                    EXPECT_EQ(e.MessageUtf8(), ImageLayoutMessage);
                }
            }
        };
        // The own block, by every command that writes.
        for (std::uint32_t p : {ownPage, ownPage + 5}) {
            TFlashWriteRequest write{page.data(), p, 1, 528};
            expectRefused(CmdFlashWrite, &write, sizeof write, c.Overlaps);
        }
        const auto own = TBlockNumberRecord{c.FirstStored}.ToBytes();
        expectRefused(CmdEraseBlock, own.data(), 4, c.Overlaps);
        expectRefused(CmdEraseBlockPhy, own.data(), 4, c.Overlaps);
        // A block of the data area: refused only with a layout that overlaps.
        const auto data = TBlockNumberRecord{dataBlock}.ToBytes();
        TFlashWriteRequest write{page.data(), dataBlock * 32, 1, 528};
        if (c.Overlaps) {
            expectRefused(CmdEraseBlock, data.data(), 4, true);
            expectRefused(CmdFlashWrite, &write, sizeof write, true);
            // A set-default that also erases is refused as well, and the file must stay
            // byte-identical.
            const std::uint8_t eraseToo = RequestSet;
            expectRefused(CmdSetDefault, &eraseToo, 1, true);
            EXPECT_EQ(ReadFile(Path), before);
        } else {
            Exchange(CmdFlashWrite, &write, sizeof write, nullptr, 0);
            Exchange(CmdEraseBlock, data.data(), 4, nullptr, 0);
            EXPECT_EQ(ReadPages(dataBlock * 32, 528), Bytes(528, 0xFF));
        }
        const Bytes after = ReadFile(Path);
        const std::size_t ownStart = spec.DataStart;
        // The own block's 528 * 32 bytes from the data start are compared in both branches.
        EXPECT_TRUE(std::equal(before.begin() + ownStart, before.begin() + ownStart + 528 * 32,
                               after.begin() + ownStart));
        // Reading stays, and the image opens again.
        EXPECT_EQ(ReadPages(ownPage, 4), Bytes({0xEE, 0x7F, 0xCD, 0xFE}));
        EXPECT_TRUE(OpenImageFile());
    }
}

TEST_F(ImageFileTest, CommandsOutsideTheFileFailWithoutTouchingTheBuffer) {
    OpenSpec({});
    // 8 stored blocks of 32 pages give 256 pages, so page 256 is one past the end.
    const std::uint32_t pages = 8 * 32;
    Bytes buffer(528, 0xA5);
    TFlashReadRequest past{buffer.data(), pages, 1, 528, 0, 1};
    EXPECT_EQ(ErrorOf(CmdFlashRead, &past, sizeof past, nullptr, 0), RecErrIo);
    // Starts in the last page but straddles the end of the file.
    TFlashReadRequest straddling{buffer.data(), pages - 1, 1, 528, 10, 1};
    EXPECT_EQ(ErrorOf(CmdFlashRead, &straddling, sizeof straddling, nullptr, 0), RecErrIo);
    TFlashReadRequest noBuffer{nullptr, 0, 1, 528, 0, 1};
    EXPECT_EQ(ErrorOf(CmdFlashRead, &noBuffer, sizeof noBuffer, nullptr, 0), RecErrIo);
    // A request of 4 bytes is shorter than the read request structure.
    EXPECT_EQ(ErrorOf(CmdFlashRead, &past, 4, nullptr, 0), RecErrIo);
    // Two pages from the last page would run one page past the end.
    TFlashWriteRequest write{buffer.data(), pages - 1, 2, 2 * 528};
    EXPECT_EQ(ErrorOf(CmdFlashWrite, &write, sizeof write, nullptr, 0), RecErrIo);
    const auto block = TBlockNumberRecord{8}.ToBytes();
    EXPECT_EQ(ErrorOf(CmdEraseBlock, block.data(), 4, nullptr, 0), RecErrIo);
    // A block number given in 2 bytes instead of 4.
    EXPECT_EQ(ErrorOf(CmdEraseBlock, block.data(), 2, nullptr, 0), RecErrIo);
    const std::size_t size = std::filesystem::file_size(Path);
    EXPECT_EQ(std::filesystem::file_size(Path), size);

    // An image that disappears fails the next command instead of answering from nothing.
    std::filesystem::remove(Path);
    std::array<std::uint8_t, 2> volt{};
    // CmdPwVolt reads nothing from flash, yet it fails once the file is gone.
    EXPECT_EQ(ErrorOf(CmdPwVolt, nullptr, 0, volt.data(), 2), RecErrIo);
}

TEST_F(ImageFileTest, FixedAnswersAndSizeChecks) {
    OpenSpec({});
    std::array<std::uint8_t, 2> volt{};
    Exchange(CmdPwVolt, nullptr, 0, volt.data(), 2);
    // Fixed replies: 4200 for the voltage, 0x010A and 0x0101 for the firmware, 123456789 for the
    // serial, and a clock value above 1,700,000,000.
    EXPECT_EQ(TPwVoltRecord::FromBytes(volt.data()).Millivolts, 4200);
    std::array<std::uint8_t, 4> fw{};
    Exchange(CmdFwVer, nullptr, 0, fw.data(), 4);
    EXPECT_EQ(TFwVerRecord::FromBytes(fw.data()).Version, 0x010A);
    EXPECT_EQ(TFwVerRecord::FromBytes(fw.data()).Second, 0x0101);
    std::array<std::uint8_t, 9> prod{};
    const std::array<std::uint8_t, 9> prodRequest{};
    Exchange(CmdProdParam, prodRequest.data(), 9, prod.data(), 9);
    EXPECT_EQ(TProdParamRecord::FromBytes(prod.data()).SerialNumber, 123456789u);
    std::array<std::uint8_t, 5> rtc{};
    const std::array<std::uint8_t, 5> rtcRequest{};
    Exchange(CmdRtc, rtcRequest.data(), 5, rtc.data(), 5);
    EXPECT_GT(TRtcRecord::FromBytes(rtc.data()).Time, 1'700'000'000u);
    Exchange(CmdRtc, rtcRequest.data(), 5, nullptr, 5); // a null buffer only checks
    Exchange(CmdCloseLink, nullptr, 0, nullptr, 0);

    // A reply buffer of the wrong size gives RecErrInSize, e.g. 3 bytes for the 2-byte voltage; a
    // 129-byte request gives RecErrOutSize.
    EXPECT_EQ(ErrorOf(CmdPwVolt, nullptr, 0, volt.data(), 3), RecErrInSize);
    EXPECT_EQ(ErrorOf(CmdFlashParam, nullptr, 0, fw.data(), 4), RecErrInSize);
    Bytes big(129);
    EXPECT_EQ(ErrorOf(CmdRtc, big.data(), 129, nullptr, 0), RecErrOutSize);
    std::array<std::uint8_t, 37> profile{};
    std::array<std::uint8_t, 2> active{};
    // Profile and active-profile commands are not served from an image file and fail with the I/O
    // code.
    for (std::uint8_t cmd : {CmdProf, CmdActiveProf})
        EXPECT_EQ(ErrorOf(cmd, profile.data(), cmd == CmdProf ? 37 : 2, profile.data(),
                          cmd == CmdProf ? 37 : 2),
                  RecErrIo);
    // Unknown command numbers also fail with the I/O code.
    for (std::uint8_t cmd : {5, 11, 17, 200})
        EXPECT_EQ(ErrorOf(cmd, nullptr, 0, nullptr, 0), RecErrIo);
    (void)active;
}

TEST_F(ImageFileTest, PasswordCheckAndStore) {
    SetImageFile(Path, true);
    ASSERT_TRUE(OpenImageFile());
    // Builds a request byte plus a password padded with pad, sends all 21 bytes, and returns both
    // the request bytes and the reply.
    auto check = [](std::uint8_t request, const std::string& text, std::uint8_t pad) {
        TCheckPwRecord r;
        r.Request = request;
        r.Password.fill(pad);
        std::copy(text.begin(), text.end(), r.Password.begin());
        const auto bytes = r.ToBytes();
        std::array<std::uint8_t, 21> reply{};
        Exchange(CmdCheckPw, bytes.data(), 21, reply.data(), 21);
        return std::make_pair(bytes, reply);
    };
    // No password stored: the all-0xFF block is the right one.
    auto [noPw, noPwReply] = check(RequestGet, "", 0xFF);
    EXPECT_EQ(noPwReply, noPw);
    auto [wrong, wrongReply] = check(RequestGet, "secret", 0);
    EXPECT_EQ(wrongReply, (std::array<std::uint8_t, 21>{}));
    // An all-zero try must not be answered with itself.
    auto [zeros, zerosReply] = check(RequestGet, "", 0);
    // Only bytes after the request byte are compared, so the first reply byte may take any value.
    EXPECT_FALSE(std::equal(zerosReply.begin() + 1, zerosReply.end(), zeros.begin() + 1));

    // Stores the password. Afterwards it is echoed, and the all-0xFF block no longer is.
    check(RequestSet, "secret", 0);
    auto [right, rightReply] = check(RequestGet, "secret", 0);
    EXPECT_EQ(rightReply, right);
    auto [old, oldReply] = check(RequestGet, "", 0xFF);
    EXPECT_NE(oldReply, old);

    std::array<std::uint8_t, 21> buf{};
    // A 20-byte request or a 20-byte reply buffer fails with RecErrIo, not with a size error.
    EXPECT_EQ(ErrorOf(CmdCheckPw, buf.data(), 20, buf.data(), 21), RecErrIo);
    EXPECT_EQ(ErrorOf(CmdCheckPw, buf.data(), 21, buf.data(), 20), RecErrIo);
}

TEST_F(ImageFileTest, SetDefaultHonoursItsRequestAndKeepsGeometry) {
    TImageSpec spec;
    spec.FirstStored = 0;
    Bytes image = BuildImage(spec);
    // Byte 318 is offset 10 of the first profile, right after its name; the CRC is recomputed so
    // the image still opens.
    image[308 + 10] = 3;                                    // a changed profile value
    // Block 2 starts at 1024 + 2 * 16,896 = 34,816.
    const std::size_t data = spec.DataStart + 2 * 528 * 32; // block 2
    image[data] = 0x12;
    PutU16At(image, 728, LayoutHeaderCrc(image.data()));
    WriteFile(Path, image);
    SetImageFile(Path, false);
    ASSERT_TRUE(OpenImageFile());

    const std::uint8_t settingsOnly = RequestGet;
    // RequestGet resets only the settings: the profile value returns to 1, while block 2's data
    // byte and the geometry stay.
    Exchange(CmdSetDefault, &settingsOnly, 1, nullptr, 0);
    Bytes after = ReadFile(Path);
    ASSERT_EQ(after.size(), image.size());
    EXPECT_EQ(after[308 + 10], 1);
    EXPECT_EQ(std::string(after.begin() + 310, after.begin() + 318), "Profile1");
    EXPECT_EQ(after[data], 0x12);
    EXPECT_EQ(U16(after, 728), LayoutHeaderCrc(after.data()));
    EXPECT_EQ(U16(after, 300), 528); // geometry kept

    const std::uint8_t eraseToo = RequestSet;
    // RequestSet also erases recording data, yet the magic at the data start stays and the image
    // still opens.
    Exchange(CmdSetDefault, &eraseToo, 1, nullptr, 0);
    after = ReadFile(Path);
    ASSERT_EQ(after.size(), image.size());
    EXPECT_EQ(after[data], 0xFF);
    EXPECT_EQ(after[spec.DataStart], 0xEE); // bookkeeping block stays
    ASSERT_TRUE(OpenImageFile());
    EXPECT_EQ(FlashParam().PageSize, 528);
}

TEST_F(ImageFileTest, HeaderWriteKeepsItsCrcValid) {
    SetImageFile(Path, true);
    ASSERT_TRUE(OpenImageFile());
    // 356 settings bytes cover offsets 308..663, so the first and last are checked.
    // WriteImageHeader must refresh the CRC for ReadImageHeader to accept the header again.
    std::array<std::uint8_t, 356> settings{};
    settings.fill(7);
    SetImageHeaderSettings(settings.data());
    ASSERT_TRUE(WriteImageHeader());
    const Bytes file = ReadFile(Path);
    EXPECT_EQ(file[308], 7);
    EXPECT_EQ(file[663], 7);
    EXPECT_EQ(U16(file, 728), LayoutHeaderCrc(file.data()));
    EXPECT_TRUE(ReadImageHeader());
}

// Images of the recorder's size, as sparse files: 64-page blocks of 2112 bytes, up to the
// 65,536 blocks that 16-bit block numbers reach. Both kinds open them as they are; the block
// table, which cannot fit one block beyond 15,872 blocks, is left alone.
TEST_F(ImageFileTest, LargeImagesOpenInBothKindsAndStayWhole) {
    // 135,168 bytes per block.
    constexpr std::uint64_t BlockBytes = 2112 * 64;
    for (const std::uint32_t blocks : {15'872u, 16'384u, 32'768u, 65'536u}) {
        SCOPED_TRACE(blocks);
        // One stored block in the spec keeps the written head small; the file is then extended
        // sparsely to the wanted block count.
        TImageSpec spec{2112, 64, 1, 0, 2112, 1};
        Bytes head = BuildImage(spec);
        // A marker where a rebuilt table's CRC would land, showing afterwards whether the table
        // was rebuilt.
        head[2112 + 2 * 2112] = 0x5A; // where a table's CRC would go for small images
        // blocks is promoted to 64 bits here, e.g. 65,536 blocks give 2112 + 8,858,370,048 =
        // 8,858,372,160 bytes without overflow.
        const std::uint64_t size = 2112 + blocks * BlockBytes;
        for (const bool create : {false, true}) {
            SCOPED_TRACE(create ? "demo kind" : "image kind");
            std::filesystem::remove(Path);
            WriteFile(Path, head);
            std::filesystem::resize_file(Path, size);
            SetImageFile(Path, create);
            ASSERT_EQ(std::filesystem::file_size(Path), size);
            ASSERT_TRUE(OpenImageFile());
            const TFlashParamRecord g = FlashParam();
            EXPECT_EQ(std::uint32_t{g.FlashCount} * g.BlocksPerFlash, blocks);
            EXPECT_EQ(g.PagesPerBlock, 64);
            EXPECT_EQ(g.PageSize, 2112);

            // The last block is served at its place in the file.
            const std::uint32_t lastPage = (blocks - 1) * 64 + 63;
            const Bytes page(2112, 0x3C);
            TFlashWriteRequest write{page.data(), lastPage, 1, 2112};
            Exchange(CmdFlashWrite, &write, sizeof write, nullptr, 0);
            EXPECT_EQ(ReadPages(lastPage, 2112), page);
            std::ifstream in(Path, std::ios::binary);
            // The file's last 2112 bytes must be that page, read straight from the file.
            in.seekg(static_cast<std::streamoff>(size - 2112));
            Bytes tail(2112);
            in.read(reinterpret_cast<char*>(tail.data()), 2112);
            EXPECT_EQ(tail, page);
            const TBlockNumberRecord last{blocks - 1};
            Exchange(CmdEraseBlock, last.ToBytes().data(), TBlockNumberRecord::Size, nullptr, 0);
            EXPECT_EQ(ReadPages(lastPage, 2112), Bytes(2112, 0xFF));

            // The table is rebuilt only where it fits.
            const Bytes file = ReadFile(Path, 2112 * 4);
            EXPECT_EQ(Bytes(file.begin(), file.begin() + 2112),
                      Bytes(head.begin(), head.begin() + 2112));
            // Only the creating kind rebuilds, and only up to 15,872 blocks; otherwise the marker
            // must survive.
            const bool rebuilt = create && blocks <= 15'872;
            EXPECT_EQ(file[2112 + 2 * 2112] == 0x5A, !rebuilt);
        }
    }
}

// Bytes this process has read from files so far, as the kernel counts them.
std::uint64_t BytesReadByProcess() {
    // Parses key and value pairs until rchar, the count of bytes read through read system calls. A
    // missing entry fails the test and returns 0.
    std::ifstream io("/proc/self/io");
    std::string key;
    std::uint64_t value = 0;
    while (io >> key >> value)
        if (key == "rchar:")
            return value;
    ADD_FAILURE() << "no read count in /proc/self/io";
    return 0;
}

// A valid header may claim 65,535 pages of 65,535 bytes, 4 GiB a block: whatever it claims,
// the probe reads a bounded amount of the file (it runs at every connection poll), and a
// geometry whose block the file cannot hold is refused before anything is searched.
TEST_F(ImageFileTest, AHugeGeometryIsRefusedAfterABoundedRead) {
    constexpr std::uint64_t GiB = 1ull << 30;
    struct TCase {
        const char* Name;
        unsigned PageSize, PagesPerBlock;
        std::uint64_t FileSize;
        std::uint64_t MagicAt; // 0: none
    } cases[] = {
        {"4 GiB blocks in a sparse 9 GiB file", 65535, 65535, 9 * GiB, 0},
        {"4 GiB blocks in a 1 GiB file", 65535, 65535, GiB, 0},
        {"4 GiB blocks with the magic past the search", 65535, 65535, 9 * GiB,
         ImageDataStartSearchBytes + 2112},
        {"small blocks with the magic past the search", 2112, 64, 64 * GiB / 1024,
         ImageDataStartSearchBytes + 2112},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        for (const bool create : {false, true}) {
            SCOPED_TRACE(create ? "demo kind" : "image kind");
            std::filesystem::remove(Path);
            // StoredBlocks 0 keeps the built image at 4 bytes past the data start before it is cut
            // to 2112.
            TImageSpec spec{c.PageSize, c.PagesPerBlock, 0, 0, 2112, 1};
            Bytes head = BuildImage(spec);
            head.resize(2112);
            std::fill(head.begin() + 730, head.end(), 0); // no magic at the usual place
            WriteFile(Path, head);
            // The rest of the file is a sparse extension that reads as zeros.
            std::filesystem::resize_file(Path, c.FileSize);
            // When set, the magic is written just beyond the searched bytes, where a bounded
            // search cannot reach it.
            if (c.MagicAt != 0) {
                std::fstream file(Path, std::ios::binary | std::ios::in | std::ios::out);
                file.seekp(static_cast<std::streamoff>(c.MagicAt));
                file.write("\xEE\x7F\xCD\xFE", 4);
            }
            // Each probe reads the header, the search's bytes and a block table at most.
            const std::uint64_t bound = ImageDataStartSearchBytes + (256u << 10);
            std::uint64_t before = BytesReadByProcess();
            SetImageFile(Path, create);
            EXPECT_LE(BytesReadByProcess() - before, bound);
            if (create) {
                // The demo kind puts a blank image in place of one without a data area.
                EXPECT_TRUE(OpenImageFile());
                continue;
            }
            // Three polls in a row each stay within the bound and each report a refused layout, so
            // repeated probes do not read more.
            for (int poll = 0; poll < 3; ++poll) {
                before = BytesReadByProcess();
                EXPECT_FALSE(OpenImageFile());
                EXPECT_LE(BytesReadByProcess() - before, bound);
                EXPECT_TRUE(ImageLayoutRefused());
            }
            // The probing kind leaves the file's size as it was.
            EXPECT_EQ(std::filesystem::file_size(Path), c.FileSize);
        }
    }
    // A damaged header or a missing file is no refused layout.
    WriteFile(Path, Bytes(730, 0xFF));
    SetImageFile(Path, false);
    EXPECT_FALSE(OpenImageFile());
    EXPECT_FALSE(ImageLayoutRefused());
    std::filesystem::remove(Path);
    EXPECT_FALSE(OpenImageFile());
    EXPECT_FALSE(ImageLayoutRefused());
}

// The data start is found anywhere in the bytes the search covers.
TEST_F(ImageFileTest, TheDataStartIsFoundUpToTheSearchBound) {
    // Starts right after a 2112-byte header, at half the search size, and 16,388 bytes before the
    // search's end.
    for (const std::uint64_t at : {std::uint64_t{2112}, ImageDataStartSearchBytes / 2,
                                   ImageDataStartSearchBytes - 16384 - 4}) {
        SCOPED_TRACE(at);
        TImageSpec spec{2112, 64, 8, 0, static_cast<std::size_t>(at), 1};
        WriteFile(Path, BuildImage(spec));
        SetImageFile(Path, false);
        ASSERT_TRUE(OpenImageFile());
        EXPECT_EQ(GetImageGeometry().DataStart, at);
        EXPECT_FALSE(ImageLayoutRefused());
    }
}

// One block more than 16 bits can number: refused, and the demo kind leaves it as it is.
TEST_F(ImageFileTest, ImagesBeyondTheBlockLimitAreRefusedNotReplaced) {
    // 65,537 blocks of 135,168 bytes after a 2112-byte header.
    const std::uint64_t size = 2112 + 65'537ull * 2112 * 64;
    const Bytes head = BuildImage({2112, 64, 1, 0, 2112, 1});
    for (const bool create : {false, true}) {
        WriteFile(Path, head);
        std::filesystem::resize_file(Path, size);
        SetImageFile(Path, create);
        EXPECT_FALSE(OpenImageFile());
        // Neither kind resizes the file, rewrites its head or leaves a .tmp file beside it.
        EXPECT_EQ(std::filesystem::file_size(Path), size);
        EXPECT_EQ(ReadFile(Path, head.size()), head);
        EXPECT_FALSE(std::filesystem::exists(Path + ".tmp"));
    }
}

} // namespace
