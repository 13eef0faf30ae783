// libFuzzer target: camhost's ELF reader on arbitrary files. Each input is read twice, from
// memory and as a file (in memory, opened by its path as camhost opens a plug-in), and the two
// must agree. A file that is read must keep what the reader promises: every section with bytes
// lies inside the file and its bytes are the file's, each format of the dictionary is the text
// found at its offset, the names handed out stay within the file's size, and so on. Any
// disagreement aborts, which libFuzzer reports as a finding.
#include <elf.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "invariant.h"
#include "tools/elf/elf_image.h"

namespace {

using cam_elf::ElfImage;

// The input as a file: one memory file for the whole run, rewritten for each input.
std::string AsFile(const uint8_t *data, size_t size)
{
    static const int fd = memfd_create("elf-reader-fuzz", MFD_CLOEXEC);
    if (fd < 0 || ftruncate(fd, 0) != 0 ||
        (size > 0 && pwrite(fd, data, size, 0) != static_cast<ssize_t>(size))) {
        Fail("cannot write the input to a memory file");
    }
    return "/proc/self/fd/" + std::to_string(fd);
}

void CheckImage(const ElfImage &image, const uint8_t *data, size_t size)
{
    if (image.FileSize() != size) {
        Fail("file size %llu for an input of %zu bytes",
             static_cast<unsigned long long>(image.FileSize()), size);
    }
    for (const cam_elf::ElfSection &section : image.Sections()) {
        if (section.type == SHT_NULL || section.type == SHT_NOBITS) {
            continue;
        }
        if (section.offset > size || section.size > size - section.offset) {
            Fail("section \"%s\" accepted outside the file", section.name.c_str());
        }
        const std::vector<uint8_t> bytes = image.SectionBytes(section);
        if (bytes.size() != section.size ||
            (!bytes.empty() && std::memcmp(bytes.data(), data + section.offset, bytes.size()))) {
            Fail("section \"%s\": its bytes are not the file's", section.name.c_str());
        }
    }

    std::string error;
    const auto formats = image.HilogFormats(error);
    if (!formats && error.empty()) {
        Fail("a dictionary refused without a reason");
    }
    if (formats) {
        if (formats->empty()) {
            Fail("an empty dictionary accepted");
        }
        int64_t previous = -1;
        for (const cam_elf::HilogFormat &format : *formats) {
            if (static_cast<int64_t>(format.offset) <= previous || format.text.empty() ||
                format.text.find('\0') != std::string::npos ||
                image.HilogTextAt(format.offset) != format.text) {
                Fail("format at offset %u is not the text found there", format.offset);
            }
            previous = format.offset;
        }
    }

    uint64_t descriptorBytes = 0;
    for (const std::vector<uint8_t> &descriptor : image.BuildIdDescriptors()) {
        descriptorBytes += descriptor.size();
    }
    if (descriptorBytes > size) {
        Fail("build-id descriptors of %llu bytes in a file of %zu",
             static_cast<unsigned long long>(descriptorBytes), size);
    }
    (void)image.BuildIdWord();

    uint64_t nameBytes = image.Soname().size();
    for (const std::string &needed : image.Needed()) {
        nameBytes += needed.size();
    }
    for (const cam_elf::ElfSymbol &symbol : image.DynamicSymbols()) {
        nameBytes += symbol.name.size();
    }
    // Each of the three lists stays within the file's size.
    if (nameBytes > 3 * static_cast<uint64_t>(size)) {
        Fail("names of %llu bytes from a file of %zu", static_cast<unsigned long long>(nameBytes),
             size);
    }
    if (image.SegmentTypes().size() > size / sizeof(Elf64_Phdr)) {
        Fail("more segments than the file holds");
    }
    (void)image.BindsNow();

    const auto whole = image.FileBytes(0, size);
    if (!whole || (size > 0 && std::memcmp(whole->data(), data, size) != 0)) {
        Fail("the file's bytes are not the input");
    }
    if (image.FileBytes(size, 1) || image.FileBytes(1, UINT64_MAX)) {
        Fail("bytes handed out past the end of the file");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string memoryError;
    const std::optional<ElfImage> fromMemory =
        ElfImage::FromBytes(std::vector<uint8_t>(data, data + size), memoryError);
    std::string fileError;
    const std::optional<ElfImage> fromFile = ElfImage::Load(AsFile(data, size), fileError);
    if (fromMemory.has_value() != fromFile.has_value() || memoryError != fileError) {
        Fail("memory and file disagree: \"%s\" against \"%s\"", memoryError.c_str(),
             fileError.c_str());
    }
    if (!fromMemory) {
        if (memoryError.empty()) {
            Fail("a file refused without a reason");
        }
        return 0;
    }
    CheckImage(*fromMemory, data, size);
    CheckImage(*fromFile, data, size);
    return 0;
}
