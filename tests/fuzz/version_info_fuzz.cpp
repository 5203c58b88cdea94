// File version information over arbitrary module images: the ELF reader and every query path.
#include <elf.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "win32/version_info.h"

namespace {

// A minimal ELF image: header, the version section, the section names and three section headers.
std::vector<uint8_t> small_image() {
    // The sh_name values below are offsets into this table: plat_version starts at 1 after the
    // leading zero, and its 12 characters and terminator put .shstrtab at 14. Renaming a section
    // shifts them.
    static const char names[] = "\0plat_version\0.shstrtab";
    PLATFORM_VERSION_RECORD r{};
    std::memcpy(r.magic, PLATFORM_VERSION_MAGIC, 8);
    r.fixed.dwSignature = VS_FFI_SIGNATURE;
    // Language and code page together spell the 041104b0 of the query paths below, so the seed's
    // strings sit under the block those queries name.
    r.language = 0x0411;
    r.codePage = 0x04B0;
    static const char texts[] = "FileDescription\0Version Control\0";
    std::memcpy(r.strings, texts, sizeof(texts));
    // 33 bytes: key and value take 16 each with their terminators, and the literal's own closing
    // zero adds one.
    r.stringBytes = sizeof(texts);
    std::vector<uint8_t> image(sizeof(Elf64_Ehdr));
    const size_t recordAt = image.size();
    image.insert(image.end(), reinterpret_cast<uint8_t*>(&r), reinterpret_cast<uint8_t*>(&r) + sizeof(r));
    const size_t namesAt = image.size();
    image.insert(image.end(), names, names + sizeof(names));
    const size_t headersAt = image.size();
    // Entry 0 stays zero because ELF reserves the first section header; the real sections are
    // entries 1 and 2.
    Elf64_Shdr sh[3] = {};
    sh[1].sh_name = 1;
    sh[1].sh_type = SHT_PROGBITS;
    sh[1].sh_offset = recordAt;
    sh[1].sh_size = sizeof(r);
    sh[2].sh_name = 14;
    sh[2].sh_type = SHT_STRTAB;
    sh[2].sh_offset = namesAt;
    sh[2].sh_size = sizeof(names);
    image.insert(image.end(), reinterpret_cast<uint8_t*>(sh), reinterpret_cast<uint8_t*>(sh) + sizeof(sh));
    Elf64_Ehdr eh{};
    std::memcpy(eh.e_ident, ELFMAG, SELFMAG);
    eh.e_ident[EI_CLASS] = ELFCLASS64;
    eh.e_ident[EI_DATA] = ELFDATA2LSB;
    eh.e_shoff = headersAt;
    eh.e_shentsize = sizeof(Elf64_Shdr);
    eh.e_shnum = 3;
    eh.e_shstrndx = 2;
    // The header goes in last, over the zero bytes held for it at the front, because e_shoff is
    // known only once the record and the names are in place.
    std::memcpy(image.data(), &eh, sizeof(eh));
    return image;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const char* seeds = std::getenv("FUZZ_SEEDS");
    if (!seeds) return 0;
    const auto image = small_image();
    std::ofstream(std::string(seeds) + "/image", std::ios::binary)
        .write(reinterpret_cast<const char*>(image.data()), std::streamsize(image.size()));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    PLATFORM_VERSION_RECORD r;
    if (!plat::version_info_from_image(data, size, &r)) return 0;
    static const char* const paths[] = {"\\", "\\VarFileInfo\\Translation", "\\StringFileInfo\\041104b0\\FileDescription",
                                        "\\StringFileInfo\\041104b0\\", "\\StringFileInfo\\041104b0\\Missing",
                                        "\\StringFileInfo\\x"};
    for (const char* p : paths) {
        LPVOID value = nullptr;
        UINT length = 0;
        if (VerQueryValueA(&r, p, &value, &length) && value && length) {
            // The check for a non-zero length keeps length - 1 from wrapping. The volatile store
            // keeps the read in an optimised build, so the last byte claimed is really touched.
            volatile uint8_t sink = static_cast<const uint8_t*>(value)[length - 1];
            (void)sink;
        }
    }
    return 0;
}
