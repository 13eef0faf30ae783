/*
 * Parses a 64-bit little-endian ELF file into a checked table of sections and segment types, then
 * answers questions about its contents on demand. Load() and FromBytes() each wrap their source in
 * a File and hand it to Read(), which validates the headers and gives back either a complete
 * ElfImage or an error text. The image shares ownership of that File, so later queries go from
 * Section() through SectionBytes() and FileBytes() to File::Read(), which can still fail if the
 * file has changed. Dynamic symbols, sonames and paths take their text from StringsAt(), while
 * build ids come from the notes that NotesOf() splits up.
 */
#include "tools/elf/elf_image.h"

#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "tools/common/file_facts.h"

namespace cam_elf {

// The byte source behind an image: an open descriptor, or a buffer when fd_ is negative. Its size
// is fixed at construction and all range checks use that value. Reads go through pread, which
// leaves the file position alone, so several ElfImage copies can share one File.
class ElfImage::File {
public:
    // Takes ownership of `fd`: the destructor closes it, so the caller must not. This is why the
    // failure returns in ElfImage::Read() need no cleanup.
    File(int fd, uint64_t size) : fd_(fd), size_(size) {}
    // size_ is taken from bytes_, not from the moved-from parameter. That works because bytes_ is
    // declared before size_ and members are initialised in declaration order, so keep the two in
    // that order.
    explicit File(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)), size_(bytes_.size()) {}
    ~File()
    {
        if (fd_ >= 0) {
            close(fd_);
        }
    }
    // A copy would hold the same descriptor, and the second destructor would close a number that
    // may by then belong to another file.
    File(const File &) = delete;
    File &operator=(const File &) = delete;

    uint64_t Size() const { return size_; }

    // False unless all `size` bytes from `offset` lie inside the file and were read.
    bool Read(uint64_t offset, void *out, uint64_t size) const
    {
        // Subtracting after the first test avoids `offset + size`, which can wrap: offset
        // 0xFFFFFFFFFFFFFFF0 plus size 0x20 gives 0x10 and would look valid. An empty range
        // exactly at the end of the file is accepted.
        if (offset > size_ || size > size_ - offset) {
            return false;
        }
        if (size == 0) {
            return true;
        }
        if (fd_ < 0) {
            std::memcpy(out, bytes_.data() + offset, size);
            return true;
        }
        auto *into = static_cast<uint8_t *>(out);
        // pread may return fewer bytes than asked for. If 100 are wanted and 60 arrive, the next
        // turn asks for 40 at offset + 60. A signal that interrupts the call before any data
        // arrives just repeats it.
        while (size > 0) {
            const ssize_t got = pread(fd_, into, size, static_cast<off_t>(offset));
            if (got < 0 && errno == EINTR) {
                continue;
            }
            if (got <= 0) {
                return false;  // the file shrank since its size was taken, or cannot be read
            }
            into += got;
            offset += static_cast<uint64_t>(got);
            size -= static_cast<uint64_t>(got);
        }
        return true;
    }

private:
    int fd_ = -1;
    std::vector<uint8_t> bytes_;
    uint64_t size_ = 0;
};

namespace {

// The machines a plug-in file could plausibly be built for, as ELF numbers them.
struct MachineEntry {
    uint16_t machine;
    const char *name;
};
constexpr MachineEntry kMachineNames[] = {
    {EM_X86_64, "x86-64"},  {EM_AARCH64, "AArch64"},  {EM_386, "i386"},
    {EM_ARM, "ARM"},        {EM_RISCV, "RISC-V"},     {EM_LOONGARCH, "LoongArch"},
    {EM_MIPS, "MIPS"},      {EM_PPC, "PowerPC"},      {EM_PPC64, "PowerPC64"},
    {EM_S390, "IBM S/390"}, {EM_SPARCV9, "SPARC V9"}, {EM_NONE, "no machine (EM_NONE)"},
};

using cam_files::FileKind;

std::string Hex(uint64_t value)
{
    // The longest result is "0x", 16 digits and the NUL, 19 characters, so it fits.
    char text[24];
    std::snprintf(text, sizeof(text), "0x%llX", static_cast<unsigned long long>(value));
    return text;
}

std::string Bytes(uint64_t count) { return std::to_string(count) + " bytes"; }

// Whether `count` entries of `entrySize` bytes from `offset` lie inside a file of `fileSize`
// bytes; counted without overflow.
bool TableFits(uint64_t offset, uint64_t count, uint64_t entrySize, uint64_t fileSize)
{
    // Dividing the room left avoids multiplying count by entrySize, which could wrap. With a file
    // of 1000 bytes, offset 900 and entries of 64, 100 / 64 gives 1, so one entry fits and two do
    // not. entrySize must not be zero; the callers pass a sizeof.
    return offset <= fileSize && count <= (fileSize - offset) / entrySize;
}

bool RangeFits(uint64_t offset, uint64_t size, uint64_t fileSize)
{
    return offset <= fileSize && size <= fileSize - offset;
}

// A name from the file, fit for a one-line message: control and non-ASCII bytes as \xNN, and
// no more than the first 64 bytes.
std::string Shown(const std::string &name)
{
    constexpr size_t kShownBytes = 64;
    std::string shown;
    for (size_t i = 0; i < name.size() && i < kShownBytes; ++i) {
        // As a plain char, a byte of 0x80 or more can be negative, and %02X would then print it
        // sign-extended instead of as two digits.
        const auto byte = static_cast<unsigned char>(name[i]);
        // Quotes and backslashes are escaped too, because SectionLabel() puts the name between
        // quotes and a raw backslash could be mistaken for an escape. A newline comes out as the
        // four characters \x0A, so the message stays on one line.
        if (byte < 0x20 || byte >= 0x7F || byte == '"' || byte == '\\') {
            char escape[8];
            std::snprintf(escape, sizeof(escape), "\\x%02X", byte);
            shown += escape;
        } else {
            shown.push_back(name[i]);
        }
    }
    return name.size() > kShownBytes ? shown + "..." : shown;
}

std::string SectionLabel(size_t index, const std::string &name)
{
    // The index is given even when there is a name, since names may be missing or shared by
    // several sections.
    return "section " + std::to_string(index) + (name.empty() ? "" : " \"" + Shown(name) + "\"");
}

std::string OutsideTheFile(const std::string &what, uint64_t offset, uint64_t size,
                           uint64_t fileSize)
{
    return what + " (offset " + Hex(offset) + ", " + Bytes(size) + ") lies outside the file of " +
           Bytes(fileSize);
}

// One ELF note: header words, the owner name, then the descriptor, each padded.
struct Note {
    uint32_t type;
    std::vector<uint8_t> owner;  // with its NUL, as stored
    std::vector<uint8_t> descriptor;
};

// The notes of a note section, up to the first that does not fit in it.
std::vector<Note> NotesOf(const std::vector<uint8_t> &bytes, uint64_t alignment)
{
    // Notes are 4-byte aligned, but for sections aligned to 8 (.note.gnu.property of ELF64).
    const uint64_t align = alignment == 8 ? 8 : 4;
    // Rounds up to the next multiple of align: with 4, 17 becomes (17 + 3) / 4 * 4 = 20, and 20
    // stays 20.
    const auto padded = [align](uint64_t n) { return (n + align - 1) / align * align; };
    std::vector<Note> notes;
    uint64_t at = 0;
    // `at` never passes bytes.size(), because the loop ends before storing a larger value, so this
    // unsigned subtraction cannot wrap. Fewer bytes than one note header end the walk.
    while (bytes.size() - at >= sizeof(Elf64_Nhdr)) {
        Elf64_Nhdr header;
        std::memcpy(&header, bytes.data() + at, sizeof(header));
        const uint64_t name = at + sizeof(header);
        // The descriptor starts at the first aligned offset after the name (16 for "GNU" in
        // either alignment), as the next note does after the descriptor.
        const uint64_t desc = padded(name + header.n_namesz);
        // The lengths are 32-bit values from the file, added in 64 bits so the sums cannot wrap.
        // Since desc is at or after the end of the name, a desc inside the section proves the name
        // is inside as well.
        if (desc > bytes.size() || header.n_descsz > bytes.size() - desc) {
            break;  // truncated
        }
        const auto begin = bytes.begin();
        notes.push_back({header.n_type,
                         {begin + static_cast<std::ptrdiff_t>(name),
                          begin + static_cast<std::ptrdiff_t>(name + header.n_namesz)},
                         {begin + static_cast<std::ptrdiff_t>(desc),
                          begin + static_cast<std::ptrdiff_t>(desc + header.n_descsz)}});
        // Padding the length alone is enough because desc is already aligned. With desc 16 and a
        // 20-byte descriptor, the next note is at 36 for 4-byte alignment and at 40 for 8-byte
        // alignment.
        const uint64_t next = desc + padded(header.n_descsz);
        if (next > bytes.size()) {
            break;  // the last note, its padding cut off
        }
        at = next;
    }
    return notes;
}

// A 32-bit or big-endian file: what it is, and its machine when the header goes that far
// (`machineBytes`: e_machine as stored, which follows the ident and e_type in either class).
std::string OtherElfKind(const uint8_t (&ident)[EI_NIDENT], const uint8_t *machineBytes)
{
    const uint8_t elfClass = ident[EI_CLASS];
    const uint8_t data = ident[EI_DATA];
    std::string kind = elfClass == ELFCLASS32   ? "a 32-bit"
                       : elfClass == ELFCLASS64 ? "a 64-bit"
                                                : "an ELF class " + std::to_string(elfClass);
    kind += data == ELFDATA2LSB   ? " little-endian"
            : data == ELFDATA2MSB ? " big-endian"
                                  : " data encoding " + std::to_string(data);
    kind += " ELF file";
    if (machineBytes != nullptr && (data == ELFDATA2LSB || data == ELFDATA2MSB)) {
        // Index of the low-order byte of e_machine. Big-endian bytes 00 16 give low = 1, so 0x16 |
        // 0x00 << 8 = 22, EM_S390; little-endian bytes 28 00 give low = 0 and 0x28 = 40, EM_ARM.
        // With an unknown data encoding the order is unknown too, so no machine is named.
        const int low = data == ELFDATA2LSB ? 0 : 1;
        kind += " for " +
                MachineName(static_cast<uint16_t>(machineBytes[low] | machineBytes[1 - low] << 8));
    }
    return kind + "; only 64-bit little-endian ones are read";
}

}  // namespace

std::string MachineName(uint16_t machine)
{
    // A linear search of a short table. A number that is not in it still yields usable text, such
    // as "machine 0x1234", so callers need no failure case.
    for (const MachineEntry &entry : kMachineNames) {
        if (entry.machine == machine) {
            return entry.name;
        }
    }
    char text[24];
    std::snprintf(text, sizeof(text), "machine 0x%04X", machine);
    return text;
}

std::optional<ElfImage> ElfImage::Load(const std::string &path)
{
    std::string ignored;
    return Load(path, ignored);
}

// Checks the file type twice, by path before opening and by descriptor afterwards, since the path
// may name something else by the time it is opened. Only then does a File take over the
// descriptor; until that point each failure return has to close it by hand.
std::optional<ElfImage> ElfImage::Load(const std::string &path, std::string &error)
{
    // The type first: opening a named pipe would wait for a writer, a device could do anything.
    struct stat status {};
    if (stat(path.c_str(), &status) != 0) {
        error = std::strerror(errno);
        return std::nullopt;
    }
    if (!S_ISREG(status.st_mode)) {
        error = std::string(FileKind(status.st_mode)) + ", not a regular file";
        return std::nullopt;
    }
    // Without blocking, in case the file was replaced by a pipe since; then the open file is
    // checked once more.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        error = std::strerror(errno);
        return std::nullopt;
    }
    // Overwrites the earlier result, so both the type check and the size passed to File describe
    // the file that was opened and not whatever the path named before.
    if (fstat(fd, &status) != 0) {
        // The text is built before close(), which may change errno.
        error = std::strerror(errno);
        close(fd);
        return std::nullopt;
    }
    if (!S_ISREG(status.st_mode)) {
        error = std::string(FileKind(status.st_mode)) + ", not a regular file";
        close(fd);
        return std::nullopt;
    }
    return Read(std::make_shared<const File>(fd, static_cast<uint64_t>(status.st_size)), error);
}

std::optional<ElfImage> ElfImage::FromBytes(std::vector<uint8_t> bytes, std::string &error)
{
    return Read(std::make_shared<const File>(std::move(bytes)), error);
}

// Validates in dependency order: ident, header, section table, section names, section ranges,
// program headers. Each step relies on values the earlier ones have checked, so they cannot be
// freely reordered. Any failure sets `error` and drops the partly filled image; on success `error`
// is left untouched.
std::optional<ElfImage> ElfImage::Read(std::shared_ptr<const File> file, std::string &error)
{
    const uint64_t fileSize = file->Size();
    uint8_t ident[EI_NIDENT];
    if (fileSize == 0) {
        error = "an empty file, not an ELF file";
        return std::nullopt;
    }
    // Only the four magic bytes are read first, so a short text file is reported as not being ELF,
    // while a file of 4 to 15 bytes with the right magic gets the truncation message below.
    if (!file->Read(0, ident, SELFMAG) || std::memcmp(ident, ELFMAG, SELFMAG) != 0) {
        error = "not an ELF file (no \\x7F\"ELF\" at its start)";
        return std::nullopt;
    }
    if (!file->Read(0, ident, EI_NIDENT)) {
        error = "the file ends inside the ELF header (" + Bytes(fileSize) + " of " +
                std::to_string(sizeof(Elf64_Ehdr)) + ")";
        return std::nullopt;
    }
    // Class and byte order must be settled before Elf64_Ehdr is used, since its layout and field
    // order hold for this one combination. A complete 32-bit header is also shorter, 52 bytes
    // against 64, so checking the length first could report such a file as truncated.
    if (ident[EI_CLASS] != ELFCLASS64 || ident[EI_DATA] != ELFDATA2LSB) {
        uint8_t machine[2];
        // e_machine is at offset 18 in both classes: 16 ident bytes, then the two of e_type. A
        // file that ends before it is still described, just without a machine.
        const bool known = file->Read(EI_NIDENT + 2, machine, sizeof(machine));
        error = OtherElfKind(ident, known ? machine : nullptr);
        return std::nullopt;
    }
    if (ident[EI_VERSION] != EV_CURRENT) {
        error = "ELF version " + std::to_string(ident[EI_VERSION]) + "; only version 1 exists";
        return std::nullopt;
    }
    Elf64_Ehdr header;
    if (!file->Read(0, &header, sizeof(header))) {
        error = "the file ends inside the ELF header (" + Bytes(fileSize) + " of " +
                std::to_string(sizeof(header)) + ")";
        return std::nullopt;
    }
    if (header.e_ehsize != sizeof(header)) {
        error = "an ELF header of " + Bytes(header.e_ehsize) + ", not " +
                std::to_string(sizeof(header));
        return std::nullopt;
    }

    ElfImage image;
    // `file` is empty from here on; further reads go through `in`, which refers to the shared File
    // and not to the image object.
    image.file_ = std::move(file);
    image.fileSize_ = fileSize;
    image.machine_ = header.e_machine;
    image.fileType_ = header.e_type;
    const File &in = *image.file_;

    // The section header table. Its first entry carries the counts that do not fit the header
    // (extended numbering: e_shnum 0, e_shstrndx SHN_XINDEX, e_phnum PN_XNUM).
    std::vector<Elf64_Shdr> raw;
    // Wider than the 16-bit header field because section 0 may supply a 32-bit index instead.
    uint64_t namesIndex = header.e_shstrndx;
    // Without a table, `raw` stays empty and namesIndex is SHN_UNDEF, so the name table is skipped
    // and the section loop does nothing. The image is still valid, with no sections.
    if (header.e_shoff == 0) {
        if (header.e_shnum != 0 || header.e_shstrndx != SHN_UNDEF) {
            error = "section headers counted (" + std::to_string(header.e_shnum) + ", names in " +
                    std::to_string(header.e_shstrndx) + ") but no section header table";
            return std::nullopt;
        }
    } else {
        if (header.e_shentsize != sizeof(Elf64_Shdr)) {
            error = "section header entries of " + Bytes(header.e_shentsize) + ", not " +
                    std::to_string(sizeof(Elf64_Shdr));
            return std::nullopt;
        }
        if (header.e_shoff < sizeof(header)) {
            error = "the section header table (offset " + Hex(header.e_shoff) +
                    ") overlaps the ELF header";
            return std::nullopt;
        }
        // Entry 0 is read on its own because the number of entries may be stored in it, and the
        // full table cannot be sized until that is known.
        Elf64_Shdr first;
        if (!in.Read(header.e_shoff, &first, sizeof(first))) {
            error =
                OutsideTheFile("the section header table", header.e_shoff, sizeof(first), fileSize);
            return std::nullopt;
        }
        // A file with 70000 sections cannot store that in the 16-bit e_shnum, so it holds 0 there
        // and 70000 in sh_size of entry 0. That field is 64 bits wide and may hold anything, so
        // the count must pass TableFits() before it is used for the allocation or the
        // multiplication below.
        const uint64_t count = header.e_shnum != 0 ? header.e_shnum : first.sh_size;
        if (header.e_shstrndx == SHN_XINDEX) {
            namesIndex = first.sh_link;
        }
        if (!TableFits(header.e_shoff, count, sizeof(Elf64_Shdr), fileSize)) {
            error = "the section header table (" + std::to_string(count) + " entries of " +
                    std::to_string(sizeof(Elf64_Shdr)) + " bytes at offset " + Hex(header.e_shoff) +
                    ") lies outside the file of " + Bytes(fileSize);
            return std::nullopt;
        }
        raw.resize(count);  // bounded by the file's size, as just checked
        if (!in.Read(header.e_shoff, raw.data(), count * sizeof(Elf64_Shdr))) {
            error = "the section header table cannot be read";
            return std::nullopt;
        }
    }

    // Section names: each one inside the name table and terminated there, and all of them
    // together no longer than the file, however many sections share one long name.
    std::vector<uint8_t> names;
    if (namesIndex != SHN_UNDEF) {
        if (namesIndex >= raw.size()) {
            error = "the section name table is section " + std::to_string(namesIndex) + " of " +
                    std::to_string(raw.size());
            return std::nullopt;
        }
        const Elf64_Shdr &table = raw[namesIndex];
        if (table.sh_type != SHT_STRTAB) {
            error = "the section name table, section " + std::to_string(namesIndex) +
                    ", is of type " + std::to_string(table.sh_type) + ", not a string table";
            return std::nullopt;
        }
        if (!RangeFits(table.sh_offset, table.sh_size, fileSize)) {
            error =
                OutsideTheFile("the section name table", table.sh_offset, table.sh_size, fileSize);
            return std::nullopt;
        }
        // The allocation is bounded by the range check just above. An empty name table passes it,
        // but the loop below then rejects the file, as no sh_name can be less than 0.
        names.resize(table.sh_size);
        if (!in.Read(table.sh_offset, names.data(), names.size())) {
            error = "the section name table cannot be read";
            return std::nullopt;
        }
    }
    uint64_t nameBytes = 0;
    for (size_t i = 0; i < raw.size(); ++i) {
        const Elf64_Shdr &s = raw[i];
        ElfSection section;
        if (namesIndex != SHN_UNDEF) {
            if (s.sh_name >= names.size()) {
                error = "the name of section " + std::to_string(i) + " (offset " + Hex(s.sh_name) +
                        ") lies outside the section name table of " + Bytes(names.size());
                return std::nullopt;
            }
            const auto *start = names.data() + s.sh_name;
            // Names may share their tails: with ".rela.text" in the table, an sh_name five bytes
            // further on reads as ".text". The search is limited to the rest of the table, which
            // is at least one byte after the check above.
            const void *end = std::memchr(start, 0, names.size() - s.sh_name);
            if (end == nullptr) {
                error = "the name of section " + std::to_string(i) +
                        " runs past the end of the section name table";
                return std::nullopt;
            }
            const size_t length = static_cast<size_t>(static_cast<const uint8_t *>(end) - start);
            nameBytes += length;
            // Many headers can point at one name, and each gets its own copy. A thousand sections
            // sharing a 1000-byte name would need 1,000,000 bytes, which is refused if the file is
            // smaller than that.
            if (nameBytes > fileSize) {
                error = "the section names add up to more bytes than the file holds";
                return std::nullopt;
            }
            section.name.assign(reinterpret_cast<const char *>(start), length);
        }
        section.type = s.sh_type;
        section.flags = s.sh_flags;
        section.address = s.sh_addr;
        section.offset = s.sh_offset;
        section.size = s.sh_size;
        section.alignment = s.sh_addralign;
        // These two types occupy no file bytes. A .bss may be larger than the whole file, and
        // sh_size of entry 0 may be the section count described above, so a range check would
        // reject valid files.
        if (s.sh_type != SHT_NULL && s.sh_type != SHT_NOBITS) {
            if (!RangeFits(s.sh_offset, s.sh_size, fileSize)) {
                error =
                    OutsideTheFile(SectionLabel(i, section.name), s.sh_offset, s.sh_size, fileSize);
                return std::nullopt;
            }
            // An empty section may have any offset inside the file, even 0, since it covers no
            // header bytes.
            if (s.sh_size > 0 && s.sh_offset < sizeof(header)) {
                error = SectionLabel(i, section.name) + " (offset " + Hex(s.sh_offset) +
                        ") overlaps the ELF header";
                return std::nullopt;
            }
        }
        // Entries of all types are kept, the null one included, so a position in sections_ equals
        // the section's index in the file.
        image.sections_.push_back(std::move(section));
    }

    // The program headers: only their types are kept, but every segment must lie in the file.
    uint64_t segments = header.e_phnum;
    // PN_XNUM is a marker, not a count; the real number is in sh_info of entry 0, so that entry
    // must exist.
    if (header.e_phnum == PN_XNUM) {
        if (raw.empty()) {
            error = "program headers counted in section 0, but there are no sections";
            return std::nullopt;
        }
        segments = raw[0].sh_info;
    }
    // With no segments, as is usual for a relocatable object, the entry size and table offset mean
    // nothing and may be 0, so they are not checked.
    if (segments > 0) {
        if (header.e_phentsize != sizeof(Elf64_Phdr)) {
            error = "program header entries of " + Bytes(header.e_phentsize) + ", not " +
                    std::to_string(sizeof(Elf64_Phdr));
            return std::nullopt;
        }
        if (header.e_phoff < sizeof(header)) {
            error = "the program header table (offset " + Hex(header.e_phoff) +
                    ") overlaps the ELF header";
            return std::nullopt;
        }
        if (!TableFits(header.e_phoff, segments, sizeof(Elf64_Phdr), fileSize)) {
            error = "the program header table (" + std::to_string(segments) + " entries of " +
                    std::to_string(sizeof(Elf64_Phdr)) + " bytes at offset " + Hex(header.e_phoff) +
                    ") lies outside the file of " + Bytes(fileSize);
            return std::nullopt;
        }
        std::vector<Elf64_Phdr> programHeaders(segments);
        if (!in.Read(header.e_phoff, programHeaders.data(), segments * sizeof(Elf64_Phdr))) {
            error = "the program header table cannot be read";
            return std::nullopt;
        }
        for (size_t i = 0; i < programHeaders.size(); ++i) {
            const Elf64_Phdr &p = programHeaders[i];
            // Checks p_filesz, not p_memsz: a segment with zero-filled data takes more room in
            // memory than in the file.
            if (!RangeFits(p.p_offset, p.p_filesz, fileSize)) {
                error =
                    OutsideTheFile("segment " + std::to_string(i) + " (type " + Hex(p.p_type) + ")",
                                   p.p_offset, p.p_filesz, fileSize);
                return std::nullopt;
            }
            image.segmentTypes_.push_back(p.p_type);
        }
    }
    return image;
}

std::optional<std::vector<uint8_t>> ElfImage::FileBytes(uint64_t offset, uint64_t size) const
{
    // Comes before the allocation, so an absurd size from a caller returns an empty optional
    // instead of requesting that much memory.
    if (!RangeFits(offset, size, fileSize_)) {
        return std::nullopt;
    }
    std::vector<uint8_t> bytes(size);
    if (!file_->Read(offset, bytes.data(), size)) {
        return std::nullopt;
    }
    return bytes;
}

// Returns the first section with this name if several share it, or nullptr for none. The pointer
// leads into sections_, so it must not outlive the image.
const ElfSection *ElfImage::Section(const std::string &name) const
{
    for (const ElfSection &section : sections_) {
        if (section.name == name) {
            return &section;
        }
    }
    return nullptr;
}

// An empty result may mean a section without file bytes, one of size zero or a failed read. Code
// that has to tell these apart must check the type and size and call FileBytes() itself, as
// HilogFormats() does.
std::vector<uint8_t> ElfImage::SectionBytes(const ElfSection &section) const
{
    if (section.type == SHT_NOBITS) {
        return {};
    }
    std::optional<std::vector<uint8_t>> bytes = FileBytes(section.offset, section.size);
    return bytes ? std::move(*bytes) : std::vector<uint8_t>();
}

// The offset need not be the start of a text: in "abc" followed by a NUL, offset 1 gives "bc" and
// offset 3 gives an empty string. If the section's bytes cannot be read, the loop does not run and
// the result is an empty optional.
std::optional<std::string> ElfImage::HilogTextAt(uint32_t offset) const
{
    const ElfSection *hilog = Section("_hilog_");
    if (hilog == nullptr || offset >= hilog->size) {
        return std::nullopt;
    }
    const std::vector<uint8_t> bytes = SectionBytes(*hilog);
    for (size_t i = offset; i < bytes.size(); ++i) {
        if (bytes[i] == 0) {
            return std::string(bytes.begin() + offset,
                               bytes.begin() + static_cast<std::ptrdiff_t>(i));
        }
    }
    return std::nullopt;  // not terminated inside the section
}

// Splits the section at its zero bytes. For "ab", two NULs, "cd" and a NUL, the result is {0,
// "ab"} and {4, "cd"}. The second NUL arrives with i equal to start, so it only moves start
// forward and adds no entry.
std::optional<std::vector<HilogFormat>> ElfImage::HilogFormats(std::string &error) const
{
    const ElfSection *hilog = Section("_hilog_");
    if (hilog == nullptr) {
        error = "no \"_hilog_\" section, so no log dictionary";
        return std::nullopt;
    }
    if (hilog->type == SHT_NOBITS) {
        error = "the \"_hilog_\" section holds no bytes of the file (SHT_NOBITS)";
        return std::nullopt;
    }
    if (hilog->size == 0) {
        error = "the \"_hilog_\" section is empty";
        return std::nullopt;
    }
    // Keeps the cast of start to uint32_t below lossless, so distinct texts cannot end up with the
    // same offset.
    if (hilog->size > UINT32_MAX) {
        error = "the \"_hilog_\" section (" + Bytes(hilog->size) +
                ") is longer than a record's 32-bit format offset reaches";
        return std::nullopt;
    }
    const std::optional<std::vector<uint8_t>> bytes = FileBytes(hilog->offset, hilog->size);
    if (!bytes) {
        error = "the \"_hilog_\" section cannot be read";
        return std::nullopt;
    }
    std::vector<HilogFormat> formats;
    size_t start = 0;
    for (size_t i = 0; i < bytes->size(); ++i) {
        if ((*bytes)[i] != 0) {
            continue;
        }
        if (i > start) {
            formats.push_back({static_cast<uint32_t>(start),
                               std::string(bytes->begin() + static_cast<std::ptrdiff_t>(start),
                                           bytes->begin() + static_cast<std::ptrdiff_t>(i))});
        }
        start = i + 1;
    }
    // After a final NUL, start equals the section size; anything less means bytes were left
    // without a terminator. The texts already collected are then discarded too.
    if (start < bytes->size()) {
        error = "the \"_hilog_\" section ends inside a text, which starts at offset " + Hex(start);
        return std::nullopt;
    }
    if (formats.empty()) {
        error = "the \"_hilog_\" section holds no NUL-terminated format";
        return std::nullopt;
    }
    return formats;
}

std::vector<std::vector<uint8_t>> ElfImage::BuildIdDescriptors() const
{
    static constexpr uint8_t kOwnerGnu[] = {'G', 'N', 'U', '\0'};
    std::vector<std::vector<uint8_t>> descriptors;
    for (const ElfSection &section : sections_) {
        if (section.type != SHT_NOTE) {
            continue;
        }
        for (Note &note : NotesOf(SectionBytes(section), section.alignment)) {
            // The stored owner includes its NUL, so it must be exactly four bytes. Comparing the
            // length first also keeps memcmp inside the vector.
            if (note.type == NT_GNU_BUILD_ID && note.owner.size() == sizeof(kOwnerGnu) &&
                std::memcmp(note.owner.data(), kOwnerGnu, sizeof(kOwnerGnu)) == 0) {
                descriptors.push_back(std::move(note.descriptor));
            }
        }
    }
    return descriptors;
}

// Uses the first descriptor with at least four bytes and skips shorter ones. The bytes 78 56 34 12
// give 0x12345678 on a little-endian host; memcpy keeps the host's own byte order.
std::optional<uint32_t> ElfImage::BuildIdWord() const
{
    for (const std::vector<uint8_t> &descriptor : BuildIdDescriptors()) {
        if (descriptor.size() >= 4) {
            uint32_t word = 0;
            std::memcpy(&word, descriptor.data(), 4);  // the file is little-endian
            return word;
        }
    }
    return std::nullopt;
}

// Returns exactly one text per offset, in the same order, with an empty string where the table,
// the offset or the terminator is missing. DynamicSymbols() relies on this to match names to
// symbols by index.
std::vector<std::string> ElfImage::StringsAt(const ElfSection *table,
                                             const std::vector<uint64_t> &offsets) const
{
    std::vector<std::string> texts;
    const std::vector<uint8_t> bytes =
        table != nullptr ? SectionBytes(*table) : std::vector<uint8_t>();
    // However many entries name one long text, the texts handed out stay within the file's size.
    uint64_t budget = fileSize_;
    for (const uint64_t offset : offsets) {
        std::string text;
        if (offset < bytes.size()) {
            const auto *start = bytes.data() + offset;
            const void *end = std::memchr(start, 0, bytes.size() - offset);
            const size_t length =
                end != nullptr ? static_cast<size_t>(static_cast<const uint8_t *>(end) - start) : 0;
            // A text over the remaining budget becomes empty, but later ones may still fit. With a
            // budget of 100 and lengths 60, 60 and 30, the first and third are returned and 10 is
            // left.
            if (length <= budget) {
                budget -= length;
                text.assign(reinterpret_cast<const char *>(start), length);
            }
        }
        texts.push_back(std::move(text));
    }
    return texts;
}

std::vector<ElfSymbol> ElfImage::DynamicSymbols() const
{
    std::vector<ElfSymbol> symbols;
    const ElfSection *dynsym = Section(".dynsym");
    if (dynsym == nullptr) {
        return symbols;
    }
    const std::vector<uint8_t> bytes = SectionBytes(*dynsym);
    std::vector<Elf64_Sym> raw;
    std::vector<uint64_t> nameOffsets;
    // Entry 0 is the undefined symbol.
    for (size_t at = sizeof(Elf64_Sym);
         at <= bytes.size() && bytes.size() - at >= sizeof(Elf64_Sym); at += sizeof(Elf64_Sym)) {
        Elf64_Sym symbol;
        std::memcpy(&symbol, bytes.data() + at, sizeof(symbol));
        // AArch64 ld keeps local section symbols (.init, .data) in .dynsym for its dynamic
        // relocations: nameless, and no part of the library's interface.
        if (ELF64_ST_TYPE(symbol.st_info) == STT_SECTION) {
            continue;
        }
        // `raw` and `nameOffsets` must grow together, since the loop below joins symbols[i] and
        // names[i] by position. Looking up all names in one call also reads .dynstr once and
        // applies one size budget to all of them.
        raw.push_back(symbol);
        nameOffsets.push_back(symbol.st_name);
    }
    std::vector<std::string> names = StringsAt(Section(".dynstr"), nameOffsets);
    for (size_t i = 0; i < raw.size(); ++i) {
        ElfSymbol symbol;
        symbol.name = std::move(names[i]);
        symbol.defined = raw[i].st_shndx != SHN_UNDEF;
        // st_info packs two values: 0x12 gives binding 1 (STB_GLOBAL) from the high four bits and
        // type 2 (STT_FUNC) from the low four.
        symbol.binding = ELF64_ST_BIND(raw[i].st_info);
        symbol.type = ELF64_ST_TYPE(raw[i].st_info);
        symbol.visibility = ELF64_ST_VISIBILITY(raw[i].st_other);
        symbol.size = raw[i].st_size;
        symbols.push_back(std::move(symbol));
    }
    return symbols;
}

std::vector<uint64_t> ElfImage::DynamicValues(int64_t tag) const
{
    std::vector<uint64_t> values;
    const ElfSection *dynamic = Section(".dynamic");
    if (dynamic == nullptr) {
        return values;
    }
    const std::vector<uint8_t> bytes = SectionBytes(*dynamic);
    // `at` advances only past entries that fitted, so the subtraction cannot wrap, and a partial
    // entry at the end is ignored.
    for (size_t at = 0; bytes.size() - at >= sizeof(Elf64_Dyn); at += sizeof(Elf64_Dyn)) {
        Elf64_Dyn entry;
        std::memcpy(&entry, bytes.data() + at, sizeof(entry));
        // DT_NULL ends the array; linkers may leave spare entries after it, which must not be
        // counted. Asking for DT_NULL itself therefore returns nothing.
        if (entry.d_tag == DT_NULL) {
            break;
        }
        if (entry.d_tag == tag) {
            values.push_back(entry.d_un.d_val);
        }
    }
    return values;
}

// Immediate binding can be recorded in three ways: a bit in DT_FLAGS, a bit in DT_FLAGS_1, or a
// DT_BIND_NOW entry, whose presence is enough whatever its value. Any one of them makes this true.
bool ElfImage::BindsNow() const
{
    for (uint64_t flags : DynamicValues(DT_FLAGS)) {
        if ((flags & DF_BIND_NOW) != 0) {
            return true;
        }
    }
    for (uint64_t flags : DynamicValues(DT_FLAGS_1)) {
        if ((flags & DF_1_NOW) != 0) {
            return true;
        }
    }
    return !DynamicValues(DT_BIND_NOW).empty();
}

// Only the first DT_SONAME counts. An empty string means either that there is none or that its
// text could not be found in .dynstr.
std::string ElfImage::Soname() const
{
    const std::vector<std::string> names = StringsAt(Section(".dynstr"), DynamicValues(DT_SONAME));
    return names.empty() ? std::string() : names.front();
}

// One element per DT_NEEDED entry, so an entry whose name cannot be resolved appears as an empty
// string instead of being dropped.
std::vector<std::string> ElfImage::Needed() const
{
    return StringsAt(Section(".dynstr"), DynamicValues(DT_NEEDED));
}

std::string ElfImage::RunPath() const
{
    // The loader ignores DT_RPATH where DT_RUNPATH is present.
    for (const int64_t tag : {DT_RUNPATH, DT_RPATH}) {
        const std::vector<std::string> paths = StringsAt(Section(".dynstr"), DynamicValues(tag));
        // Tests for the presence of the tag, not for text. A DT_RUNPATH whose string is empty or
        // unresolved still returns an empty path and does not fall back to DT_RPATH.
        if (!paths.empty()) {
            return paths.front();
        }
    }
    return {};
}

}  // namespace cam_elf
