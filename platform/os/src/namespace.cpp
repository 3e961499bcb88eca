// The per-user namespace of named objects.
//
// One POSIX shared-memory segment per user ("/vxos<version>.<uid>", the version of
// the table's layout, so that programs built with another layout never meet it;
// or "/vxos.<uid>.<tag>" with VX_OS_NAMESPACE=<tag>, the tag percent-encoded,
// a table of one run),
// mode 0600 and checked to belong to the user, holds a table of slots, one
// per named object: its kind, name, wait state, mapping facts and the list of
// processes holding it (pid, start time, count of references). A robust
// process-shared mutex guards the whole table; a process that dies holding it
// leaves it to the next locker, which repairs nothing because every update
// below leaves the table consistent at each store that matters.
//
// Object names are keys in this table and never reach the file system. The
// memory of a named mapping lives in its own segment named after the slot and
// its generation ("<table>.m<slot>.<gen>"), never after the name.
//
// Lifetime: a slot lives while its holder list is not empty. Every create and
// open first sweeps the table: holders whose process is gone are dropped,
// mutexes whose owning process is gone are marked abandoned, and slots left
// without holders are destroyed (their memory segment unlinked). So a process
// killed with SIGKILL leaves nothing that the next create could mistake for a
// live object. A process that exits normally drops its holds at exit.
#include "internal.h"

#include "os/handles.h"
#include "os/sync.h"
#include "os/testing.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace os::detail {

namespace {

constexpr std::uint64_t kMagic = 0x31736e736f787676ull; // "vvxosns1"
constexpr std::uint32_t kVersion = 2;
constexpr std::uint32_t kSlots = 512;
constexpr std::uint32_t kHolders = 32;
constexpr std::uint32_t kMaxPathBytes = 1024;

struct Holder {
    std::int32_t pid;
    std::uint32_t count; // references: handles and views
    std::uint64_t start;
    std::uint32_t waiting;    // threads blocked on the object
    std::uint32_t waitingAny; // of those, threads in a wait-any
    std::uint32_t eligible;   // of those, threads a hand-off may go to
    std::uint32_t reserved;
};

struct Slot {
    std::uint32_t used;
    std::uint32_t gen;
    std::uint32_t kind;
    std::uint32_t nameLen;
    std::uint64_t hash;
    WaitState st;
    std::uint64_t mapSize;
    std::uint32_t mapProtect;
    std::uint32_t mapFile;
    std::uint32_t pathLen;
    std::uint32_t reserved;
    Holder holders[kHolders];
};

struct Segment {
    std::uint64_t magic;
    std::uint32_t version;
    std::uint32_t layoutSize;
    pthread_mutex_t lock;
    Slot slots[kSlots];
    char names[kSlots][kMaxObjectName];
    char paths[kSlots][kMaxPathBytes];
};

std::uint64_t Fnv1a(const std::string& s) {
    std::uint64_t h = 1469598103934665603ull;
    for (unsigned char c : s) {
        h ^= c;
        h *= 1099511628211ull;
    }
    return h;
}

// Percent-encodes everything but [A-Za-z0-9_-]; long tags become a hash.
std::string EncodeTag(const char* raw) {
    std::string out;
    for (const char* p = raw; *p != '\0'; ++p) {
        unsigned char c = static_cast<unsigned char>(*p);
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
            c == '_' || c == '-') {
            out.push_back(static_cast<char>(c));
        } else {
            char hex[4];
            std::snprintf(hex, sizeof(hex), "%%%02X", c);
            out += hex;
        }
    }
    if (out.size() > 64) {
        char hex[24];
        std::snprintf(hex, sizeof(hex), "h%016llx", static_cast<unsigned long long>(Fnv1a(raw)));
        out = hex;
    }
    return out;
}

std::string SegmentPrefix() {
    const std::string uid = std::to_string(::geteuid());
    const char* tag = std::getenv("VX_OS_NAMESPACE");
    if (tag != nullptr && *tag != '\0') {
        return "/vxos." + uid + "." + EncodeTag(tag);
    }
    return "/vxos" + std::to_string(kVersion) + "." + uid;
}

// Opens (creating when needed) a shared-memory object that must belong to
// this user and be closed to everybody else.
int OpenOwnedShm(const std::string& name, int flags) {
    int fd = ::shm_open(name.c_str(), flags | O_RDWR | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        return -1;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || st.st_uid != ::geteuid() || (st.st_mode & 077) != 0) {
        ::close(fd);
        errno = EACCES;
        return -1;
    }
    return fd;
}

struct State {
    std::mutex lock;
    // Published once, after `prefix`; read without the lock.
    std::atomic<Segment*> segment{nullptr};
    std::string prefix;
};

State& Global() {
    static State* state = new State; // never destroyed: used during exit
    return *state;
}

void ReleaseAtExit();

void InitSegment(Segment* s) {
    std::memset(static_cast<void*>(s), 0, sizeof(Segment));
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED);
    pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST);
    pthread_mutex_init(&s->lock, &attr);
    pthread_mutexattr_destroy(&attr);
    s->version = kVersion;
    s->layoutSize = sizeof(Segment);
    __atomic_store_n(&s->magic, kMagic, __ATOMIC_RELEASE);
}

Segment* OpenSegment(DWORD& error) {
    State& g = Global();
    std::lock_guard<std::mutex> guard(g.lock);
    if (Segment* open = g.segment.load(std::memory_order_acquire)) {
        return open;
    }
    g.prefix = SegmentPrefix();
    int fd = OpenOwnedShm(g.prefix, O_CREAT);
    if (fd < 0) {
        error = ErrnoToError(errno);
        return nullptr;
    }
    // The file lock serialises the first initialisation; a creator that died
    // half-way leaves a segment without its magic, which the next one redoes.
    while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
    }
    struct stat st {};
    bool fresh = false;
    if (::fstat(fd, &st) != 0) {
        error = ErrnoToError(errno);
        ::close(fd);
        return nullptr;
    }
    if (st.st_size == 0) {
        if (::ftruncate(fd, sizeof(Segment)) != 0) {
            error = ErrnoToError(errno);
            ::close(fd);
            return nullptr;
        }
        fresh = true;
    } else if (static_cast<std::size_t>(st.st_size) != sizeof(Segment)) {
        error = ERROR_INVALID_DATA;
        ::close(fd);
        return nullptr;
    }
    void* p = ::mmap(nullptr, sizeof(Segment), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (p == MAP_FAILED) {
        error = ErrnoToError(errno);
        ::close(fd);
        return nullptr;
    }
    auto* s = static_cast<Segment*>(p);
    if (fresh || __atomic_load_n(&s->magic, __ATOMIC_ACQUIRE) != kMagic) {
        InitSegment(s);
    } else if (s->version != kVersion || s->layoutSize != sizeof(Segment)) {
        ::munmap(p, sizeof(Segment));
        ::close(fd);
        error = ERROR_INVALID_DATA;
        return nullptr;
    }
    ::flock(fd, LOCK_UN);
    ::close(fd);
    g.segment.store(s, std::memory_order_release);
    std::atexit(ReleaseAtExit);
    return s;
}

Segment* Seg() {
    return Global().segment.load(std::memory_order_acquire);
}

std::string BackingName(std::uint32_t slot, std::uint32_t gen) {
    return Global().prefix + ".m" + std::to_string(slot) + "." + std::to_string(gen);
}

// Liveness answers of one sweep, so each process is looked at once.
class AliveCache {
public:
    bool Alive(std::int32_t pid, std::uint64_t start) {
        for (const auto& e : entries_) {
            if (e.pid == pid && e.start == start) {
                return e.alive;
            }
        }
        bool alive = ProcessAlive(pid, start);
        entries_.push_back({pid, start, alive});
        return alive;
    }

private:
    struct E {
        std::int32_t pid;
        std::uint64_t start;
        bool alive;
    };
    std::vector<E> entries_;
};

bool HasHolders(const Slot& sl) {
    for (const auto& h : sl.holders) {
        if (h.count != 0) {
            return true;
        }
    }
    return false;
}

void AbandonMutexState(WaitState& st) {
    st.ownerPid = 0;
    st.ownerTid = 0;
    st.ownerStart = 0;
    st.recursion = 0;
    st.abandoned = 1;
    Bump(st);
    WakeAll(st, true);
}

void DestroySlot(Segment& s, std::uint32_t i) {
    Slot& sl = s.slots[i];
    if (sl.kind == static_cast<std::uint32_t>(Kind::Mapping) && sl.mapFile == 0) {
        ::shm_unlink(BackingName(i, sl.gen).c_str());
    }
    sl.used = 0;
    Bump(sl.st);
    WakeAll(sl.st, true);
}

// Removes one holder with the waits it had going.
void DropHolder(Slot& sl, Holder& h) {
    sl.st.waiters -= std::min(sl.st.waiters, h.waiting);
    sl.st.anyWaiters -= std::min(sl.st.anyWaiters, h.waitingAny);
    sl.st.eligible -= std::min(sl.st.eligible, h.eligible);
    h = Holder{};
    // A release handed to a thread of a process that is gone goes back.
    if (SettleReservations(sl.st)) {
        WakeAll(sl.st, true);
    }
}

void SweepSlot(Segment& s, std::uint32_t i, AliveCache& cache) {
    Slot& sl = s.slots[i];
    if (sl.used == 0) {
        return;
    }
    for (auto& h : sl.holders) {
        if (h.count != 0 && !cache.Alive(h.pid, h.start)) {
            DropHolder(sl, h);
        }
    }
    if (sl.kind == static_cast<std::uint32_t>(Kind::Mutex) && sl.st.ownerPid != 0 &&
        !cache.Alive(sl.st.ownerPid, sl.st.ownerStart)) {
        AbandonMutexState(sl.st);
    }
    if (!HasHolders(sl)) {
        DestroySlot(s, i);
    }
}

void SweepAll(Segment& s) {
    AliveCache cache;
    for (std::uint32_t i = 0; i < kSlots; ++i) {
        SweepSlot(s, i, cache);
    }
}

bool AddHolder(Segment& s, std::uint32_t i) {
    Slot& sl = s.slots[i];
    ProcessId self = Self();
    for (auto& h : sl.holders) {
        if (h.count != 0 && h.pid == self.pid && h.start == self.start) {
            ++h.count;
            return true;
        }
    }
    for (auto& h : sl.holders) {
        if (h.count == 0) {
            h = Holder{self.pid, 1, self.start, 0, 0, 0, 0};
            return true;
        }
    }
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return false;
}

void ReleaseAtExit() {
    Segment* s = Seg();
    if (s == nullptr) {
        return;
    }
    NamespaceLock lock;
    if (!lock.ok()) {
        return;
    }
    ProcessId self = Self();
    for (std::uint32_t i = 0; i < kSlots; ++i) {
        Slot& sl = s->slots[i];
        if (sl.used == 0) {
            continue;
        }
        bool mine = false;
        for (auto& h : sl.holders) {
            if (h.count != 0 && h.pid == self.pid && h.start == self.start) {
                DropHolder(sl, h);
                mine = true;
            }
        }
        if (sl.kind == static_cast<std::uint32_t>(Kind::Mutex) && sl.st.ownerPid == self.pid &&
            sl.st.ownerStart == self.start) {
            AbandonMutexState(sl.st);
        }
        if (mine && !HasHolders(sl)) {
            DestroySlot(*s, i);
        }
    }
}

int FindSlot(const Segment& s, const std::string& name, std::uint64_t hash) {
    for (std::uint32_t i = 0; i < kSlots; ++i) {
        const Slot& sl = s.slots[i];
        if (sl.used != 0 && sl.hash == hash && sl.nameLen == name.size() &&
            std::memcmp(s.names[i], name.data(), name.size()) == 0) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

int AllocSlot(Segment& s) {
    for (std::uint32_t i = 0; i < kSlots; ++i) {
        if (s.slots[i].used == 0) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

bool CreateBacking(std::uint32_t slot, std::uint32_t gen, std::uint64_t size, std::string& name) {
    name = BackingName(slot, gen);
    for (int attempt = 0; attempt < 2; ++attempt) {
        int fd = OpenOwnedShm(name, O_CREAT | O_EXCL);
        if (fd >= 0) {
            if (::ftruncate(fd, static_cast<off_t>(size)) != 0) {
                int err = errno;
                ::close(fd);
                ::shm_unlink(name.c_str());
                SetLastError(err == EINVAL || err == EFBIG ? ERROR_NOT_ENOUGH_MEMORY
                                                           : ErrnoToError(err));
                return false;
            }
            ::close(fd);
            return true;
        }
        if (errno != EEXIST) {
            SetLastError(ErrnoToError(errno));
            return false;
        }
        // Left over from an earlier table under the same name: no slot of the
        // live table refers to it, so it is garbage.
        ::shm_unlink(name.c_str());
    }
    SetLastError(ERROR_ALREADY_EXISTS);
    return false;
}

bool FilePathOf(int fd, std::string& path) {
    char link[64];
    std::snprintf(link, sizeof(link), "/proc/self/fd/%d", fd);
    char buf[4096];
    ssize_t n = ::readlink(link, buf, sizeof(buf) - 1);
    if (n <= 0) {
        return false;
    }
    path.assign(buf, static_cast<std::size_t>(n));
    return path[0] == '/';
}

} // namespace

// ---- public pieces ----

NamespaceLock::NamespaceLock() : ok_(false) {
    DWORD error = ERROR_GEN_FAILURE;
    Segment* s = Seg();
    if (s == nullptr) {
        s = OpenSegment(error);
    }
    if (s == nullptr) {
        SetLastError(error);
        return;
    }
    int r = pthread_mutex_lock(&s->lock);
    if (r == EOWNERDEAD) {
        pthread_mutex_consistent(&s->lock);
        r = 0;
    }
    if (r != 0) {
        SetLastError(ERROR_GEN_FAILURE);
        return;
    }
    ok_ = true;
}

NamespaceLock::~NamespaceLock() {
    if (ok_) {
        pthread_mutex_unlock(&Seg()->lock);
    }
}

bool CanonicalName(LPCSTR name, std::string& out) {
    std::string n(name);
    auto strip = [&n](const char* prefix) {
        std::size_t len = std::strlen(prefix);
        if (n.size() >= len && ::strncasecmp(n.c_str(), prefix, len) == 0) {
            n.erase(0, len);
            return true;
        }
        return false;
    };
    if (!strip("Global\\")) {
        strip("Local\\");
    }
    if (n.empty()) {
        SetLastError(ERROR_INVALID_NAME);
        return false;
    }
    if (n.size() > kMaxObjectName) {
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return false;
    }
    out = std::move(n);
    return true;
}

WaitState* SlotState(std::uint32_t slot) {
    return &Seg()->slots[slot].st;
}

namespace {

// Adds `delta` to a holder's count and the object's total alike; a count
// already dropped (a sweep) is not taken below zero.
void AdjustCount(std::uint32_t& mine, std::uint32_t& total, int delta) {
    if (delta > 0) {
        mine += static_cast<std::uint32_t>(delta);
        total += static_cast<std::uint32_t>(delta);
    } else if (delta < 0) {
        auto d = std::min(mine, static_cast<std::uint32_t>(-delta));
        mine -= d;
        total -= std::min(total, d);
    }
}

} // namespace

void AdjustNamedWaiters(const NamedRef& ref, int all, int any, int eligible) {
    Slot& sl = Seg()->slots[ref.slot()];
    if (sl.used == 0 || sl.gen != ref.gen()) {
        return;
    }
    ProcessId self = Self();
    for (auto& h : sl.holders) {
        if (h.count != 0 && h.pid == self.pid && h.start == self.start) {
            AdjustCount(h.waiting, sl.st.waiters, all);
            AdjustCount(h.waitingAny, sl.st.anyWaiters, any);
            AdjustCount(h.eligible, sl.st.eligible, eligible);
            return;
        }
    }
}

void MarkNamedEligible(const NamedRef& ref) {
    Slot& sl = Seg()->slots[ref.slot()];
    if (sl.used == 0 || sl.gen != ref.gen()) {
        return;
    }
    std::uint32_t total = 0;
    for (auto& h : sl.holders) {
        if (h.count != 0) {
            h.eligible = h.waitingAny;
            total += h.waitingAny;
        }
    }
    sl.st.eligible = total;
}

bool NamedAlive(const NamedRef& ref) {
    const Slot& sl = Seg()->slots[ref.slot()];
    return sl.used != 0 && sl.gen == ref.gen();
}

void DropDeadHolders(const NamedRef& ref) {
    AliveCache cache;
    SweepSlot(*Seg(), ref.slot(), cache);
}

WaitState* NamedRef::waitState() {
    if (kind() == Kind::Mapping) {
        return nullptr;
    }
    return SlotState(slot_);
}

NamedRef::~NamedRef() {
    NamespaceLock lock;
    if (!lock.ok()) {
        return;
    }
    Segment& s = *Seg();
    Slot& sl = s.slots[slot_];
    if (sl.used == 0 || sl.gen != gen_) {
        return;
    }
    ProcessId self = Self();
    for (auto& h : sl.holders) {
        if (h.count != 0 && h.pid == self.pid && h.start == self.start) {
            if (--h.count == 0) {
                DropHolder(sl, h);
            }
            break;
        }
    }
    // Holders that died meanwhile count for nothing: the object goes with its
    // last live holder, not with the next create or open of some name.
    AliveCache cache;
    SweepSlot(s, slot_, cache);
}

NamedResult CreateOrOpenNamed(const std::string& name, const CreateParams& params) {
    NamedResult result;
    NamespaceLock lock;
    if (!lock.ok()) {
        return result;
    }
    Segment& s = *Seg();
    SweepAll(s);
    std::uint64_t hash = Fnv1a(name);
    int found = FindSlot(s, name, hash);
    if (found >= 0) {
        Slot& sl = s.slots[found];
        if (sl.kind != static_cast<std::uint32_t>(params.kind)) {
            SetLastError(ERROR_INVALID_HANDLE);
            return result;
        }
        if (!AddHolder(s, static_cast<std::uint32_t>(found))) {
            return result;
        }
        result.ref =
            std::make_shared<NamedRef>(params.kind, static_cast<std::uint32_t>(found), sl.gen);
        result.existed = true;
        return result;
    }
    if (!params.create) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return result;
    }
    int free = AllocSlot(s);
    if (free < 0) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return result;
    }
    auto i = static_cast<std::uint32_t>(free);
    Slot& sl = s.slots[i];
    std::uint32_t gen = sl.gen + 1;
    if (gen == 0) {
        gen = 1;
    }
    std::string path;
    if (params.kind == Kind::Mapping) {
        if (params.fileFd >= 0) {
            if (!FilePathOf(params.fileFd, path)) {
                SetLastError(ERROR_INVALID_HANDLE);
                return result;
            }
            if (path.size() > kMaxPathBytes) {
                SetLastError(ERROR_FILENAME_EXCED_RANGE);
                return result;
            }
        } else if (!CreateBacking(i, gen, params.size, path)) {
            return result;
        }
    }
    // Fill the slot, then publish it with `used`.
    sl.gen = gen;
    sl.kind = static_cast<std::uint32_t>(params.kind);
    sl.nameLen = static_cast<std::uint32_t>(name.size());
    sl.hash = hash;
    std::memcpy(s.names[i], name.data(), name.size());
    std::uint32_t seq = sl.st.seq.load(std::memory_order_relaxed);
    InitWaitState(sl.st, params.kind);
    sl.st.seq.store(seq + 1, std::memory_order_relaxed);
    sl.mapSize = params.size;
    sl.mapProtect = params.protect;
    sl.mapFile = params.fileFd >= 0 ? 1 : 0;
    sl.pathLen = static_cast<std::uint32_t>(path.size());
    std::memcpy(s.paths[i], path.data(), path.size());
    for (auto& h : sl.holders) {
        h = Holder{};
    }
    if (params.kind == Kind::Event) {
        sl.st.manualReset = params.manualReset ? 1 : 0;
        sl.st.signaled = params.initialState ? 1 : 0;
    } else if (params.kind == Kind::Mutex && params.initialOwner) {
        ProcessId self = Self();
        sl.st.ownerPid = self.pid;
        sl.st.ownerStart = self.start;
        sl.st.ownerTid = SelfTid();
        sl.st.recursion = 1;
    }
    sl.used = 1;
    AddHolder(s, i); // an empty holder list always has room
    result.ref = std::make_shared<NamedRef>(params.kind, i, gen);
    return result;
}

bool GetNamedMappingInfo(const NamedRef& ref, NamedMappingInfo& info) {
    NamespaceLock lock;
    if (!lock.ok()) {
        return false;
    }
    Segment& s = *Seg();
    const Slot& sl = s.slots[ref.slot()];
    if (sl.used == 0 || sl.gen != ref.gen()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    info.size = sl.mapSize;
    info.protect = sl.mapProtect;
    info.fileBacked = sl.mapFile != 0;
    info.path.assign(s.paths[ref.slot()], sl.pathLen);
    return true;
}

int OpenNamedBacking(const NamedMappingInfo& info, bool write) {
    int fd;
    if (info.fileBacked) {
        fd = ::open(info.path.c_str(), (write ? O_RDWR : O_RDONLY) | O_CLOEXEC);
    } else {
        fd = OpenOwnedShm(info.path, 0);
    }
    if (fd < 0) {
        SetLastError(ErrnoToError(errno));
    }
    return fd;
}

} // namespace os::detail

namespace os::testing {

std::vector<std::string> NamespaceSegments() {
    // The prefix is read afresh: a test may choose its namespace before the layer first runs.
    const std::string table = detail::SegmentPrefix().substr(1);
    std::vector<std::string> out;
    DIR* d = ::opendir("/dev/shm");
    if (d == nullptr) {
        return out;
    }
    while (dirent* e = ::readdir(d)) {
        std::string n = e->d_name;
        if (n == table || n.rfind(table + ".m", 0) == 0) {
            out.push_back(n);
        }
    }
    ::closedir(d);
    std::sort(out.begin(), out.end(), [&](const std::string& a, const std::string& b) {
        return (a == table) != (b == table) ? a == table : a < b;
    });
    return out;
}

std::string NamespaceTable() {
    return detail::SegmentPrefix().substr(1);
}

void RemoveNamespace() {
    for (const std::string& name : NamespaceSegments()) {
        ::shm_unlink(("/" + name).c_str());
    }
}

} // namespace os::testing
