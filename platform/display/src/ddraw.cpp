/*
 * Implements the DirectDraw interfaces of ddraw.h in software. DirectDrawCreateEx makes a
 * DirectDraw object, and its CreateSurface and CreateClipper make reference-counted surfaces and
 * clippers. Off-screen surfaces own a 64-byte-aligned buffer that Lock hands out. Blt turns the
 * source into B, G, R, X through Stretch, then either copies the result into an RGB32 surface or,
 * onto the primary surface, gives it to internal::DrawTopDown for the window of the attached
 * clipper. All objects share process-wide state: a fault table drawn down one fault at a time
 * under g_faultLock, a loss generation that LoseAllSurfaces bumps, and a live-surface count.
 */
#include "display/ddraw.h"

#include "internal.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

namespace display {
namespace {

// ---- faults ----
std::mutex g_faultLock;
// Holds the pending injected faults; they are read and changed only under g_faultLock.
DirectDrawFaults g_faults{};
// Bumped by LoseAllSurfaces: a surface made before the current value is lost
// until it is restored.
std::atomic<int> g_lossGeneration{0};
// Each Surface constructor raises this count and each destructor lowers it; LiveSurfaceCount reads
// it.
std::atomic<int> g_liveSurfaces{0};

// The counter is picked by pointer-to-member, so one function serves all four fault kinds. It
// decrements and returns true only while the count is above zero, so a zero or negative count
// injects nothing.
bool TakeFault(int DirectDrawFaults::*counter) {
    std::lock_guard<std::mutex> lock(g_faultLock);
    if (g_faults.*counter > 0) {
        --(g_faults.*counter);
        return true;
    }
    return false;
}

// ---- reference counting ----
template <typename Interface> class RefCounted : public Interface {
public:
    // Stores a reference to iid; every subclass here passes one of the global interface IDs.
    RefCounted(const IID& iid) : m_iid(iid) {}
    virtual ~RefCounted() = default;

    // Answers only IID_IUnknown and the object's own interface, both with the same pointer. Any
    // other IID clears *ppv and fails.
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        if (ppv == nullptr) {
            return DDERR_INVALIDPARAMS;
        }
        if (riid == IID_IUnknown || riid == m_iid) {
            this->AddRef();
            *ppv = static_cast<Interface*>(this);
            return DD_OK;
        }
        *ppv = nullptr;
        return static_cast<HRESULT>(0x80004002); // E_NOINTERFACE
    }
    // The count starts at 1, which is the reference handed to the creator.
    ULONG AddRef() override { return ++m_refs; }
    // At zero the object deletes itself through the virtual destructor, which for a Surface also
    // releases its clipper.
    ULONG Release() override {
        const ULONG left = --m_refs;
        if (left == 0) {
            delete this;
        }
        return left;
    }

private:
    const IID& m_iid;
    std::atomic<ULONG> m_refs{1};
};

// ---- the clipper ----
class Clipper final : public RefCounted<IDirectDrawClipper> {
public:
    Clipper() : RefCounted(IID_IDirectDrawClipper) {}
    // Accepts only flags 0 and a nonzero handle for which the window layer reports geometry.
    // m_hWnd is atomic because a surface's Blt may read it while another thread sets it.
    HRESULT SetHWnd(DWORD flags, HWND hWnd) override {
        int w = 0;
        int h = 0;
        int x = 0;
        int y = 0;
        if (flags != 0 || hWnd == 0 || !internal::WindowGeometry(hWnd, &w, &h, &x, &y)) {
            return DDERR_INVALIDPARAMS;
        }
        m_hWnd = hWnd;
        return DD_OK;
    }
    HRESULT GetHWnd(HWND* phWnd) override {
        if (phWnd == nullptr) {
            return DDERR_INVALIDPARAMS;
        }
        *phWnd = m_hWnd.load();
        return DD_OK;
    }
    std::atomic<HWND> m_hWnd{0};
};

// ---- colour ----
std::uint8_t Clamp(int v) {
    return static_cast<std::uint8_t>(std::clamp(v, 0, 255));
}

// One 4:2:2 sample (studio range, BT.601) as B, G, R, 0 in fixed point.
void YuvToBgrx(int y, int u, int v, std::uint8_t* out) {
    // Uses fixed point with 8 fractional bits: 298, 516, 409, 100 and 208 are the BT.601 factors
    // times 256, and adding 128 rounds before the shift. Example: y=235, u=v=128 gives
    // c=219*298=65262, and (65262+128)>>8=255 for all three channels. y=16 gives 0.
    const int c = (y - 16) * 298;
    const int d = u - 128;
    const int e = v - 128;
    out[0] = Clamp((c + 516 * d + 128) >> 8);
    out[1] = Clamp((c - 100 * d - 208 * e + 128) >> 8);
    out[2] = Clamp((c + 409 * e + 128) >> 8);
    out[3] = 0;
}

// Primary owns no pixels. Yuy2 stores 2 bytes per pixel and Rgb32 stores 4.
enum class Kind { Primary, Yuy2, Rgb32 };

// ---- surfaces ----
class Surface final : public RefCounted<IDirectDrawSurface7> {
public:
    // Records the current loss generation, so a new surface is never lost at creation.
    Surface(Kind kind, int width, int height)
        : RefCounted(IID_IDirectDrawSurface7), m_kind(kind), m_width(width), m_height(height),
          m_generation(g_lossGeneration.load()) {
        if (kind != Kind::Primary) {
            // Rows on 64-byte boundaries, as display memory lays them out.
            const int bytes = width * (kind == Kind::Yuy2 ? 2 : 4);
            // Example: a YUY2 surface 100 wide has 200-byte rows, rounded up to a pitch of 256.
            // The 64 spare bytes let Aligned move the start to a 64-byte boundary.
            m_pitch = (bytes + 63) & ~63;
            m_pixels.assign(
                static_cast<std::size_t>(m_pitch) * static_cast<std::size_t>(height) + 64, 0);
        }
        ++g_liveSurfaces;
    }
    ~Surface() override {
        if (m_clipper != nullptr) {
            m_clipper->Release();
        }
        --g_liveSurfaces;
    }

    // A surface counts as lost once LoseAllSurfaces has bumped the generation since it was made or
    // last restored.
    bool Lost() const { return m_generation < g_lossGeneration.load(); }

    // The checks run in order: parameters, kind, loss, an injected fault, then the lock flag under
    // m_lock. Only the last one marks the surface locked; the flags and the event are ignored.
    HRESULT Lock(RECT* rect, DDSURFACEDESC2* desc, DWORD, HANDLE) override {
        if (desc == nullptr || rect != nullptr) {
            return DDERR_INVALIDPARAMS;
        }
        if (m_kind == Kind::Primary) {
            return DDERR_UNSUPPORTED;
        }
        if (Lost()) {
            return DDERR_SURFACELOST;
        }
        if (TakeFault(&DirectDrawFaults::failLocks)) {
            return DDERR_SURFACEBUSY;
        }
        std::lock_guard<std::mutex> lock(m_lock);
        if (m_locked) {
            return DDERR_SURFACEBUSY;
        }
        m_locked = true;
        // FillDesc zeroes the caller's record except dwSize; the pitch and pointer are added
        // afterwards.
        FillDesc(desc);
        desc->dwFlags |= DDSD_PITCH | DDSD_LPSURFACE;
        desc->lPitch = m_pitch;
        desc->lpSurface = Aligned();
        return DD_OK;
    }
    // Unlock does not check whether the surface is lost, so a surface lost while locked can still
    // be unlocked.
    HRESULT Unlock(RECT*) override {
        std::lock_guard<std::mutex> lock(m_lock);
        if (!m_locked) {
            return DDERR_NOTLOCKED;
        }
        m_locked = false;
        return DD_OK;
    }
    HRESULT IsLost() override { return Lost() ? DDERR_SURFACELOST : DD_OK; }
    // On a surface that is not lost, Restore succeeds without using up a restore fault. Restoring
    // only renews the generation and leaves the buffer as it is.
    HRESULT Restore() override {
        if (!Lost()) {
            return DD_OK;
        }
        if (TakeFault(&DirectDrawFaults::failRestores)) {
            return DDERR_SURFACELOST;
        }
        m_generation = g_lossGeneration.load();
        return DD_OK;
    }
    // The new clipper is referenced before the old one is released, so setting the same clipper
    // again cannot free it in between. Passing null detaches the clipper.
    HRESULT SetClipper(IDirectDrawClipper* clipper) override {
        if (clipper != nullptr) {
            clipper->AddRef();
        }
        std::lock_guard<std::mutex> lock(m_lock);
        if (m_clipper != nullptr) {
            m_clipper->Release();
        }
        m_clipper = clipper;
        return DD_OK;
    }
    HRESULT GetSurfaceDesc(DDSURFACEDESC2* desc) override {
        if (desc == nullptr) {
            return DDERR_INVALIDPARAMS;
        }
        FillDesc(desc);
        return DD_OK;
    }
    HRESULT Blt(RECT* destRect, IDirectDrawSurface7* source, RECT* sourceRect, DWORD,
                DDBLTFX*) override;

    // The pixels of a source rectangle as B, G, R, X, stretched to w x h.
    bool Stretch(const RECT& from, int w, int h, std::vector<std::uint8_t>* out) const;

    Kind m_kind;
    int m_width;
    int m_height;
    int m_pitch = 0;

private:
    // Skips 0 to 63 bytes to reach the first 64-byte boundary in m_pixels; the constructor's 64
    // spare bytes cover that skip.
    std::uint8_t* Aligned() {
        auto address = reinterpret_cast<std::uintptr_t>(m_pixels.data());
        return m_pixels.data() + ((64 - address % 64) % 64);
    }
    const std::uint8_t* Aligned() const { return const_cast<Surface*>(this)->Aligned(); }
    // The primary surface reports the 32-bit RGB format with masks 0xFF0000, 0xFF00 and 0xFF, but
    // it reports no width or height.
    void FillDesc(DDSURFACEDESC2* desc) const {
        const DWORD size = desc->dwSize;
        std::memset(desc, 0, sizeof(*desc));
        desc->dwSize = size;
        desc->dwFlags = DDSD_CAPS | DDSD_PIXELFORMAT;
        desc->ddsCaps.dwCaps =
            m_kind == Kind::Primary ? DDSCAPS_PRIMARYSURFACE : DDSCAPS_OFFSCREENPLAIN;
        desc->ddpfPixelFormat.dwSize = sizeof(DDPIXELFORMAT);
        if (m_kind == Kind::Yuy2) {
            desc->ddpfPixelFormat.dwFlags = DDPF_FOURCC;
            desc->ddpfPixelFormat.dwFourCC = FOURCC_YUY2;
            desc->ddpfPixelFormat.dwRGBBitCount = 16;
        } else {
            desc->ddpfPixelFormat.dwFlags = DDPF_RGB;
            desc->ddpfPixelFormat.dwRGBBitCount = 32;
            desc->ddpfPixelFormat.dwRBitMask = 0xFF0000;
            desc->ddpfPixelFormat.dwGBitMask = 0xFF00;
            desc->ddpfPixelFormat.dwBBitMask = 0xFF;
        }
        if (m_kind != Kind::Primary) {
            desc->dwFlags |= DDSD_WIDTH | DDSD_HEIGHT;
            desc->dwWidth = static_cast<DWORD>(m_width);
            desc->dwHeight = static_cast<DWORD>(m_height);
        }
    }

    mutable std::mutex m_lock;
    std::vector<std::uint8_t> m_pixels;
    bool m_locked = false;
    std::atomic<int> m_generation;
    IDirectDrawClipper* m_clipper = nullptr;
};

bool Surface::Stretch(const RECT& from, int w, int h, std::vector<std::uint8_t>* out) const {
    const int fw = from.right - from.left;
    const int fh = from.bottom - from.top;
    if (fw <= 0 || fh <= 0 || from.left < 0 || from.top < 0 || from.right > m_width ||
        from.bottom > m_height || w <= 0 || h <= 0) {
        return false;
    }
    out->resize(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4);
    const std::uint8_t* base = Aligned();
    for (int y = 0; y < h; ++y) {
        const int sy = from.top + static_cast<int>(static_cast<long long>(y) * fh / h);
        const std::uint8_t* row = base + static_cast<std::ptrdiff_t>(sy) * m_pitch;
        std::uint8_t* dst = out->data() + static_cast<std::size_t>(y) * w * 4;
        for (int x = 0; x < w; ++x, dst += 4) {
            const int sx = from.left + static_cast<int>(static_cast<long long>(x) * fw / w);
            if (m_kind == Kind::Yuy2) {
                // A YUY2 pair is 4 bytes, Y0 U Y1 V. The even or odd pixel takes Y0 or Y1, and
                // both share U and V.
                const std::uint8_t* pair = row + (sx / 2) * 4;
                YuvToBgrx(pair[(sx % 2) * 2], pair[1], pair[3], dst);
            } else {
                // Copies B, G and R, and sets the fourth byte to 0.
                std::memcpy(dst, row + sx * 4, 3);
                dst[3] = 0;
            }
        }
    }
    return true;
}

HRESULT Surface::Blt(RECT* destRect, IDirectDrawSurface7* sourceInterface, RECT* sourceRect, DWORD,
                     DDBLTFX*) {
    auto* source = static_cast<Surface*>(sourceInterface);
    // The primary surface has no pixels to read, so it cannot be a source. The source interface is
    // taken to be a Surface made here.
    if (source == nullptr || source->m_kind == Kind::Primary) {
        return DDERR_INVALIDPARAMS;
    }
    if (Lost() || source->Lost()) {
        return DDERR_SURFACELOST;
    }
    if (TakeFault(&DirectDrawFaults::failBlits)) {
        return DDERR_GENERIC;
    }
    // A null source rectangle means the whole source; Stretch checks its bounds.
    const RECT from =
        sourceRect != nullptr ? *sourceRect : RECT{0, 0, source->m_width, source->m_height};
    std::vector<std::uint8_t> pixels;
    if (m_kind == Kind::Primary) {
        HWND hWnd = 0;
        {
            std::lock_guard<std::mutex> lock(m_lock);
            if (m_clipper == nullptr) {
                return DDERR_NOCLIPLIST;
            }
            // The window is read under the surface lock, so SetClipper on another thread cannot
            // release the clipper mid-call. A clipper with no window gives hWnd 0, which fails the
            // geometry check below.
            m_clipper->GetHWnd(&hWnd);
        }
        int cw = 0;
        int ch = 0;
        int sx = 0;
        int sy = 0;
        // Onto the primary surface a destination rectangle is required; sx and sy receive the
        // client area's screen position.
        if (destRect == nullptr || !internal::WindowGeometry(hWnd, &cw, &ch, &sx, &sy)) {
            return DDERR_INVALIDPARAMS;
        }
        const int w = destRect->right - destRect->left;
        const int h = destRect->bottom - destRect->top;
        if (!source->Stretch(from, w, h, &pixels)) {
            return DDERR_INVALIDPARAMS;
        }
        // Into client coordinates, clipped to the client area.
        const long long x0 = static_cast<long long>(destRect->left) - sx;
        const long long y0 = static_cast<long long>(destRect->top) - sy;
        const long long left = std::max<long long>(x0, 0);
        const long long top = std::max<long long>(y0, 0);
        const long long right = std::min<long long>(x0 + w, cw);
        const long long bottom = std::min<long long>(y0 + h, ch);
        // When nothing of the picture is visible, the call succeeds without drawing.
        if (right <= left || bottom <= top) {
            return DD_OK;
        }
        const std::uint8_t* first =
            pixels.data() + ((top - y0) * static_cast<long long>(w) + (left - x0)) * 4;
        return internal::DrawTopDown(hWnd, left, top, right - left, bottom - top, first,
                                     static_cast<long>(w) * 4)
                   ? DD_OK
                   : DDERR_GENERIC;
    }
    const RECT to = destRect != nullptr ? *destRect : RECT{0, 0, m_width, m_height};
    // The destination must lie inside this surface; an empty destination fails later in Stretch.
    if (to.left < 0 || to.top < 0 || to.right > m_width || to.bottom > m_height) {
        return DDERR_INVALIDPARAMS;
    }
    if (!source->Stretch(from, to.right - to.left, to.bottom - to.top, &pixels)) {
        return DDERR_INVALIDPARAMS;
    }
    // The kind is checked after Stretch, so a bad rectangle into a YUY2 surface reports
    // DDERR_INVALIDPARAMS, not DDERR_UNSUPPORTED.
    if (m_kind != Kind::Rgb32) {
        return DDERR_UNSUPPORTED; // no conversion into 4:2:2
    }
    std::uint8_t* base = Aligned();
    const int w = to.right - to.left;
    for (int y = to.top; y < to.bottom; ++y) {
        std::memcpy(base + static_cast<std::ptrdiff_t>(y) * m_pitch + to.left * 4,
                    pixels.data() + static_cast<std::size_t>(y - to.top) * w * 4,
                    static_cast<std::size_t>(w) * 4);
    }
    return DD_OK;
}

// ---- the DirectDraw object ----
class DirectDraw final : public RefCounted<IDirectDraw7> {
public:
    DirectDraw() : RefCounted(IID_IDirectDraw7) {}
    // hWnd is ignored; only DDSCL_NORMAL is accepted.
    HRESULT SetCooperativeLevel(HWND, DWORD flags) override {
        return flags == DDSCL_NORMAL ? DD_OK : DDERR_INVALIDPARAMS;
    }
    HRESULT CreateSurface(DDSURFACEDESC2* desc, IDirectDrawSurface7** out,
                          IUnknown* outer) override {
        if (out == nullptr) {
            return DDERR_INVALIDPARAMS;
        }
        *out = nullptr;
        // A missing out or desc, an outer unknown, or a missing DDSD_CAPS is refused before any
        // fault is taken. Size and format errors come after a creation fault has been used up.
        if (desc == nullptr || outer != nullptr || (desc->dwFlags & DDSD_CAPS) == 0) {
            return DDERR_INVALIDPARAMS;
        }
        if (TakeFault(&DirectDrawFaults::failCreations)) {
            return DDERR_OUTOFMEMORY;
        }
        Surface* surface = nullptr;
        // The primary caps bit wins when both caps bits are set.
        if ((desc->ddsCaps.dwCaps & DDSCAPS_PRIMARYSURFACE) != 0) {
            surface = new (std::nothrow) Surface(Kind::Primary, 0, 0);
        } else if ((desc->ddsCaps.dwCaps & DDSCAPS_OFFSCREENPLAIN) != 0) {
            if ((desc->dwFlags & (DDSD_WIDTH | DDSD_HEIGHT)) != (DDSD_WIDTH | DDSD_HEIGHT) ||
                desc->dwWidth == 0 || desc->dwHeight == 0 || desc->dwWidth > 16384 ||
                desc->dwHeight > 16384) {
                return DDERR_INVALIDPARAMS;
            }
            // Without DDSD_PIXELFORMAT the surface takes the display's 32-bit format.
            Kind kind = Kind::Rgb32;
            if ((desc->dwFlags & DDSD_PIXELFORMAT) != 0) {
                const DDPIXELFORMAT& pf = desc->ddpfPixelFormat;
                if ((pf.dwFlags & DDPF_FOURCC) != 0 && pf.dwFourCC == FOURCC_YUY2) {
                    kind = Kind::Yuy2;
                } else if ((pf.dwFlags & DDPF_RGB) != 0 && pf.dwRGBBitCount == 32) {
                    kind = Kind::Rgb32;
                } else {
                    return DDERR_INVALIDPIXELFORMAT;
                }
            }
            // YUY2 stores pixels in pairs, so its width must be even.
            if (kind == Kind::Yuy2 && desc->dwWidth % 2 != 0) {
                return DDERR_INVALIDPARAMS;
            }
            surface = new (std::nothrow)
                Surface(kind, static_cast<int>(desc->dwWidth), static_cast<int>(desc->dwHeight));
        } else {
            return DDERR_INVALIDPARAMS;
        }
        if (surface == nullptr) {
            return DDERR_OUTOFMEMORY;
        }
        *out = surface;
        return DD_OK;
    }
    HRESULT CreateClipper(DWORD flags, IDirectDrawClipper** out, IUnknown* outer) override {
        if (out == nullptr) {
            return DDERR_INVALIDPARAMS;
        }
        *out = nullptr;
        // Parameters are checked before a creation fault is taken, as in CreateSurface.
        if (flags != 0 || outer != nullptr) {
            return DDERR_INVALIDPARAMS;
        }
        if (TakeFault(&DirectDrawFaults::failCreations)) {
            return DDERR_OUTOFMEMORY;
        }
        *out = new (std::nothrow) Clipper();
        return *out != nullptr ? DD_OK : DDERR_OUTOFMEMORY;
    }
};

} // namespace

HRESULT DirectDrawCreateEx(GUID* lpGuid, void** lplpDD, REFIID iid, IUnknown* outer) {
    if (lplpDD == nullptr) {
        return DDERR_INVALIDPARAMS;
    }
    *lplpDD = nullptr;
    // Only a null GUID, no outer unknown and IID_IDirectDraw7 are accepted, all checked before a
    // creation fault is taken. The object is returned with its constructor's single reference.
    if (lpGuid != nullptr || outer != nullptr || !(iid == IID_IDirectDraw7)) {
        return DDERR_INVALIDPARAMS;
    }
    if (TakeFault(&DirectDrawFaults::failCreations)) {
        return DDERR_OUTOFMEMORY;
    }
    auto* dd = new (std::nothrow) DirectDraw();
    if (dd == nullptr) {
        return DDERR_OUTOFMEMORY;
    }
    *lplpDD = static_cast<IDirectDraw7*>(dd);
    return DD_OK;
}

int GetClientRect(HWND hWnd, RECT* rect) {
    int w = 0;
    int h = 0;
    int x = 0;
    int y = 0;
    // Only the size is used; the window's screen position is dropped.
    if (rect == nullptr || !internal::WindowGeometry(hWnd, &w, &h, &x, &y)) {
        return 0;
    }
    *rect = RECT{0, 0, w, h};
    return 1;
}

int ClientToScreen(HWND hWnd, POINT* point) {
    int w = 0;
    int h = 0;
    int x = 0;
    int y = 0;
    // The point stays unchanged when the handle names no known window.
    if (point == nullptr || !internal::WindowGeometry(hWnd, &w, &h, &x, &y)) {
        return 0;
    }
    point->x += x;
    point->y += y;
    return 1;
}

void SetDirectDrawFaults(const DirectDrawFaults& faults) {
    std::lock_guard<std::mutex> lock(g_faultLock);
    g_faults = faults;
}

DirectDrawFaults GetDirectDrawFaults() {
    std::lock_guard<std::mutex> lock(g_faultLock);
    return g_faults;
}

// The surfaces are not touched. Each one compares its stored generation with this counter when
// asked, so surfaces made afterwards start out not lost.
void LoseAllSurfaces() {
    ++g_lossGeneration;
}

int LiveSurfaceCount() {
    return g_liveSurfaces.load();
}

} // namespace display
