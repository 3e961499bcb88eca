#include "os/registry.h"
#include "os/testing.h"

#include "os/errors.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <iterator>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace os {
namespace {

constexpr const char* kHeader = "vx7000cast-registry 1";
constexpr size_t kMaxKeyComponent = 255;
constexpr size_t kMaxValueName = 16383;

std::string Lower(const std::string& s) {
    std::string out(s);
    for (auto& c : out) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return out;
}

struct Value {
    std::string name; // as created
    DWORD type = REG_NONE;
    std::string data; // raw bytes
};

struct Key {
    std::string path;                    // full path as created, "HKCU\\A\\B"
    std::map<std::string, Value> values; // by lower-case name
};

// The whole store: keys by lower-case full path. A hive root key always exists.
struct Tree {
    std::map<std::string, Key> keys;
};

// ---- text form -------------------------------------------------------------------------------

std::string Escape(const std::string& s) {
    static const char* hex = "0123456789abcdef";
    std::string out;
    for (unsigned char c : s) {
        if (c <= 0x20 || c == '%' || c == 0x7f) {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

bool Unescape(const std::string& s, std::string& out) {
    out.clear();
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '%') {
            out += s[i];
            continue;
        }
        if (i + 2 >= s.size()) {
            return false;
        }
        int hi = HexDigit(s[i + 1]);
        int lo = HexDigit(s[i + 2]);
        if (hi < 0 || lo < 0) {
            return false;
        }
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
    }
    return true;
}

std::string Serialize(const Tree& tree) {
    static const char* hex = "0123456789abcdef";
    std::string out = std::string(kHeader) + "\n";
    for (const auto& [lower, key] : tree.keys) {
        out += "key " + Escape(key.path) + "\n";
        for (const auto& [lname, value] : key.values) {
            out += "value =" + Escape(value.name) + " " + std::to_string(value.type) + " ";
            for (unsigned char c : value.data) {
                out += hex[c >> 4];
                out += hex[c & 15];
            }
            out += "\n";
        }
    }
    return out;
}

std::vector<std::string> SplitWords(const std::string& line) {
    std::vector<std::string> words;
    size_t i = 0;
    while (i <= line.size()) {
        size_t j = line.find(' ', i);
        if (j == std::string::npos) {
            j = line.size();
        }
        words.push_back(line.substr(i, j - i));
        i = j + 1;
    }
    return words;
}

// A stored key path names a hive and each key below it; an empty part (a path
// ending in a backslash, a doubled one) would list a subkey named "" that
// opens its own parent, so a walk of the store would never end.
bool WellFormedPath(const std::string& path) {
    if (path.empty() || path.front() == '\\' || path.back() == '\\') {
        return false;
    }
    return path.find("\\\\") == std::string::npos;
}

bool Parse(const std::string& text, Tree& tree) {
    tree.keys.clear();
    size_t pos = 0;
    bool first = true;
    Key* current = nullptr;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) {
            return false; // every line ends with a newline; a cut file is not a registry
        }
        std::string line = text.substr(pos, end - pos);
        pos = end + 1;
        if (first) {
            if (line != kHeader) {
                return false;
            }
            first = false;
            continue;
        }
        std::vector<std::string> w = SplitWords(line);
        if (w.size() == 2 && w[0] == "key") {
            std::string path;
            if (!Unescape(w[1], path) || !WellFormedPath(path)) {
                return false;
            }
            Key& k = tree.keys[Lower(path)];
            k.path = path;
            current = &k;
        } else if (w.size() == 4 && w[0] == "value" && current != nullptr && !w[1].empty() &&
                   w[1][0] == '=') {
            Value v;
            if (!Unescape(w[1].substr(1), v.name)) {
                return false;
            }
            char* stop = nullptr;
            unsigned long type = std::strtoul(w[2].c_str(), &stop, 10);
            if (w[2].empty() || *stop != '\0' || type > 0xFFFFFFFFul) {
                return false;
            }
            v.type = static_cast<DWORD>(type);
            if (w[3].size() % 2 != 0) {
                return false;
            }
            for (size_t i = 0; i < w[3].size(); i += 2) {
                int hi = HexDigit(w[3][i]);
                int lo = HexDigit(w[3][i + 1]);
                if (hi < 0 || lo < 0) {
                    return false;
                }
                v.data += static_cast<char>(hi * 16 + lo);
            }
            current->values[Lower(v.name)] = std::move(v);
        } else {
            return false;
        }
    }
    return !first || text.empty();
}

// ---- the store on disk -----------------------------------------------------------------------

// The store's folder, and in `shared` a folder above it that lies in a place everybody may
// write to (empty when there is none), which must then be this user's own as well.
std::string StoreFolder(std::string& shared) {
    shared.clear();
    if (const char* dir = std::getenv(kRegistryDirEnv); dir != nullptr && *dir != '\0') {
        return dir;
    }
    std::string base;
    if (const char* state = std::getenv("XDG_STATE_HOME"); state != nullptr && *state == '/') {
        base = state;
    } else if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
        base = std::string(home) + "/.local/state";
    } else {
        base = "/tmp/vx7000cast-" + std::to_string(::getuid());
        shared = base;
    }
    return base + "/vx7000cast";
}

bool MakeFolder(const std::string& path) {
    for (size_t i = 1; i <= path.size(); ++i) {
        if (i == path.size() || path[i] == '/') {
            std::string part = path.substr(0, i);
            if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
                return false;
            }
        }
    }
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The store names the libraries that get loaded, so nobody else may change what is in its
// folder: the folder must belong to this user and be closed to writes by anybody else.
bool PrivateFolder(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
           (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// An open handle: which key it names and what it may do.
struct OpenKey {
    std::string lowerPath;
    REGSAM access = 0;
};

// Process-wide state. The lock file serialises processes; `mutex` serialises this process's
// threads and guards the handle table and the cached tree.
struct Registry {
    std::mutex mutex;
    std::map<std::uintptr_t, OpenKey> handles;
    std::uintptr_t nextHandle = 0x1000;
    std::string cachedFolder;
    std::string cachedText; // the file the cached tree was read from or written to
    Tree cached;
    bool cacheValid = false;
    // Moves on whenever the cached tree is replaced or written: the content stamp.
    std::uint64_t generation = 0;
};

Registry& TheRegistry() {
    static Registry* r = new Registry(); // lives to the end of the process
    return *r;
}

// Holds the cross-process lock for one operation and gives access to the current tree.
class Session {
public:
    Session(Registry& reg, bool write) : m_reg(reg), m_write(write) {}
    ~Session() {
        if (m_lockFd >= 0) {
            ::flock(m_lockFd, LOCK_UN);
            ::close(m_lockFd);
        }
    }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // Takes the lock and loads the tree. Returns ERROR_SUCCESS or the reason it failed.
    LONG Open() {
        std::string shared;
        m_folder = StoreFolder(shared);
        // The folder is made on the first use; a folder that is there and private is taken
        // without walking its path again.
        if ((!PrivateFolder(m_folder) && (!MakeFolder(m_folder) || !PrivateFolder(m_folder))) ||
            (!shared.empty() && !PrivateFolder(shared))) {
            return ERROR_CANTOPEN;
        }
        m_file = m_folder + "/registry";
        std::string lockName = m_folder + "/registry.lock";
        m_lockFd = ::open(lockName.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (m_lockFd < 0) {
            return ERROR_CANTOPEN;
        }
        while (::flock(m_lockFd, m_write ? LOCK_EX : LOCK_SH) != 0) {
            if (errno != EINTR) {
                return ERROR_CANTOPEN;
            }
        }
        // The cache is only as good as the bytes it came from: the file's times, size and inode
        // can stay the same across a change (a coarse clock, an inode handed out again).
        std::string text;
        if (int err = ReadAll(m_file, text); err != 0 && err != ENOENT) {
            return ERROR_CANTOPEN;
        }
        if (m_reg.cacheValid && m_reg.cachedFolder == m_folder && m_reg.cachedText == text) {
            return ERROR_SUCCESS;
        }
        Tree tree;
        if (!Parse(text, tree)) {
            m_reg.cacheValid = false;
            return ERROR_BADDB;
        }
        for (const char* hive : {"HKCU", "HKLM"}) {
            Key& k = tree.keys[Lower(hive)];
            k.path = hive;
        }
        m_reg.cached = std::move(tree);
        m_reg.cachedFolder = m_folder;
        m_reg.cachedText = std::move(text);
        m_reg.cacheValid = true;
        ++m_reg.generation;
        return ERROR_SUCCESS;
    }

    Tree& tree() { return m_reg.cached; }

    // Writes the tree back: a new owner-only file renamed over the old one.
    LONG Commit() {
        std::string text = Serialize(m_reg.cached);
        std::string tmp = m_file + ".tmp." + std::to_string(::getpid());
        ::unlink(tmp.c_str());
        int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0) {
            m_reg.cacheValid = false;
            return ERROR_CANTWRITE;
        }
        bool ok = true;
        size_t done = 0;
        while (ok && done < text.size()) {
            ssize_t n = ::write(fd, text.data() + done, text.size() - done);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            ok = n > 0;
            if (ok) {
                done += static_cast<size_t>(n);
            }
        }
        ok = ok && ::fsync(fd) == 0;
        ok = (::close(fd) == 0) && ok;
        ok = ok && ::rename(tmp.c_str(), m_file.c_str()) == 0;
        if (!ok) {
            ::unlink(tmp.c_str());
            m_reg.cacheValid = false; // the tree in memory no longer matches the file
            return ERROR_CANTWRITE;
        }
        m_reg.cachedText = std::move(text);
        ++m_reg.generation;
        return ERROR_SUCCESS;
    }

    // Drops changes made to the cached tree that were not committed.
    void Discard() { m_reg.cacheValid = false; }

private:
    // Reads the whole file; 0 or the errno of the failure (ENOENT: there is no file yet).
    static int ReadAll(const std::string& file, std::string& out) {
        int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0) {
            return errno;
        }
        char buf[65536];
        for (;;) {
            ssize_t n = ::read(fd, buf, sizeof(buf));
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n < 0) {
                int err = errno;
                ::close(fd);
                return err;
            }
            if (n == 0) {
                break;
            }
            out.append(buf, static_cast<size_t>(n));
        }
        ::close(fd);
        return 0;
    }

    Registry& m_reg;
    bool m_write;
    std::string m_folder;
    std::string m_file;
    int m_lockFd = -1;
};

std::uintptr_t HandleValue(HKEY key) {
    return reinterpret_cast<std::uintptr_t>(key);
}

// Resolves a handle to the lower-case path of its key and its rights (caller holds the mutex).
std::optional<OpenKey> Resolve(Registry& reg, HKEY key) {
    if (key == HKEY_CURRENT_USER) {
        return OpenKey{"hkcu", KEY_ALL_ACCESS};
    }
    if (key == HKEY_LOCAL_MACHINE) {
        return OpenKey{"hklm", KEY_ALL_ACCESS};
    }
    auto it = reg.handles.find(HandleValue(key));
    if (it == reg.handles.end()) {
        return std::nullopt;
    }
    return it->second;
}

// Splits "A\\B\\C" into its parts; empty parts (doubled or trailing separators) are skipped.
// A path that starts with a separator is refused (ERROR_BAD_PATHNAME); ERROR_BADKEY for a part
// that is too long.
LONG SplitPath(LPCSTR subKey, std::vector<std::string>& parts) {
    parts.clear();
    if (subKey == nullptr) {
        return ERROR_SUCCESS;
    }
    if (subKey[0] == '\\') {
        return ERROR_BAD_PATHNAME;
    }
    std::string s(subKey);
    size_t i = 0;
    while (i <= s.size()) {
        size_t j = s.find('\\', i);
        if (j == std::string::npos) {
            j = s.size();
        }
        if (j > i) {
            std::string part = s.substr(i, j - i);
            if (part.size() > kMaxKeyComponent) {
                return ERROR_BADKEY;
            }
            parts.push_back(part);
        }
        i = j + 1;
    }
    return ERROR_SUCCESS;
}

bool HasSubkeys(const Tree& tree, const std::string& lowerPath) {
    std::string prefix = lowerPath + "\\";
    auto it = tree.keys.lower_bound(prefix);
    return it != tree.keys.end() && it->first.compare(0, prefix.size(), prefix) == 0;
}

HKEY NewHandle(Registry& reg, const std::string& lowerPath, REGSAM access) {
    std::uintptr_t value = reg.nextHandle;
    reg.nextHandle += 4; // never reused in this process
    reg.handles[value] = OpenKey{lowerPath, access};
    return reinterpret_cast<HKEY>(value);
}

LONG OpenOrCreate(HKEY key, LPCSTR subKey, DWORD options, REGSAM access, PHKEY result,
                  DWORD* disposition, bool create) {
    if (result == nullptr) {
        return ERROR_INVALID_PARAMETER;
    }
    *result = nullptr;
    if (create && options != REG_OPTION_NON_VOLATILE) {
        return ERROR_INVALID_PARAMETER;
    }
    std::vector<std::string> parts;
    if (LONG rc = SplitPath(subKey, parts); rc != ERROR_SUCCESS) {
        return rc;
    }
    Registry& reg = TheRegistry();
    std::lock_guard<std::mutex> guard(reg.mutex);
    std::optional<OpenKey> base = Resolve(reg, key);
    if (!base) {
        return ERROR_INVALID_HANDLE;
    }
    Session session(reg, create);
    if (LONG rc = session.Open(); rc != ERROR_SUCCESS) {
        return rc;
    }
    Tree& tree = session.tree();
    auto baseIt = tree.keys.find(base->lowerPath);
    if (baseIt == tree.keys.end()) {
        return ERROR_KEY_DELETED;
    }
    std::string path = baseIt->second.path;
    std::string lower = base->lowerPath;
    bool created = false;
    for (const auto& part : parts) {
        path += "\\" + part;
        lower += "\\" + Lower(part);
        if (tree.keys.find(lower) == tree.keys.end()) {
            if (!create) {
                return ERROR_FILE_NOT_FOUND;
            }
            Key& k = tree.keys[lower];
            k.path = path;
            created = true;
        } else {
            path = tree.keys[lower].path; // keep the case it was created with
        }
    }
    if (created) {
        if (LONG rc = session.Commit(); rc != ERROR_SUCCESS) {
            return rc;
        }
    }
    *result = NewHandle(reg, lower, access);
    if (disposition != nullptr) {
        *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
    }
    return ERROR_SUCCESS;
}

// Runs `op` on the key behind `key` with the store loaded; `write` commits the tree afterwards
// when `op` succeeded.
template <typename Op> LONG WithKey(HKEY key, REGSAM needed, bool write, Op op) {
    Registry& reg = TheRegistry();
    std::lock_guard<std::mutex> guard(reg.mutex);
    std::optional<OpenKey> handle = Resolve(reg, key);
    if (!handle) {
        return ERROR_INVALID_HANDLE;
    }
    if ((handle->access & needed) != needed) {
        return ERROR_ACCESS_DENIED;
    }
    Session session(reg, write);
    if (LONG rc = session.Open(); rc != ERROR_SUCCESS) {
        return rc;
    }
    auto it = session.tree().keys.find(handle->lowerPath);
    if (it == session.tree().keys.end()) {
        return ERROR_KEY_DELETED;
    }
    LONG rc = op(session.tree(), it->second);
    if (write) {
        if (rc == ERROR_SUCCESS) {
            rc = session.Commit();
        } else {
            session.Discard();
        }
    }
    return rc;
}

// A string stored without its terminating NUL reads back with one when the caller's buffer of
// `capacity` bytes has room for it (the data are already copied to `data`). An empty string has
// no bytes to terminate: the caller's buffer is left as it was.
void TerminateString(const Value& v, BYTE* data, DWORD capacity) {
    const size_t n = v.data.size();
    if (v.type == REG_SZ && n > 0 && v.data.back() != '\0' && capacity > n) {
        data[n] = 0;
    }
}

std::string ValueName(LPCSTR name) {
    return name == nullptr ? std::string() : std::string(name);
}

} // namespace

LONG RegCreateKeyExA(HKEY key, LPCSTR subKey, DWORD reserved, LPSTR className, DWORD options,
                     REGSAM access, const void* security, PHKEY result, DWORD* disposition) {
    (void)reserved;
    (void)className;
    (void)security;
    return OpenOrCreate(key, subKey, options, access, result, disposition, true);
}

LONG RegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD options, REGSAM access, PHKEY result) {
    (void)options;
    if (key == nullptr && result != nullptr) {
        return ERROR_INVALID_HANDLE; // refused before anything is opened: *result stays as it was
    }
    return OpenOrCreate(key, subKey, REG_OPTION_NON_VOLATILE, access, result, nullptr, false);
}

LONG RegSetValueExA(HKEY key, LPCSTR name, DWORD reserved, DWORD type, const BYTE* data,
                    DWORD size) {
    (void)reserved;
    if (data == nullptr && size != 0) {
        return ERROR_INVALID_PARAMETER;
    }
    std::string valueName = ValueName(name);
    if (valueName.size() > kMaxValueName) {
        return ERROR_INVALID_PARAMETER;
    }
    return WithKey(key, KEY_SET_VALUE, true, [&](Tree&, Key& k) -> LONG {
        Value v;
        v.name = valueName;
        v.type = type;
        v.data.assign(reinterpret_cast<const char*>(data), size);
        k.values[Lower(valueName)] = std::move(v);
        return ERROR_SUCCESS;
    });
}

LONG RegQueryValueExA(HKEY key, LPCSTR name, DWORD* reserved, DWORD* type, BYTE* data,
                      DWORD* size) {
    (void)reserved;
    if (data != nullptr && size == nullptr) {
        return ERROR_INVALID_PARAMETER;
    }
    std::string valueName = Lower(ValueName(name));
    return WithKey(key, KEY_QUERY_VALUE, false, [&](Tree&, Key& k) -> LONG {
        auto it = k.values.find(valueName);
        if (it == k.values.end()) {
            if (data == nullptr && size != nullptr) {
                *size = 0;
            }
            return ERROR_FILE_NOT_FOUND;
        }
        const Value& v = it->second;
        if (type != nullptr) {
            *type = v.type;
        }
        DWORD needed = static_cast<DWORD>(v.data.size());
        if (data == nullptr) {
            if (size != nullptr) {
                *size = needed;
            }
            return ERROR_SUCCESS;
        }
        if (*size < needed) {
            *size = needed;
            return ERROR_MORE_DATA;
        }
        std::memcpy(data, v.data.data(), needed);
        TerminateString(v, data, *size);
        *size = needed;
        return ERROR_SUCCESS;
    });
}

LONG RegDeleteValueA(HKEY key, LPCSTR name) {
    std::string valueName = Lower(ValueName(name));
    return WithKey(key, KEY_SET_VALUE, true, [&](Tree&, Key& k) -> LONG {
        return k.values.erase(valueName) == 1 ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
    });
}

LONG RegDeleteKeyA(HKEY key, LPCSTR subKey) {
    if (subKey == nullptr) {
        return ERROR_INVALID_PARAMETER;
    }
    std::vector<std::string> parts;
    if (LONG rc = SplitPath(subKey, parts); rc != ERROR_SUCCESS) {
        return rc;
    }
    std::string rel;
    for (const auto& part : parts) {
        rel += "\\" + Lower(part);
    }
    return WithKey(key, 0, true, [&](Tree& tree, Key& k) -> LONG {
        std::string target = Lower(k.path) + rel;
        if (target.find('\\') == std::string::npos) {
            return ERROR_ACCESS_DENIED; // a hive itself
        }
        auto it = tree.keys.find(target);
        if (it == tree.keys.end()) {
            return ERROR_FILE_NOT_FOUND;
        }
        if (HasSubkeys(tree, target)) {
            return ERROR_ACCESS_DENIED;
        }
        tree.keys.erase(it);
        return ERROR_SUCCESS;
    });
}

LONG RegEnumKeyExA(HKEY key, DWORD index, LPSTR name, DWORD* nameSize, DWORD* reserved,
                   LPSTR className, DWORD* classSize, void* lastWriteTime) {
    (void)reserved;
    (void)className;
    (void)classSize;
    (void)lastWriteTime;
    if (name == nullptr || nameSize == nullptr) {
        return ERROR_INVALID_PARAMETER;
    }
    return WithKey(key, KEY_ENUMERATE_SUB_KEYS, false, [&](Tree& tree, Key& k) -> LONG {
        std::string prefix = Lower(k.path) + "\\";
        DWORD n = 0;
        for (auto it = tree.keys.lower_bound(prefix); it != tree.keys.end(); ++it) {
            if (it->first.compare(0, prefix.size(), prefix) != 0) {
                break;
            }
            if (it->first.find('\\', prefix.size()) != std::string::npos) {
                continue; // deeper than one level
            }
            if (n++ != index) {
                continue;
            }
            std::string child = it->second.path.substr(it->second.path.rfind('\\') + 1);
            if (*nameSize <= child.size()) {
                *nameSize = static_cast<DWORD>(child.size());
                return ERROR_MORE_DATA;
            }
            std::memcpy(name, child.c_str(), child.size() + 1);
            *nameSize = static_cast<DWORD>(child.size());
            return ERROR_SUCCESS;
        }
        return ERROR_NO_MORE_ITEMS;
    });
}

LONG RegEnumValueA(HKEY key, DWORD index, LPSTR name, DWORD* nameSize, DWORD* reserved, DWORD* type,
                   BYTE* data, DWORD* dataSize) {
    (void)reserved;
    if (name == nullptr || nameSize == nullptr || (data != nullptr && dataSize == nullptr)) {
        return ERROR_INVALID_PARAMETER;
    }
    return WithKey(key, KEY_QUERY_VALUE, false, [&](Tree&, Key& k) -> LONG {
        if (index >= k.values.size()) {
            return ERROR_NO_MORE_ITEMS;
        }
        const Value& v = std::next(k.values.begin(), index)->second;
        DWORD needed = static_cast<DWORD>(v.data.size());
        if (*nameSize <= v.name.size()) {
            // The name size stays as given; the type and data size are told all the same.
            if (type != nullptr) {
                *type = v.type;
            }
            if (dataSize != nullptr) {
                *dataSize = needed;
            }
            return ERROR_MORE_DATA;
        }
        if (data != nullptr && *dataSize < needed) {
            if (type != nullptr) {
                *type = v.type;
            }
            *dataSize = needed;
            return ERROR_MORE_DATA;
        }
        std::memcpy(name, v.name.c_str(), v.name.size() + 1);
        *nameSize = static_cast<DWORD>(v.name.size());
        if (type != nullptr) {
            *type = v.type;
        }
        if (data != nullptr) {
            std::memcpy(data, v.data.data(), needed);
            TerminateString(v, data, *dataSize);
        }
        if (dataSize != nullptr) {
            *dataSize = needed;
        }
        return ERROR_SUCCESS;
    });
}

LONG RegCloseKey(HKEY key) {
    if (key == HKEY_CURRENT_USER || key == HKEY_LOCAL_MACHINE) {
        return ERROR_SUCCESS;
    }
    Registry& reg = TheRegistry();
    std::lock_guard<std::mutex> guard(reg.mutex);
    return reg.handles.erase(HandleValue(key)) == 1 ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

LONG RegQueryContentStamp(ULONGLONG* stamp) {
    if (stamp == nullptr) {
        return ERROR_INVALID_PARAMETER;
    }
    Registry& reg = TheRegistry();
    std::lock_guard<std::mutex> guard(reg.mutex);
    Session session(reg, false);
    if (LONG rc = session.Open(); rc != ERROR_SUCCESS) {
        return rc;
    }
    *stamp = reg.generation;
    return ERROR_SUCCESS;
}

} // namespace os

namespace os::testing {

bool ParseRegistryText(const std::string& text, std::string* canonical) {
    Tree tree;
    if (!Parse(text, tree)) {
        return false;
    }
    if (canonical != nullptr) {
        *canonical = Serialize(tree);
    }
    return true;
}

} // namespace os::testing
