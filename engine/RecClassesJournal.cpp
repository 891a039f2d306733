/*
 * Keeps on-disk copies of a block so that a cut-off rewrite can be put back later.
 * WriteBlockJournal lays out a fixed header, the recorder key, the block's bytes, an optional list
 * of the recording's other blocks and a trailing CRC-32, then writes them to a temporary file that
 * is synced and renamed into place. ReadBlockJournal trusts a file only after its size bounds,
 * magic, CRC, version and lengths all agree. The listing functions find copies by file-name prefix
 * and sort them by block number. The data folder setting is shared state guarded by a mutex.
 */
#include "engine/RecClassesJournal.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>

#include "audio/Crc.h"
#include "platform/ByteOrder.h"
#include "platform/PosixFile.h"

namespace {

namespace fs = std::filesystem;

// Layout of a copy, little-endian:
//   0  4  "QVBJ"            28 20 old header
//   4  4  block             48 20 new header
//   8  4  physical block    68  4 key length k
//  12  4  first page        72  k key
//  16  4  pages             ..  n the block (pages x page size)
//  20  4  page size         ..  version 1 only: u32 count m, then m x (u32 block, 20 header)
//  24  4  version: 0, or 1   ..  4 CRC-32 of everything before
//         with the list of the recording's other blocks
constexpr std::uint8_t Magic[4] = {'Q', 'V', 'B', 'J'};
// The key starts here: the key length field sits at 68 and takes 4 bytes.
constexpr std::size_t FixedSize = 72;
constexpr std::uint32_t VersionWithOtherBlocks = 1;
constexpr std::size_t OtherBlockSize = 4 + TBlockHeader::Size;
// Together with MaxKeySize and MaxBlockBytes, this bounds the largest file ReadBlockJournal will
// allocate and read.
constexpr std::uint64_t MaxOtherBlocks = 1u << 16;
constexpr std::size_t MaxKeySize = 4096;
constexpr std::uint64_t MaxBlockBytes = 16u << 20;
constexpr const char* Suffix = ".blk";
constexpr const char* TempSuffix = ".blk.tmp";

// Every read and write of FolderSetting happens under this lock.
std::mutex FolderLock;
std::string& FolderSetting() {
    static std::string folder;
    return folder;
}

// XDG_DATA_HOME is used only when it is an absolute path. Otherwise HOME is tried, and the
// temporary directory is the last fallback.
std::string DefaultDataFolder() {
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg != nullptr && *xdg == '/')
        return (fs::path(xdg) / "Quorvex").string();
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != 0)
        return (fs::path(home) / ".local" / "share" / "Quorvex").string();
    return (fs::temp_directory_path() / "Quorvex").string();
}

fs::path JournalFolder() {
    return fs::path(RecorderDataFolder()) / "status-journal";
}

// The serial number as it begins a copy's name.
std::string SerialPrefix(const std::string& serial) {
    // Keeps at most 32 alphanumeric characters and drops the rest. For example, "AB-12 x" becomes
    // "AB12x-", and an empty serial gives "-".
    std::string prefix;
    for (const char c : serial)
        if (std::isalnum(static_cast<unsigned char>(c)) && prefix.size() < 32)
            prefix.push_back(c);
    return prefix + "-";
}

// The serial number keeps the names readable; the hash tells image files apart.
std::string FilePrefix(const std::string& recorderKey) {
    // This is 64-bit FNV-1a over the whole key. Two images with the same serial therefore get
    // different name prefixes such as "AB12-<16 hex digits>-".
    std::uint64_t hash = 0xCBF29CE484222325ull;
    for (const unsigned char c : recorderKey)
        hash = (hash ^ c) * 0x100000001B3ull;
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
    return SerialPrefix(JournalKeySerial(recorderKey)) + hex + "-";
}

bool IsDigits(const std::string& text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// An empty string counts as hex here. Only lowercase letters are accepted, which matches the
// "%016llx" output of FilePrefix.
bool IsHex(const std::string& text) {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

bool EndsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

std::uint32_t Crc(const std::vector<std::uint8_t>& bytes, std::size_t count) {
    TCrc32 crc;
    crc.Update(bytes.data(), count);
    return crc.GetValue();
}

} // namespace

void SetRecorderDataFolder(const std::string& folder) {
    std::lock_guard lock(FolderLock);
    FolderSetting() = folder;
}

// An empty setting means the default folder, which is worked out again from the environment on
// every call.
std::string RecorderDataFolder() {
    std::lock_guard lock(FolderLock);
    return FolderSetting().empty() ? DefaultDataFolder() : FolderSetting();
}

// The resulting name has the form <data folder>/status-journal/<key prefix><block>.blk, so there
// is one copy per key and block.
std::string BlockJournalPath(const std::string& recorderKey, std::uint32_t block) {
    return (JournalFolder() / (FilePrefix(recorderKey) + std::to_string(block) + Suffix)).string();
}

// Returns the part before the first '|', or the whole key when there is none.
std::string JournalKeySerial(const std::string& recorderKey) {
    return recorderKey.substr(0, recorderKey.find('|'));
}

// Returns the image path after the first '|'. A key without '|' yields an empty string.
std::string JournalKeyImage(const std::string& recorderKey) {
    const std::size_t bar = recorderKey.find('|');
    return bar == std::string::npos ? std::string() : recorderKey.substr(bar + 1);
}

// The whole file is built in memory first, because the CRC has to cover every byte before it.
bool WriteBlockJournal(const TBlockJournal& j, std::string& whyNot) {
    std::vector<std::uint8_t> out(FixedSize, 0);
    std::copy(std::begin(Magic), std::end(Magic), out.begin());
    PutU32(&out[4], j.Block);
    PutU32(&out[8], j.PhysicalBlock);
    PutU32(&out[12], j.FirstPage);
    PutU32(&out[16], j.Pages);
    PutU32(&out[20], j.PageSize);
    PutU32(&out[24], j.OtherBlocksKnown ? VersionWithOtherBlocks : 0);
    j.OldHeader.WriteTo(&out[28]);
    j.NewHeader.WriteTo(&out[48]);
    PutU32(&out[68], static_cast<std::uint32_t>(j.RecorderKey.size()));
    out.insert(out.end(), j.RecorderKey.begin(), j.RecorderKey.end());
    out.insert(out.end(), j.Bytes.begin(), j.Bytes.end());
    if (j.OtherBlocksKnown) {
        std::uint8_t item[OtherBlockSize];
        PutU32(item, static_cast<std::uint32_t>(j.OtherBlocks.size()));
        out.insert(out.end(), item, item + 4);
        for (const TJournalBlock& other : j.OtherBlocks) {
            PutU32(item, other.Block);
            other.Header.WriteTo(item + 4);
            out.insert(out.end(), item, item + OtherBlockSize);
        }
    }
    // If a file was cut short or written only in part, it fails this CRC on reading and is treated
    // as no copy at all.
    std::uint8_t crc[4];
    PutU32(crc, Crc(out, out.size()));
    out.insert(out.end(), crc, crc + 4);

    std::error_code error;
    // The error is not checked here. It only explains a failed open of the temporary file below.
    fs::create_directories(JournalFolder(), error);
    const std::string path = BlockJournalPath(j.RecorderKey, j.Block);
    // The temporary name is the final path with ".blk" replaced by ".blk.tmp".
    const std::string temp = path.substr(0, path.size() - std::string(Suffix).size()) + TempSuffix;
    TPosixFile file;
    if (!file.Open(temp, TPosixFile::TMode::CreateTruncate)) {
        whyNot = error ? error.message() : std::string(std::strerror(errno));
        return false;
    }
    // Syncing before the rename means the final name never points at unwritten data. Syncing the
    // folder afterwards makes the rename itself durable. On any failure only the temporary is
    // removed.
    const bool written = file.WriteExact(0, out.data(), out.size()) && file.Sync();
    const int writeErrno = file.GetLastErrno();
    file.Close();
    if (!written || !RenameFile(temp, path) || !SyncFolderOf(path)) {
        whyNot = std::strerror(writeErrno != 0 ? writeErrno : errno);
        RemoveFile(temp);
        return false;
    }
    return true;
}

std::optional<TBlockJournal> ReadBlockJournal(const std::string& path) {
    TPosixFile file;
    if (!file.Open(path, TPosixFile::TMode::ReadOnly))
        return std::nullopt;
    const std::int64_t size = file.Size();
    // A file must hold at least the fixed part plus the CRC (76 bytes). A file larger than the sum
    // of all limits is rejected before any allocation.
    if (size < static_cast<std::int64_t>(FixedSize + 4) ||
        static_cast<std::uint64_t>(size) >
            FixedSize + MaxKeySize + MaxBlockBytes + 4 + MaxOtherBlocks * OtherBlockSize + 4)
        return std::nullopt;
    std::vector<std::uint8_t> in(static_cast<std::size_t>(size));
    if (!file.ReadExact(0, in.data(), in.size()) ||
        !std::equal(std::begin(Magic), std::end(Magic), in.begin()))
        return std::nullopt;
    // The CRC is checked before any field is trusted.
    if (GetU32(&in[in.size() - 4]) != Crc(in, in.size() - 4))
        return std::nullopt;
    TBlockJournal j;
    j.Block = GetU32(&in[4]);
    j.PhysicalBlock = GetU32(&in[8]);
    j.FirstPage = GetU32(&in[12]);
    j.Pages = GetU32(&in[16]);
    j.PageSize = GetU32(&in[20]);
    j.OldHeader = TBlockHeader::FromBytes(&in[28]);
    j.NewHeader = TBlockHeader::FromBytes(&in[48]);
    const std::uint32_t version = GetU32(&in[24]);
    const std::uint64_t keySize = GetU32(&in[68]);
    // The product is computed in 64 bits so that Pages times PageSize cannot overflow. Requiring
    // listAt + 4 to be within the size makes the key, the block and the CRC all lie inside the
    // file.
    const std::uint64_t blockBytes = std::uint64_t{j.Pages} * j.PageSize;
    const std::uint64_t listAt = FixedSize + keySize + blockBytes;
    if (version > VersionWithOtherBlocks || keySize > MaxKeySize || blockBytes < HeaderAreaSize ||
        blockBytes > MaxBlockBytes || listAt + 4 > in.size())
        return std::nullopt;
    j.OtherBlocksKnown = version == VersionWithOtherBlocks;
    std::uint64_t end = listAt;
    if (j.OtherBlocksKnown) {
        // Version 1 needs room for the count field as well as the CRC.
        if (listAt + 4 + 4 > in.size())
            return std::nullopt;
        const std::uint64_t count = GetU32(&in[listAt]);
        if (count > MaxOtherBlocks)
            return std::nullopt;
        // With count capped at 65536, this cannot overflow. For example, count 2 gives end =
        // listAt + 4 + 48, and the file must then be exactly end + 4 bytes long.
        end = listAt + 4 + count * OtherBlockSize;
        if (end + 4 != in.size())
            return std::nullopt;
        for (std::uint64_t i = 0; i < count; ++i) {
            const std::uint8_t* item = &in[listAt + 4 + i * OtherBlockSize];
            j.OtherBlocks.push_back({GetU32(item), TBlockHeader::FromBytes(item + 4)});
        }
    } else if (end + 4 != in.size()) {
        return std::nullopt;
    }
    j.RecorderKey.assign(in.begin() + FixedSize, in.begin() + FixedSize + keySize);
    const auto data = in.begin() + static_cast<std::ptrdiff_t>(FixedSize + keySize);
    j.Bytes.assign(data, data + static_cast<std::ptrdiff_t>(blockBytes));
    return j;
}

bool RemoveBlockJournal(const std::string& path) {
    return RemoveFile(path) && SyncFolderOf(path);
}

namespace {

// The copies whose names begin with the prefix, then (unless the prefix holds it) a key's 16
// hex digits and "-", then the block number; by block. Temporaries are removed only under a
// whole key's prefix: those are the recorder's own, which no other run is writing.
std::vector<std::string> JournalsWithPrefix(const std::string& prefix, bool withHash) {
    // Keys listed by serial only carry this part between the serial prefix and the block number.
    constexpr std::size_t HashPart = 17; // 16 hex digits and "-"
    std::vector<std::pair<std::uint64_t, std::string>> found;
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator(JournalFolder(), error)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind(prefix, 0) != 0)
            continue;
        std::string rest = name.substr(prefix.size());
        if (!withHash) {
            if (rest.size() < HashPart || rest[HashPart - 1] != '-' ||
                !IsHex(rest.substr(0, HashPart - 1)))
                continue;
            rest = rest.substr(HashPart);
        }
        // A temporary is removed only under a whole key's prefix, and only when the text before
        // ".blk.tmp" (8 characters) is all digits.
        if (EndsWith(rest, TempSuffix)) {
            if (withHash && IsDigits(rest.substr(0, rest.size() - 8)))
                RemoveFile(entry.path().string());
            continue;
        }
        if (!EndsWith(rest, Suffix))
            continue;
        // The 4 characters removed here are ".blk".
        const std::string number = rest.substr(0, rest.size() - 4);
        if (!IsDigits(number))
            continue;
        // Only the first 10 digits are parsed, so an overlong number cannot make stoull throw. The
        // pairs sort by block number first, then by path.
        found.emplace_back(std::stoull(number.substr(0, 10)), entry.path().string());
    }
    std::sort(found.begin(), found.end());
    std::vector<std::string> paths;
    for (auto& [block, path] : found)
        paths.push_back(std::move(path));
    return paths;
}

} // namespace

std::vector<std::string> BlockJournalsOf(const std::string& recorderKey) {
    return JournalsWithPrefix(FilePrefix(recorderKey), true);
}

// The list is discarded. The call is made for its side effect of removing this key's leftover
// temporaries.
void RemoveCutOffJournalWrites(const std::string& recorderKey) {
    JournalsWithPrefix(FilePrefix(recorderKey), true);
}

// The serial prefix matches copies made under any key with this serial, whether from the device or
// from any image.
std::vector<std::string> BlockJournalsOfSerial(const std::string& serial) {
    return JournalsWithPrefix(SerialPrefix(serial), false);
}
