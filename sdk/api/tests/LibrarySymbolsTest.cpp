// The shared library's dynamic symbol table: exactly the 171 exports,
// unmangled, each found by name; nothing of the SDK's C++ inside.
#include "ExportList.h"
#include "os_testing/Command.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <elf.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace {

// The names of the symbols the library defines in its dynamic symbol table.
std::set<std::string> DefinedDynamicSymbols(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<char> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::set<std::string> names;
    if (file.size() < sizeof(Elf64_Ehdr)) {
        return names;
    }
    Elf64_Ehdr header;
    std::memcpy(&header, file.data(), sizeof(header));
    for (int i = 0; i < header.e_shnum; ++i) {
        Elf64_Shdr section;
        std::memcpy(&section, file.data() + header.e_shoff + i * sizeof(Elf64_Shdr),
                    sizeof(section));
        if (section.sh_type != SHT_DYNSYM) {
            continue;
        }
        Elf64_Shdr strings;
        std::memcpy(&strings, file.data() + header.e_shoff + section.sh_link * sizeof(Elf64_Shdr),
                    sizeof(strings));
        for (std::size_t at = 0; at + sizeof(Elf64_Sym) <= section.sh_size;
             at += sizeof(Elf64_Sym)) {
            Elf64_Sym symbol;
            std::memcpy(&symbol, file.data() + section.sh_offset + at, sizeof(symbol));
            if (symbol.st_shndx == SHN_UNDEF || symbol.st_name == 0) {
                continue;
            }
            names.insert(file.data() + strings.sh_offset + symbol.st_name);
        }
    }
    return names;
}

// The names of the tests' export table.
std::set<std::string> TableNames() {
    std::set<std::string> names;
#define VX_TABLE_NAME(name, ...) names.insert("Tarnel_Vx7kcast_" #name);
    VX_EXPORTS(VX_TABLE_NAME)
#undef VX_TABLE_NAME
    return names;
}

// The global names of the version script the library is linked with.
std::set<std::string> VersionScriptNames(const std::string& path) {
    std::ifstream in(path);
    std::set<std::string> names;
    std::string word;
    bool global = false;
    while (in >> word) {
        if (word == "global:") {
            global = true;
        } else if (word == "local:") {
            global = false;
        } else if (global && word.back() == ';') {
            names.insert(word.substr(0, word.size() - 1));
        }
    }
    return names;
}

// What `nm -D --defined-only` lists as the library's defined dynamic symbols.
std::set<std::string> NmDefinedNames(const std::string& path) {
    std::set<std::string> names;
    for (const std::string& line :
         ostesting::RunCommand("nm -D --defined-only '" + path + "'").Lines()) {
        const std::size_t at = line.rfind(' ');
        if (at != std::string::npos) {
            names.insert(line.substr(at + 1));
        }
    }
    return names;
}

} // namespace

TEST(LibrarySymbols, TheTableTheVersionScriptAndNmAgree) {
    const std::set<std::string> table = TableNames();
    EXPECT_EQ(table.size(), 171u);
    EXPECT_EQ(VersionScriptNames(API_VERSION_SCRIPT), table);
    EXPECT_EQ(NmDefinedNames(API_LIBRARY), table);
}

TEST(LibrarySymbols, ExactlyTheExportsUnmangledEachFoundByName) {
    std::set<std::string> expected;
#define VX_EXPECT_NAME(name, ...) expected.insert("Tarnel_Vx7kcast_" #name);
    VX_EXPORTS(VX_EXPECT_NAME)
#undef VX_EXPECT_NAME
    ASSERT_EQ(expected.size(), 171u);

    const std::set<std::string> defined = DefinedDynamicSymbols(API_LIBRARY);
    EXPECT_EQ(defined, expected);

    void* library = ::dlopen(API_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << ::dlerror();
    for (const std::string& name : expected) {
        EXPECT_NE(::dlsym(library, name.c_str()), nullptr) << name;
    }
    // Nothing of the SDK's own classes is reachable from outside.
    EXPECT_EQ(::dlsym(library, "g_pCardTable"), nullptr);
    EXPECT_EQ(::dlsym(library, "theLogFile"), nullptr);
    ::dlclose(library);
}
