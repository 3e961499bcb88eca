/*
 * Tests the OS layer's registry functions against a temporary store that the fixture creates fresh
 * for each test. The store lives as a file named "registry" in the fixture's directory. The tests
 * cover values of each type and their sizes, open and create dispositions and access rights,
 * handle checking, deletion, enumeration order, and how the file is protected, checked for damage
 * and reread. SetDword and GetDword wrap the value calls. InChild forks so that a separate process
 * must read what the parent stored. Several tests write the store file directly to hand the API
 * damaged or in-place-changed contents.
 */
#include "os/registry.h"
#include "os/errors.h"
#include "os_testing/os_testing.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace os;

namespace {

// Each test gets its own ostesting::TemporaryRegistry; m_dir is that registry's directory, and the
// tests reach the store file as m_dir + "/registry".
class RegistryTest : public ::testing::Test {
protected:
    // A fatal ASSERT in SetUp makes gtest skip the test body, so no test writes files under an
    // empty directory path.
    void SetUp() override {
        m_registry = std::make_unique<ostesting::TemporaryRegistry>();
        m_dir = m_registry->dir();
        ASSERT_FALSE(m_dir.empty());
    }
    // The registry is released explicitly here, so it ends before the next test's SetUp makes a
    // new one.
    void TearDown() override { m_registry.reset(); }

    // Opens or creates path under parent and discards the disposition. A failure is only an
    // EXPECT, so the caller gets nullptr back and decides whether to stop.
    HKEY Create(HKEY parent, const char* path, REGSAM access = KEY_ALL_ACCESS) {
        HKEY key = nullptr;
        DWORD disposition = 0;
        EXPECT_EQ(RegCreateKeyExA(parent, path, 0, nullptr, REG_OPTION_NON_VOLATILE, access,
                                  nullptr, &key, &disposition),
                  ERROR_SUCCESS);
        return key;
    }

    // Reads the whole file in binary for a byte-exact comparison; an unreadable file yields an
    // empty string.
    static std::string File(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    std::unique_ptr<ostesting::TemporaryRegistry> m_registry;
    std::string m_dir;
};

// Stores the 4 bytes of value as REG_DWORD, in the host's byte order.
LONG SetDword(HKEY key, const char* name, DWORD value) {
    return RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value),
                          sizeof(value));
}

// Reads into value with size preset to 4. A success whose type is not REG_DWORD, or whose size is
// not 4, becomes ERROR_INVALID_PARAMETER, so comparing the result to ERROR_SUCCESS also checks the
// type. Other codes, such as ERROR_ACCESS_DENIED or ERROR_KEY_DELETED, pass through unchanged.
LONG GetDword(HKEY key, const char* name, DWORD& value) {
    DWORD type = 0;
    DWORD size = sizeof(value);
    LONG rc = RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
    if (rc == ERROR_SUCCESS && (type != REG_DWORD || size != sizeof(value))) {
        return ERROR_INVALID_PARAMETER;
    }
    return rc;
}

// Runs `body` in a child process and returns its exit status (0 when it succeeded).
template <typename F> int InChild(F body) {
    // In the child, body's bool becomes exit code 0 or 1 through _exit, which runs no atexit
    // handlers or static destructors in the forked copy.
    pid_t pid = ::fork();
    if (pid == 0) {
        ::_exit(body() ? 0 : 1);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child that did not exit normally, for example one killed by a signal, reports 100, which
    // cannot be confused with 0 or 1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 100;
}

TEST_F(RegistryTest, ValuesOfEachTypeRoundTripAndPersistForAnotherProcess) {
    // The key and value names are written here in one casing and read back in the child in
    // another, to check case-insensitive matching.
    HKEY key = Create(HKEY_CURRENT_USER, "Software\\Vendor\\Product\\Default");
    ASSERT_NE(key, nullptr);
    ASSERT_EQ(SetDword(key, "Subpicture support", 1), ERROR_SUCCESS);
    // sizeof(text) counts the terminating NUL, so the stored size includes it; the child checks
    // that size == sizeof(text).
    const char text[] = "C:\\path with spaces\\module.so";
    // A null value name sets the key's default value; the child reads it with "", so both names
    // must reach the same value.
    ASSERT_EQ(
        RegSetValueExA(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(text), sizeof(text)),
        ERROR_SUCCESS);
    // Binary data with every awkward byte: NUL, newline, '%', space and high bytes.
    std::vector<BYTE> blob = {0, 1, '\n', '%', ' ', 0x7f, 0x80, 0xff, '=', '\\'};
    // The value name itself contains a newline and '%', so the store must keep such names apart
    // from its own syntax.
    ASSERT_EQ(RegSetValueExA(key, "Filter Data\n%odd name", 0, REG_BINARY, blob.data(),
                             static_cast<DWORD>(blob.size())),
              ERROR_SUCCESS);
    // The key is closed before the fork, so the child can reach the values only through its own
    // open.
    ASSERT_EQ(RegCloseKey(key), ERROR_SUCCESS);

    // A fresh process sees the same values, names and paths matched without regard to case.
    int status = InChild([&] {
        HKEY k = nullptr;
        // The path differs from the one created only in case.
        if (RegOpenKeyExA(HKEY_CURRENT_USER, "SOFTWARE\\vendor\\PRODUCT\\default", 0, KEY_READ,
                          &k) != ERROR_SUCCESS) {
            return false;
        }
        DWORD dw = 0;
        bool ok = GetDword(k, "SUBPICTURE SUPPORT", dw) == ERROR_SUCCESS && dw == 1;
        char buf[64] = {};
        DWORD size = sizeof(buf);
        DWORD type = 0;
        // An empty value name reads the default value set through nullptr above.
        ok = ok && RegQueryValueExA(k, "", nullptr, &type, reinterpret_cast<BYTE*>(buf), &size) ==
                       ERROR_SUCCESS;
        ok = ok && type == REG_SZ && size == sizeof(text) && std::strcmp(buf, text) == 0;
        // The 16-byte buffer is larger than the 10-byte blob; the returned size must be exactly
        // 10.
        BYTE bin[16] = {};
        size = sizeof(bin);
        ok = ok && RegQueryValueExA(k, "filter data\n%ODD NAME", nullptr, &type, bin, &size) ==
                       ERROR_SUCCESS;
        ok = ok && type == REG_BINARY && size == blob.size() &&
             std::memcmp(bin, blob.data(), blob.size()) == 0;
        RegCloseKey(k);
        return ok;
    });
    EXPECT_EQ(status, 0);
}

// Covers what a query returns for a null buffer, a short buffer, a missing value and a missing
// size pointer.
TEST_F(RegistryTest, QuerySizesAndShortBuffers) {
    HKEY key = Create(HKEY_LOCAL_MACHINE, "Software\\Sizes");
    const char text[] = "twelve chars";
    ASSERT_EQ(
        RegSetValueExA(key, "s", 0, REG_SZ, reinterpret_cast<const BYTE*>(text), sizeof(text)),
        ERROR_SUCCESS);

    DWORD size = 0;
    DWORD type = 0;
    // A null data buffer with a size pointer is a size query: "twelve chars" has 12 characters, so
    // the answer is 13 with the NUL.
    EXPECT_EQ(RegQueryValueExA(key, "s", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(size, sizeof(text));
    EXPECT_EQ(type, REG_SZ);

    char small[4] = {'x', 'x', 'x', 'x'};
    size = sizeof(small);
    // A 4-byte buffer for 13 bytes gives ERROR_MORE_DATA, sets size to the 13 needed, and leaves
    // the buffer unwritten.
    EXPECT_EQ(RegQueryValueExA(key, "s", nullptr, nullptr, reinterpret_cast<BYTE*>(small), &size),
              ERROR_MORE_DATA);
    EXPECT_EQ(size, sizeof(text));
    EXPECT_EQ(small[0], 'x') << "a short buffer is left untouched";

    EXPECT_EQ(RegQueryValueExA(key, "missing", nullptr, nullptr, nullptr, &size),
              ERROR_FILE_NOT_FOUND);
    // A data buffer without a size pointer is refused with ERROR_INVALID_PARAMETER.
    EXPECT_EQ(RegQueryValueExA(key, "s", nullptr, nullptr, reinterpret_cast<BYTE*>(small), nullptr),
              ERROR_INVALID_PARAMETER);
    // Replacing a value changes its type and size.
    ASSERT_EQ(SetDword(key, "S", 7), ERROR_SUCCESS);
    DWORD dw = 0;
    // "S" replaced "s", because names ignore case. GetDword succeeding proves that the type
    // changed from REG_SZ to REG_DWORD and the size from 13 to 4.
    EXPECT_EQ(GetDword(key, "s", dw), ERROR_SUCCESS);
    EXPECT_EQ(dw, 7u);
    RegCloseKey(key);
}

TEST_F(RegistryTest, OpenCreateDispositionsAndAccessRights) {
    HKEY key = nullptr;
    // A failed open must leave the result handle at nullptr.
    EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Absent", 0, KEY_READ, &key),
              ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(key, nullptr);

    DWORD disposition = 0;
    // A first create reports REG_CREATED_NEW_KEY, and a second create through another casing
    // reports REG_OPENED_EXISTING_KEY.
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\New", 0, nullptr,
                              REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr, &key, &disposition),
              ERROR_SUCCESS);
    EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
    EXPECT_EQ(SetDword(key, "v", 1), ERROR_SUCCESS);
    DWORD dw = 0;
    // KEY_WRITE alone allows SetDword but not reading.
    EXPECT_EQ(GetDword(key, "v", dw), ERROR_ACCESS_DENIED) << "a write-only handle cannot read";
    RegCloseKey(key);

    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "software\\NEW", 0, nullptr,
                              REG_OPTION_NON_VOLATILE, KEY_READ, nullptr, &key, &disposition),
              ERROR_SUCCESS);
    EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
    // KEY_READ refuses the write, and the read still sees the 1 written earlier.
    EXPECT_EQ(SetDword(key, "v", 2), ERROR_ACCESS_DENIED) << "a read-only handle cannot write";
    EXPECT_EQ(GetDword(key, "v", dw), ERROR_SUCCESS);
    EXPECT_EQ(dw, 1u);
    // A handle opened relative to another handle.
    HKEY child = Create(key, "Child\\Grandchild");
    EXPECT_NE(child, nullptr);
    RegCloseKey(child);
    RegCloseKey(key);

    // Only REG_OPTION_NON_VOLATILE is accepted as the option; 1 is refused. The disposition
    // pointer is null here, which the function must accept.
    EXPECT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Volatile", 0, nullptr, 1,
                              KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_INVALID_PARAMETER);
    // A single 300-character path component is refused with ERROR_BADKEY.
    EXPECT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, std::string(300, 'k').c_str(), 0, nullptr,
                              REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_BADKEY);
}

TEST_F(RegistryTest, HandlesAreCheckedAndNeverReused) {
    HKEY first = Create(HKEY_CURRENT_USER, "Software\\H");
    ASSERT_EQ(RegCloseKey(first), ERROR_SUCCESS);
    // A second close of the same handle is ERROR_INVALID_HANDLE rather than a crash or a silent
    // success.
    EXPECT_EQ(RegCloseKey(first), ERROR_INVALID_HANDLE);
    HKEY second = Create(HKEY_CURRENT_USER, "Software\\H");
    // Reopening the same path must yield a value different from the closed handle, so a stale copy
    // can never reach the new key.
    EXPECT_NE(second, first);
    EXPECT_EQ(SetDword(first, "v", 1), ERROR_INVALID_HANDLE) << "a stale handle reaches nothing";
    // A value the registry never handed out is rejected.
    EXPECT_EQ(RegCloseKey(reinterpret_cast<HKEY>(std::uintptr_t{0x1234567})), ERROR_INVALID_HANDLE);
    // Closing a predefined root succeeds every time, including a second time.
    EXPECT_EQ(RegCloseKey(HKEY_CURRENT_USER), ERROR_SUCCESS);
    EXPECT_EQ(RegCloseKey(HKEY_CURRENT_USER), ERROR_SUCCESS);
    RegCloseKey(second);
}

// A handle opened before its key is deleted stays closable, but every use of it reports
// ERROR_KEY_DELETED.
TEST_F(RegistryTest, DeletingValuesAndKeys) {
    HKEY parent = Create(HKEY_CURRENT_USER, "Software\\Del");
    HKEY leaf = Create(parent, "Leaf");
    HKEY inner = Create(parent, "Inner\\Deeper");
    ASSERT_EQ(SetDword(leaf, "v", 3), ERROR_SUCCESS);

    // Value names match without case, so "V" deletes "v", and a second delete of it finds nothing.
    EXPECT_EQ(RegDeleteValueA(leaf, "V"), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteValueA(leaf, "v"), ERROR_FILE_NOT_FOUND);

    // Deletion works one key at a time from the bottom: a key with a subkey is refused until
    // Deeper is gone.
    EXPECT_EQ(RegDeleteKeyA(parent, "Inner"), ERROR_ACCESS_DENIED) << "it still has a subkey";
    EXPECT_EQ(RegDeleteKeyA(parent, "Inner\\Deeper"), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteKeyA(parent, "Inner"), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteKeyA(parent, "Inner"), ERROR_FILE_NOT_FOUND);
    // inner was opened on Inner\Deeper, which is deleted now.
    EXPECT_EQ(SetDword(inner, "v", 1), ERROR_KEY_DELETED);

    EXPECT_EQ(RegDeleteKeyA(parent, "LEAF"), ERROR_SUCCESS);
    DWORD dw = 0;
    EXPECT_EQ(GetDword(leaf, "v", dw), ERROR_KEY_DELETED);
    HKEY gone = nullptr;
    // After deletion the name is free: opening it fails instead of reaching the old key.
    EXPECT_EQ(RegOpenKeyExA(parent, "Leaf", 0, KEY_READ, &gone), ERROR_FILE_NOT_FOUND);

    RegCloseKey(inner);
    RegCloseKey(leaf);
    RegCloseKey(parent);
}

TEST_F(RegistryTest, EnumeratesDirectSubkeysAlphabeticallyIgnoringCase) {
    HKEY parent = Create(HKEY_CURRENT_USER, "Software\\Enum");
    // "gamma\\below" creates gamma and its child, but only gamma is a direct subkey of parent.
    for (const char* name : {"beta", "Alpha", "gamma\\below", "Delta"}) {
        RegCloseKey(Create(parent, name));
    }
    std::vector<std::string> names;
    // The index advances until ERROR_NO_MORE_ITEMS. On success the returned size is the name
    // length without the NUL.
    for (DWORD i = 0;; ++i) {
        char buf[32];
        DWORD size = sizeof(buf);
        LONG rc = RegEnumKeyExA(parent, i, buf, &size, nullptr, nullptr, nullptr, nullptr);
        if (rc == ERROR_NO_MORE_ITEMS) {
            break;
        }
        ASSERT_EQ(rc, ERROR_SUCCESS);
        EXPECT_EQ(size, std::strlen(buf));
        names.emplace_back(buf);
    }
    // The sort ignores case (Alpha, beta, Delta, gamma), while each name keeps the casing it was
    // created with.
    EXPECT_EQ(names, (std::vector<std::string>{"Alpha", "beta", "Delta", "gamma"}));

    // Values enumerate the same way, with their types and data.
    ASSERT_EQ(SetDword(parent, "zeta", 26), ERROR_SUCCESS);
    // The 2 bytes are "h" and its NUL.
    ASSERT_EQ(RegSetValueExA(parent, "Eta", 0, REG_SZ, reinterpret_cast<const BYTE*>("h"), 2),
              ERROR_SUCCESS);
    char valueName[8];
    DWORD nameSize = sizeof(valueName);
    DWORD type = 0;
    BYTE data[8];
    DWORD dataSize = sizeof(data);
    // Index 0 is "Eta" because e sorts before z when case is ignored.
    ASSERT_EQ(RegEnumValueA(parent, 0, valueName, &nameSize, nullptr, &type, data, &dataSize),
              ERROR_SUCCESS);
    EXPECT_STREQ(valueName, "Eta");
    EXPECT_EQ(type, REG_SZ);
    EXPECT_EQ(dataSize, 2u);
    nameSize = sizeof(valueName);
    // Null data and size pointers are allowed when only the name is wanted.
    ASSERT_EQ(RegEnumValueA(parent, 1, valueName, &nameSize, nullptr, &type, nullptr, nullptr),
              ERROR_SUCCESS);
    EXPECT_STREQ(valueName, "zeta");
    nameSize = sizeof(valueName);
    EXPECT_EQ(RegEnumValueA(parent, 2, valueName, &nameSize, nullptr, &type, nullptr, nullptr),
              ERROR_NO_MORE_ITEMS);

    char tiny[5]; // "Alpha" needs six characters with its NUL
    DWORD size = sizeof(tiny);
    // Unlike a value query, a short key-name buffer leaves size at the 5 given rather than the 6
    // needed.
    EXPECT_EQ(RegEnumKeyExA(parent, 0, tiny, &size, nullptr, nullptr, nullptr, nullptr),
              ERROR_MORE_DATA);
    EXPECT_EQ(size, 5u);
    RegCloseKey(parent);
}

// Answers that host programs and plug-in modules storing their own values rely on. Each case
// runs against a fresh key and reports what it saw as one line.
TEST_F(RegistryTest, AnswersHostProgramsRelyOn) {
    // The value "bare" is stored as 3 bytes with no NUL.
    HKEY key = Create(HKEY_CURRENT_USER, "Software\\Answers");
    ASSERT_EQ(RegSetValueExA(key, "bare", 0, REG_SZ, reinterpret_cast<const BYTE*>("abc"), 3),
              ERROR_SUCCESS);
    ASSERT_EQ(SetDword(key, "LongName", 9), ERROR_SUCCESS);
    // Last in the enumeration order, so the rows that enumerate by index see the two above.
    ASSERT_EQ(RegSetValueExA(key, "zero", 0, REG_SZ, reinterpret_cast<const BYTE*>(""), 0),
              ERROR_SUCCESS);
    // Joins three numbers with spaces, so a failing case prints all of them. A bool argument
    // becomes 0 or 1, and some cases pack two facts into one number, such as type * 100 + flag.
    auto line = [](LONG rc, DWORD a, DWORD b) {
        return std::to_string(rc) + " " + std::to_string(a) + " " + std::to_string(b);
    };
    // what labels the case in the failure message. run performs the calls and returns the line.
    // expected is the line it must equal.
    struct Case {
        const char* what;
        std::function<std::string()> run;
        std::string expected; // "result first second"
    };
    // The cases run in order on the same key. The later ones add subkeys but no values, so the
    // value indices 0 bare, 1 LongName and 2 zero hold for each case.
    const Case cases[] = {
        {"a string stored without its NUL gets one where there is room",
         [&] {
             // With 8 bytes of room, the query writes a NUL at buf[3] past the 3 stored bytes, but
             // size still reports 3.
             char buf[8];
             std::memset(buf, 'x', sizeof(buf));
             DWORD size = sizeof(buf);
             LONG rc = RegQueryValueExA(key, "bare", nullptr, nullptr, reinterpret_cast<BYTE*>(buf),
                                        &size);
             return line(rc, size, buf[3] == '\0' && std::strcmp(buf, "abc") == 0);
         },
         line(ERROR_SUCCESS, 3, 1)},
        {"and none where there is not",
         [&] {
             char buf[4] = {'x', 'x', 'x', 'x'};
             // A size exactly equal to the 3 stored bytes succeeds without room for a NUL, and
             // buf[3] keeps its 'x'.
             DWORD size = 3;
             LONG rc = RegQueryValueExA(key, "bare", nullptr, nullptr, reinterpret_cast<BYTE*>(buf),
                                        &size);
             return line(rc, size, buf[3] == 'x');
         },
         line(ERROR_SUCCESS, 3, 1)},
        {"enumerated values are terminated alike",
         [&] {
             // Index 0 is "bare". The enumerated data must come back NUL-terminated just as the
             // query's did.
             char name[8];
             DWORD nameSize = sizeof(name);
             char buf[8];
             std::memset(buf, 'x', sizeof(buf));
             DWORD size = sizeof(buf);
             LONG rc = RegEnumValueA(key, 0, name, &nameSize, nullptr, nullptr,
                                     reinterpret_cast<BYTE*>(buf), &size);
             return line(rc, size, std::strcmp(buf, "abc") == 0);
         },
         line(ERROR_SUCCESS, 3, 1)},
        {"an empty string leaves the buffer as it was",
         [&] {
             // A REG_SZ stored with size 0 succeeds with size 0, writes nothing, and still reports
             // type REG_SZ.
             char buf[4] = {'x', 'x', 'x', 'x'};
             DWORD size = sizeof(buf);
             DWORD type = 0;
             LONG rc =
                 RegQueryValueExA(key, "zero", nullptr, &type, reinterpret_cast<BYTE*>(buf), &size);
             return line(rc, size, type * 100 + (buf[0] == 'x'));
         },
         line(ERROR_SUCCESS, 0, REG_SZ * 100 + 1)},
        {"and so does an empty one enumerated",
         [&] {
             // Index 2 is "zero", the last value in the order.
             char name[8];
             DWORD nameSize = sizeof(name);
             char buf[4] = {'x', 'x', 'x', 'x'};
             DWORD size = sizeof(buf);
             LONG rc = RegEnumValueA(key, 2, name, &nameSize, nullptr, nullptr,
                                     reinterpret_cast<BYTE*>(buf), &size);
             return line(rc, size, buf[0] == 'x' && std::strcmp(name, "zero") == 0);
         },
         line(ERROR_SUCCESS, 0, 1)},
        {"a name too long for its buffer keeps the size given and tells type and data size",
         [&] {
             // "LongName" needs 9 bytes, but only 4 are given. The result is ERROR_MORE_DATA with
             // nameSize left at 4, while type and data size are still filled, giving REG_DWORD *
             // 100 + 4.
             char name[4];
             DWORD nameSize = sizeof(name);
             DWORD type = 0;
             DWORD size = 0;
             LONG rc = RegEnumValueA(key, 1, name, &nameSize, nullptr, &type, nullptr, &size);
             return line(rc, nameSize, type * 100 + size);
         },
         line(ERROR_MORE_DATA, 4, REG_DWORD * 100 + 4)},
        {"data too long for their buffer tell the type and the size needed",
         [&] {
             // The name fits, but 2 data bytes cannot hold the 4-byte DWORD, so size reports the 4
             // needed along with the type.
             char name[16];
             DWORD nameSize = sizeof(name);
             DWORD type = 0;
             BYTE data[2];
             DWORD size = sizeof(data);
             LONG rc = RegEnumValueA(key, 1, name, &nameSize, nullptr, &type, data, &size);
             return line(rc, type, size);
         },
         line(ERROR_MORE_DATA, REG_DWORD, 4)},
        {"a missing value asked for its size gets 0",
         [&] {
             // The size is preset to 99 so the case can see it reset to 0 for a value that does
             // not exist.
             DWORD size = 99;
             DWORD type = 0;
             LONG rc = RegQueryValueExA(key, "missing", nullptr, &type, nullptr, &size);
             return line(rc, size, 0);
         },
         line(ERROR_FILE_NOT_FOUND, 0, 0)},
        {"an empty subkey deletes the key behind the handle",
         [&] {
             // An empty subkey names the handle's own key. After the delete, the name cannot be
             // opened and the handle reports ERROR_KEY_DELETED.
             HKEY gone = Create(key, "Gone");
             LONG rc = RegDeleteKeyA(gone, "");
             HKEY again = nullptr;
             LONG open = RegOpenKeyExA(key, "Gone", 0, KEY_READ, &again);
             LONG use = SetDword(gone, "v", 1);
             RegCloseKey(gone);
             return line(rc, static_cast<DWORD>(open), static_cast<DWORD>(use));
         },
         line(ERROR_SUCCESS, ERROR_FILE_NOT_FOUND, ERROR_KEY_DELETED)},
        {"but not one with subkeys, nor a hive",
         [&] {
             // Creating Parent\Child and closing it leaves Parent holding a subkey.
             HKEY parent = Create(key, "Parent\\Child");
             RegCloseKey(parent);
             HKEY p = nullptr;
             RegOpenKeyExA(key, "Parent", 0, KEY_ALL_ACCESS, &p);
             LONG rc = RegDeleteKeyA(p, "");
             RegCloseKey(p);
             // An empty subkey under HKEY_CURRENT_USER would name the hive itself, which is
             // refused the same way.
             return line(rc, static_cast<DWORD>(RegDeleteKeyA(HKEY_CURRENT_USER, "")), 0);
         },
         line(ERROR_ACCESS_DENIED, ERROR_ACCESS_DENIED, 0)},
        {"a null parent is refused with the result handle left as it was",
         [&] {
             // k starts as key, so the case can see that a null parent leaves it untouched. A
             // missing subkey instead sets the result to nullptr, packed as absent * 10 + 1.
             HKEY k = key;
             LONG rc = RegOpenKeyExA(nullptr, "Software", 0, KEY_READ, &k);
             HKEY missing = key;
             LONG absent = RegOpenKeyExA(key, "Absent", 0, KEY_READ, &missing);
             return line(rc, k == key, static_cast<DWORD>(absent) * 10 + (missing == nullptr));
         },
         line(ERROR_INVALID_HANDLE, 1, ERROR_FILE_NOT_FOUND * 10 + 1)},
        {"a path with a leading backslash is refused",
         [&] {
             HKEY k = nullptr;
             LONG open = RegOpenKeyExA(HKEY_CURRENT_USER, "\\Software", 0, KEY_READ, &k);
             LONG create =
                 RegCreateKeyExA(HKEY_CURRENT_USER, "\\Software\\New", 0, nullptr,
                                 REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &k, nullptr);
             // This delete names the test's own key, so a wrong success here would remove it.
             LONG del = RegDeleteKeyA(HKEY_CURRENT_USER, "\\Software\\Answers");
             return line(open, static_cast<DWORD>(create), static_cast<DWORD>(del));
         },
         line(ERROR_BAD_PATHNAME, ERROR_BAD_PATHNAME, ERROR_BAD_PATHNAME)},
    };
    // Every case runs even after a failure, and the message names the case that differed.
    for (const auto& c : cases) {
        EXPECT_EQ(c.run(), c.expected) << c.what;
    }
    RegCloseKey(key);
}

TEST_F(RegistryTest, AStoreWithAnEmptyKeyNameIsDamaged) {
    // Such a key would list a subkey named "" that opens its own parent: a walk of the store
    // would never end.
    for (const char* path : {"HKCU\\Software\\", "HKCU\\\\Software", "\\HKCU"}) {
        {
            // Replaces the store with a header and one key line whose path has an empty component:
            // trailing, doubled or leading.
            std::ofstream out(m_dir + "/registry", std::ios::binary | std::ios::trunc);
            out << "vx7000cast-registry 1\nkey " << path << "\n";
        }
        HKEY key = nullptr;
        // Any open reads the damaged file and must report ERROR_BADDB for each of the three paths.
        EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software", 0, KEY_READ, &key), ERROR_BADDB)
            << path;
    }
}

TEST_F(RegistryTest, StoreIsOwnerOnlyAndACorruptFileIsLeftAlone) {
    RegCloseKey(Create(HKEY_CURRENT_USER, "Software\\Perm"));
    struct stat st {};
    ASSERT_EQ(::stat((m_dir + "/registry").c_str(), &st), 0);
    // The store file is readable and writable by its owner only.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // A store in a folder that does not exist yet is created owner-only.
    std::string nested = m_dir + "/a/b";
    ::setenv(kRegistryDirEnv, nested.c_str(), 1);
    // kRegistryDirEnv moves the store. Missing folders are created, and the innermost must be
    // 0700.
    RegCloseKey(Create(HKEY_CURRENT_USER, "Software\\Nested"));
    ASSERT_EQ(::stat(nested.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // A folder that others may write to, or that another user owns, is refused: they could put
    // a store of their own there. Only root can give a folder to another user.
    const struct {
        // mode is applied to a fresh folder, foreign gives it to another owner, and result is what
        // the create must return. Example: 0730 lets the group write and is refused, while 0755
        // lets no one else write and is accepted.
        mode_t mode;
        bool foreign; // owned by another user
        LONG result;
    } folders[] = {{0777, false, ERROR_CANTOPEN},
                   {0730, false, ERROR_CANTOPEN},
                   {0755, false, ERROR_SUCCESS},
                   {0700, true, ERROR_CANTOPEN}};
    for (const auto& f : folders) {
        // Changing a folder's owner needs root, so without it that row is skipped with a note on
        // stderr.
        if (f.foreign && ::geteuid() != 0) {
            std::fprintf(stderr, "the row of a folder owned by another user needs root\n");
            continue;
        }
        std::string dir = m_dir + "/mode" + std::to_string(f.mode) + (f.foreign ? "foreign" : "");
        ASSERT_EQ(::mkdir(dir.c_str(), 0700), 0);
        // mkdir's mode is reduced by the umask, so chmod sets the exact mode of the row.
        ASSERT_EQ(::chmod(dir.c_str(), f.mode), 0);
        if (f.foreign) {
            // geteuid() + 4242 is simply some other user; a gid of -1 leaves the group unchanged.
            ASSERT_EQ(::chown(dir.c_str(), ::geteuid() + 4242, static_cast<gid_t>(-1)), 0);
        }
        ::setenv(kRegistryDirEnv, dir.c_str(), 1);
        HKEY key = nullptr;
        EXPECT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Open", 0, nullptr,
                                  REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key, nullptr),
                  f.result)
            << std::oct << f.mode << (f.foreign ? " owned by another user" : "");
        // A refused folder must not receive a store file.
        EXPECT_EQ(std::filesystem::exists(dir + "/registry"), f.result == ERROR_SUCCESS);
        RegCloseKey(key);
    }
    ::setenv(kRegistryDirEnv, m_dir.c_str(), 1);

    // The value line here does not parse.
    std::string corrupt = "vx7000cast-registry 1\nkey HKCU\\Software\nvalue =x 4 0\n";
    {
        std::ofstream out(m_dir + "/registry", std::ios::binary | std::ios::trunc);
        out << corrupt;
    }
    HKEY key = nullptr;
    // Both open and create must refuse the damaged store.
    EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software", 0, KEY_READ, &key), ERROR_BADDB);
    EXPECT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\X", 0, nullptr, REG_OPTION_NON_VOLATILE,
                              KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_BADDB);
    // The file must still hold exactly what was written.
    EXPECT_EQ(File(m_dir + "/registry"), corrupt) << "a file that does not parse is not replaced";
}

// Another process's change is seen even when the file looks the same from outside: same inode
// (a freed one handed out again), same size, and times within one tick of the file system's clock.
TEST_F(RegistryTest, AChangeThatKeepsTheFilesStampIsSeen) {
    const std::string file = m_dir + "/registry";
    // Writes the value as 8 hex digits, lowest byte first, so every rewrite has the same length.
    // Example: 1 gives "01000000" and 1001 (0x3E9) gives "e9030000". Truncating an existing file
    // keeps its inode.
    auto writeInPlace = [&file](DWORD value) {
        char hex[9];
        std::snprintf(hex, sizeof(hex), "%02x%02x%02x%02x", value & 0xFF, (value >> 8) & 0xFF,
                      (value >> 16) & 0xFF, value >> 24);
        std::string text = "vx7000cast-registry 1\nkey HKCU\nkey HKCU\\Software\nkey "
                           "HKCU\\Software\\Stale\nvalue =v 4 " +
                           std::string(hex) + "\nkey HKLM\n";
        std::ofstream out(file, std::ios::binary | std::ios::trunc); // same inode, same size
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
    };
    // The store file and the key exist before the test starts rewriting the file by hand.
    RegCloseKey(Create(HKEY_CURRENT_USER, "Software\\Stale"));
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Stale", 0, KEY_READ, &key),
              ERROR_SUCCESS);
    // Most rounds fall within one tick of the clock that stamps files.
    for (DWORD round = 1; round <= 100; ++round) {
        // Each round rewrites twice in quick succession. Every read through the open handle must
        // return the value just written.
        writeInPlace(round);
        DWORD dw = 0;
        ASSERT_EQ(GetDword(key, "v", dw), ERROR_SUCCESS);
        ASSERT_EQ(dw, round);
        writeInPlace(round + 1000);
        ASSERT_EQ(GetDword(key, "v", dw), ERROR_SUCCESS);
        // round + 1000 is at most 1100, which still fits in 8 digits, so the size never changes.
        ASSERT_EQ(dw, round + 1000) << "round " << round;
    }
    RegCloseKey(key);
}

// Processes and threads that change the store at once lose none of each other's changes.
TEST_F(RegistryTest, ConcurrentWritersLoseNothing) {
    constexpr int kProcesses = 4;
    constexpr int kValues = 25;
    std::vector<pid_t> children;
    // Each of the four children writes 25 values p * 1000 + i under its own key Pp, and reopens
    // the key on every iteration.
    for (int p = 0; p < kProcesses; ++p) {
        pid_t pid = ::fork();
        if (pid == 0) {
            bool ok = true;
            for (int i = 0; i < kValues; ++i) {
                HKEY key = nullptr;
                std::string sub = "Software\\Shared\\P" + std::to_string(p);
                ok = ok && RegCreateKeyExA(HKEY_CURRENT_USER, sub.c_str(), 0, nullptr,
                                           REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key,
                                           nullptr) == ERROR_SUCCESS;
                std::string name = "v" + std::to_string(i);
                ok = ok &&
                     SetDword(key, name.c_str(), static_cast<DWORD>(p * 1000 + i)) == ERROR_SUCCESS;
                RegCloseKey(key);
            }
            ::_exit(ok ? 0 : 1);
        }
        children.push_back(pid);
    }
    // Two threads in the parent write under T0 and T1 while the children run. Their return codes
    // are not checked here; the final read decides.
    std::vector<std::thread> threads;
    for (int t = 0; t < 2; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < kValues; ++i) {
                HKEY key = nullptr;
                std::string sub = "Software\\Shared\\T" + std::to_string(t);
                RegCreateKeyExA(HKEY_CURRENT_USER, sub.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                KEY_ALL_ACCESS, nullptr, &key, nullptr);
                SetDword(key, ("v" + std::to_string(i)).c_str(), static_cast<DWORD>(i));
                RegCloseKey(key);
            }
        });
    }
    for (auto& t : threads) {
        t.join();
    }
    // Each child must exit 0, which means every one of its creates and writes succeeded.
    for (pid_t pid : children) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    // All 6 keys times 25 values, 150 in all, must be present at the end.
    for (const char* owner : {"P0", "P1", "P2", "P3", "T0", "T1"}) {
        HKEY key = nullptr;
        ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER,
                                (std::string("Software\\Shared\\") + owner).c_str(), 0, KEY_READ,
                                &key),
                  ERROR_SUCCESS)
            << owner;
        for (int i = 0; i < kValues; ++i) {
            DWORD dw = 0;
            EXPECT_EQ(GetDword(key, ("v" + std::to_string(i)).c_str(), dw), ERROR_SUCCESS)
                << owner << " v" << i;
        }
        RegCloseKey(key);
    }
}

} // namespace
