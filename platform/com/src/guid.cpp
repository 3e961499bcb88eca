/*
 * Converts GUIDs to and from their 38-character braced text, and wide strings to and from UTF-8.
 * GuidToString formats each field in uppercase hex. GuidFromString checks the fixed layout,
 * decodes each field with ReadHex, and writes its result only after every field parses. The OLE
 * entry points at the end build on these two: StringFromGUID2 copies the text into a caller's
 * buffer and StringFromCLSID into task memory, while CLSIDFromString and IIDFromString narrow the
 * wide input to ASCII before parsing.
 */
#include "com/objbase.h"

#include <cstdio>
#include <cstring>

namespace com {

std::string GuidToString(REFGUID g) {
    // The 38 characters of braced text plus the NUL fit in 40. Each field is padded to its full
    // width, so the length never varies.
    char buf[40];
    std::snprintf(buf, sizeof(buf), "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                  static_cast<unsigned>(g.Data1), g.Data2, g.Data3, g.Data4[0], g.Data4[1],
                  g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
    return buf;
}

namespace {

// Gives the value of one hex digit of either case, e.g. 'b' gives 11, or -1 for any other
// character.
int Hex(char c) {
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

// Reads `digits` hex digits at `pos`; false when any is not a hex digit.
bool ReadHex(const std::string& s, size_t pos, int digits, std::uint32_t& out) {
    out = 0;
    for (int i = 0; i < digits; ++i) {
        int d = Hex(s[pos + static_cast<size_t>(i)]);
        if (d < 0) {
            return false;
        }
        // Digits accumulate most significant first, so "1F" gives 1*16+15 = 31. At most 8 digits
        // are read, so the value fits in 32 bits.
        out = out * 16 + static_cast<std::uint32_t>(d);
    }
    return true;
}

} // namespace

bool GuidFromString(const std::string& s, GUID* guid) {
    // {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}
    if (guid == nullptr || s.size() != 38 || s[0] != '{' || s[37] != '}' || s[9] != '-' ||
        s[14] != '-' || s[19] != '-' || s[24] != '-') {
        return false;
    }
    // Fields go into a local copy so that a failure part way through leaves *guid untouched.
    // Example: {12345678-9ABC-DEF0-1122-334455667788} gives Data1 0x12345678, Data2 0x9ABC, Data3
    // 0xDEF0 and Data4 bytes 0x11 through 0x88.
    GUID g{};
    std::uint32_t v = 0;
    if (!ReadHex(s, 1, 8, v)) {
        return false;
    }
    g.Data1 = v;
    if (!ReadHex(s, 10, 4, v)) {
        return false;
    }
    g.Data2 = static_cast<std::uint16_t>(v);
    if (!ReadHex(s, 15, 4, v)) {
        return false;
    }
    g.Data3 = static_cast<std::uint16_t>(v);
    // These are the offsets of the eight two-digit bytes: two before the dash at 24, and six after
    // it up to the closing brace at 37.
    const size_t bytePos[8] = {20, 22, 25, 27, 29, 31, 33, 35};
    for (int i = 0; i < 8; ++i) {
        if (!ReadHex(s, bytePos[i], 2, v)) {
            return false;
        }
        g.Data4[i] = static_cast<std::uint8_t>(v);
    }
    *guid = g;
    return true;
}

std::string ToUtf8(const std::wstring& text) {
    std::string out;
    for (wchar_t wc : text) {
        auto c = static_cast<std::uint32_t>(wc);
        // Values past the Unicode range, and surrogate values, are written as U+FFFD instead of
        // being encoded.
        if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
            c = 0xFFFD;
        }
        // Each value takes one to four bytes by range; e.g. U+20AC takes the three-byte branch and
        // yields E2 82 AC.
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

std::wstring FromUtf8(const std::string& text) {
    std::wstring out;
    size_t i = 0;
    while (i < text.size()) {
        auto b = static_cast<unsigned char>(text[i]);
        std::uint32_t c = 0;
        int extra = 0;
        std::uint32_t min = 0;
        if (b < 0x80) {
            c = b;
        } else if ((b & 0xE0) == 0xC0) {
            c = b & 0x1F;
            extra = 1;
            min = 0x80;
        } else if ((b & 0xF0) == 0xE0) {
            c = b & 0x0F;
            extra = 2;
            min = 0x800;
        } else if ((b & 0xF8) == 0xF0) {
            c = b & 0x07;
            extra = 3;
            min = 0x10000;
        } else {
            out += L'\xFFFD';
            ++i;
            continue;
        }
        // The whole sequence must fit in the remaining input, so a truncated one fails before any
        // continuation byte is read.
        bool ok = i + static_cast<size_t>(extra) < text.size();
        for (int k = 1; ok && k <= extra; ++k) {
            auto cb = static_cast<unsigned char>(text[i + static_cast<size_t>(k)]);
            if ((cb & 0xC0) != 0x80) {
                ok = false;
            } else {
                c = (c << 6) | (cb & 0x3F);
            }
        }
        // Rejects overlong forms, out-of-range values and surrogate values. Any failure consumes
        // only the lead byte and emits one U+FFFD. So C0 80 yields two U+FFFD: one for the
        // overlong value and one for the stray continuation byte.
        if (!ok || c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
            out += L'\xFFFD';
            ++i;
            continue;
        }
        out += static_cast<wchar_t>(c);
        i += static_cast<size_t>(extra) + 1;
    }
    return out;
}

} // namespace com

int StringFromGUID2(REFGUID rguid, LPOLESTR lpsz, int cchMax) {
    std::string s = com::GuidToString(rguid);
    // Needs room for 38 characters plus a NUL, so cchMax must be at least 39. Returns the count
    // written including the NUL, or 0 with nothing written.
    if (lpsz == nullptr || cchMax < static_cast<int>(s.size()) + 1) {
        return 0;
    }
    for (size_t i = 0; i < s.size(); ++i) {
        lpsz[i] = static_cast<OLECHAR>(s[i]);
    }
    lpsz[s.size()] = 0;
    return static_cast<int>(s.size()) + 1;
}

HRESULT StringFromCLSID(REFCLSID rclsid, LPOLESTR* lplpsz) {
    if (lplpsz == nullptr) {
        return E_POINTER;
    }
    // 39 characters is the braced form plus its NUL, exactly what StringFromGUID2 needs, so the
    // copy cannot fall short. The caller frees the string with CoTaskMemFree.
    auto* p = static_cast<LPOLESTR>(CoTaskMemAlloc(39 * sizeof(OLECHAR)));
    if (p == nullptr) {
        *lplpsz = nullptr;
        return E_OUTOFMEMORY;
    }
    StringFromGUID2(rclsid, p, 39);
    *lplpsz = p;
    return S_OK;
}

HRESULT CLSIDFromString(LPCOLESTR lpsz, LPCLSID pclsid) {
    if (pclsid == nullptr) {
        return E_INVALIDARG;
    }
    if (lpsz == nullptr) { // no string names no class
        *pclsid = GUID{};
        return S_OK;
    }
    std::string s;
    // At most 64 characters are copied; anything longer than 38 then fails the length check in
    // GuidFromString. Any non-ASCII character fails at once.
    for (const OLECHAR* p = lpsz; *p != 0 && s.size() < 64; ++p) {
        if (*p > 0x7F) {
            return CO_E_CLASSSTRING;
        }
        s += static_cast<char>(*p);
    }
    return com::GuidFromString(s, pclsid) ? S_OK : CO_E_CLASSSTRING;
}

HRESULT IIDFromString(LPCOLESTR lpsz, LPIID lpiid) {
    if (lpiid != nullptr && lpsz == nullptr) { // no string names no interface
        *lpiid = GUID{};
        return S_OK;
    }
    constexpr std::size_t kBracedLength = 38;
    std::size_t length = 0;
    // Counting stops at 39, one past the braced length, so a long string is not scanned to its end
    // but still fails the check below.
    while (lpsz != nullptr && length <= kBracedLength && lpsz[length] != 0) {
        ++length;
    }
    if (lpiid == nullptr || length != kBracedLength) {
        return E_INVALIDARG;
    }
    // Any parse failure from CLSIDFromString is reported as CO_E_IIDSTRING.
    return CLSIDFromString(lpsz, lpiid) == S_OK ? S_OK : CO_E_IIDSTRING;
}
