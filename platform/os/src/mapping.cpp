// File mappings and their views.
#include "internal.h"

#include "os/mapping.h"

#include <cerrno>
#include <fcntl.h>
#include <map>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace os::detail {

namespace {

// A private mapping: the descriptor of its memory (a memfd or a file).
class LocalMapping : public KObject {
public:
    // Takes ownership of `fd`, which the destructor closes. `protect_` holds only the base
    // protection that ValidProtect leaves, and MapViewOfFile reads these fields directly.
    LocalMapping(int fd, std::uint64_t size, std::uint32_t protect)
        : KObject(Kind::Mapping), fd_(fd), size_(size), protect_(protect) {}
    ~LocalMapping() override { ::close(fd_); }

    int fd_;
    std::uint64_t size_;
    std::uint32_t protect_;
};

// One mapped view, kept in AllViews under its start address so UnmapViewOfFile can find its
// length.
struct View {
    ObjectPtr owner; // keeps the mapping alive while the view exists
    std::size_t length;
};

struct Views {
    std::mutex lock;
    std::map<std::uintptr_t, View> views;
};

Views& AllViews() {
    static Views* views = new Views; // never destroyed: views may outlive statics
    return *views;
}

// Splits the flags into the page protection in the low byte, returned in `base`, and the rest.
// Only PAGE_READWRITE or PAGE_READONLY pass, and SEC_COMMIT is the only other bit allowed, so
// PAGE_READONLY | SEC_COMMIT gives base PAGE_READONLY.
bool ValidProtect(DWORD protect, std::uint32_t& base) {
    base = protect & 0xFF;
    DWORD rest = protect & ~0xFFu;
    return (base == PAGE_READWRITE || base == PAGE_READONLY) && (rest & ~SEC_COMMIT) == 0;
}

} // namespace

} // namespace os::detail

namespace os {

using namespace detail;

HANDLE CreateFileMappingA(HANDLE file, LPSECURITY_ATTRIBUTES, DWORD protect, DWORD maximumSizeHigh,
                          DWORD maximumSizeLow, LPCSTR name) {
    std::uint32_t base = 0;
    if (!ValidProtect(protect, base)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // High and low words join into one 64-bit size: high 1 and low 0 give 4 GiB.
    std::uint64_t size = (static_cast<std::uint64_t>(maximumSizeHigh) << 32) | maximumSizeLow;
    int fileFd = -1;
    ObjectPtr fileObject;
    // No file means a memory-backed mapping, which has no file to take a size from, so its size
    // must be nonzero.
    if (file == INVALID_HANDLE_VALUE) {
        if (size == 0) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return nullptr;
        }
    } else {
        fileObject = LookupHandle(file);
        fileFd = fileObject ? FileDescriptor(fileObject) : -1;
        if (fileFd < 0) {
            SetLastError(ERROR_INVALID_HANDLE);
            return nullptr;
        }
        // A write-only descriptor cannot back any view, and read-write protection needs a
        // descriptor opened read-write.
        int mode = ::fcntl(fileFd, F_GETFL) & O_ACCMODE;
        if (mode == O_WRONLY || (base == PAGE_READWRITE && mode != O_RDWR)) {
            SetLastError(ERROR_ACCESS_DENIED);
            return nullptr;
        }
        struct stat st {};
        if (::fstat(fileFd, &st) != 0) {
            SetLastError(ErrnoToError(errno));
            return nullptr;
        }
        auto fileSize = static_cast<std::uint64_t>(st.st_size);
        // A zero size takes the file's current size, so an empty file has nothing to map.
        if (size == 0) {
            if (fileSize == 0) {
                SetLastError(ERROR_FILE_INVALID);
                return nullptr;
            }
            size = fileSize;
        } else if (size > fileSize) {
            if (base != PAGE_READWRITE) {
                SetLastError(ERROR_ACCESS_DENIED);
                return nullptr;
            }
            if (::ftruncate(fileFd, static_cast<off_t>(size)) != 0) {
                SetLastError(ErrnoToError(errno));
                return nullptr;
            }
        }
    }

    // A null or empty name gives a private mapping that the namespace never sees.
    if (name == nullptr || *name == '\0') {
        int fd;
        if (fileFd >= 0) {
            // The mapping gets its own duplicate of the file's descriptor, so closing the file
            // handle leaves the mapping usable.
            fd = ::fcntl(fileFd, F_DUPFD_CLOEXEC, 0);
        } else {
            fd = ::memfd_create("mapping", MFD_CLOEXEC);
            // A failed resize of the new memfd is reported as ENOMEM after the descriptor is
            // closed.
            if (fd >= 0 && ::ftruncate(fd, static_cast<off_t>(size)) != 0) {
                ::close(fd);
                fd = -1;
                errno = ENOMEM;
            }
        }
        if (fd < 0) {
            SetLastError(ErrnoToError(errno));
            return nullptr;
        }
        HANDLE h = InsertHandle(std::make_shared<LocalMapping>(fd, size, base));
        if (h != nullptr) {
            // The last error is cleared on success, matching the named path where it tells a new
            // object from an existing one.
            SetLastError(ERROR_SUCCESS);
        }
        return h;
    }
    std::string canonical;
    if (!CanonicalName(name, canonical)) {
        return nullptr;
    }
    CreateParams params{Kind::Mapping, true};
    params.size = size;
    params.protect = base;
    params.fileFd = fileFd;
    NamedResult r = CreateOrOpenNamed(canonical, params);
    if (!r.ref) {
        return nullptr;
    }
    HANDLE h = InsertHandle(std::move(r.ref));
    if (h != nullptr) {
        SetLastError(r.existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    }
    return h;
}

// Access and inheritance flags are ignored; only named mappings can be opened, through the
// namespace with create off.
HANDLE OpenFileMappingA(DWORD, BOOL, LPCSTR name) {
    if (name == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    std::string canonical;
    if (!CanonicalName(name, canonical)) {
        return nullptr;
    }
    NamedResult r = CreateOrOpenNamed(canonical, CreateParams{Kind::Mapping, false});
    if (!r.ref) {
        return nullptr;
    }
    HANDLE h = InsertHandle(std::move(r.ref));
    if (h != nullptr) {
        SetLastError(ERROR_SUCCESS);
    }
    return h;
}

LPVOID MapViewOfFile(HANDLE mapping, DWORD desiredAccess, DWORD offsetHigh, DWORD offsetLow,
                     SIZE_T bytes) {
    ObjectPtr o = LookupHandle(mapping);
    if (!o || o->kind() != Kind::Mapping) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    // FILE_MAP_WRITE wins over FILE_MAP_COPY: copy-on-write applies only when write is not asked
    // for.
    const bool copy = (desiredAccess & FILE_MAP_COPY) != 0 && (desiredAccess & FILE_MAP_WRITE) == 0;
    const bool write = (desiredAccess & FILE_MAP_WRITE) != 0;
    // At least one of read, write or copy must be requested.
    const bool read = (desiredAccess & (FILE_MAP_READ | FILE_MAP_WRITE | FILE_MAP_COPY)) != 0;
    if (!read) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    std::uint64_t offset = (static_cast<std::uint64_t>(offsetHigh) << 32) | offsetLow;
    // The offset must be a multiple of kAllocationGranularity.
    if (offset % kAllocationGranularity != 0) {
        SetLastError(ERROR_MAPPED_ALIGNMENT);
        return nullptr;
    }

    std::uint64_t size = 0;
    std::uint32_t protect = 0;
    int fd = -1;
    bool closeFd = false;
    // A named mapping has no descriptor in this process, so one is opened for this call. It is
    // writable only when the mapping is read-write, and it is closed once mmap is done.
    if (o->named()) {
        NamedMappingInfo info;
        if (!GetNamedMappingInfo(static_cast<const NamedRef&>(*o), info)) {
            return nullptr;
        }
        size = info.size;
        protect = info.protect;
        if (write && protect != PAGE_READWRITE) {
            SetLastError(ERROR_ACCESS_DENIED);
            return nullptr;
        }
        fd = OpenNamedBacking(info, protect == PAGE_READWRITE);
        if (fd < 0) {
            return nullptr;
        }
        closeFd = true;
    } else {
        const auto& local = static_cast<const LocalMapping&>(*o);
        size = local.size_;
        protect = local.protect_;
        fd = local.fd_;
    }
    // On failure, only a descriptor opened here is closed; a private mapping's own descriptor
    // stays with it.
    auto fail = [&](DWORD error) -> LPVOID {
        if (closeFd) {
            ::close(fd);
        }
        SetLastError(error);
        return nullptr;
    };
    if (write && protect != PAGE_READWRITE) {
        return fail(ERROR_ACCESS_DENIED);
    }
    // The view must start inside the mapping and end within it. With a size of 0x20000, an offset
    // of 0x10000 and bytes 0, the length is the remaining 0x10000.
    if (offset >= size || (bytes != 0 && bytes > size - offset)) {
        return fail(ERROR_ACCESS_DENIED);
    }
    std::size_t length = bytes != 0 ? bytes : static_cast<std::size_t>(size - offset);
    // A copy view is writable, but MAP_PRIVATE keeps its writes out of the mapping's memory.
    int prot = PROT_READ | ((write || copy) ? PROT_WRITE : 0);
    void* p = ::mmap(nullptr, length, prot, copy ? MAP_PRIVATE : MAP_SHARED, fd,
                     static_cast<off_t>(offset));
    if (p == MAP_FAILED) {
        return fail(errno == ENOMEM ? ERROR_NOT_ENOUGH_MEMORY : ErrnoToError(errno));
    }
    if (closeFd) {
        ::close(fd);
    }
    Views& v = AllViews();
    std::lock_guard<std::mutex> guard(v.lock);
    // The view holds the mapping object until it is unmapped, so closing the mapping handle leaves
    // the view in place.
    v.views[reinterpret_cast<std::uintptr_t>(p)] = View{std::move(o), length};
    return p;
}

// Only the exact start address returned by MapViewOfFile is found. The pages are unmapped and the
// entry is removed under the views' lock, so two calls cannot both unmap the same view.
BOOL UnmapViewOfFile(LPCVOID base) {
    ObjectPtr owner;
    {
        Views& v = AllViews();
        std::lock_guard<std::mutex> guard(v.lock);
        auto it = v.views.find(reinterpret_cast<std::uintptr_t>(base));
        if (it == v.views.end()) {
            SetLastError(ERROR_INVALID_ADDRESS);
            return FALSE;
        }
        ::munmap(const_cast<void*>(base), it->second.length);
        owner = std::move(it->second.owner);
        v.views.erase(it);
    }
    owner.reset(); // may release the named object, outside the views' lock
    return TRUE;
}

} // namespace os
