// Message boxes without a screen.
#include "internal.h"

#include "os/process.h"
#include "os/ui.h"

namespace os {

namespace {

// The installed sink, read and replaced only under lock; an empty sink selects DefaultSink.
struct SinkState {
    std::mutex lock;
    MessageBoxSink sink;
};

SinkState& Sink() {
    static SinkState* s = new SinkState; // never destroyed: boxes may come during exit
    return *s;
}

// Writes one "MessageBox: caption: text" line; the style is ignored.
void DefaultSink(const std::string& caption, const std::string& text, UINT) {
    std::string line = "MessageBox: " + caption + ": " + text + "\n";
    OutputDebugStringA(line.c_str());
}

// The answer of the default button of the style's button set.
int DefaultAnswer(UINT type) {
    // Rows follow the style's low four bits, columns the default-button bits: type 0x103 is set 3,
    // button 1, giving IDNO.
    static const int kButtons[][3] = {
        {IDOK, IDOK, IDOK},           // MB_OK
        {IDOK, IDCANCEL, IDOK},       // MB_OKCANCEL
        {IDABORT, IDRETRY, IDIGNORE}, // MB_ABORTRETRYIGNORE
        {IDYES, IDNO, IDCANCEL},      // MB_YESNOCANCEL
        {IDYES, IDNO, IDYES},         // MB_YESNO
        {IDRETRY, IDCANCEL, IDRETRY}, // MB_RETRYCANCEL
    };
    static const int kCount[] = {1, 2, 3, 3, 2, 2};
    UINT set = type & 0xF;
    if (set > MB_RETRYCANCEL) {
        set = MB_OK;
    }
    UINT button = (type & 0xF00) >> 8;
    // An unknown set falls back to MB_OK and a default button beyond the set's count to the first
    // button.
    if (button >= static_cast<UINT>(kCount[set])) {
        button = 0;
    }
    return kButtons[set][button];
}

} // namespace

int MessageBoxA(HWND, LPCSTR text, LPCSTR caption, UINT type) {
    // The sink is copied under the lock and called outside it, so a sink may show another box or
    // replace the sink without deadlocking.
    MessageBoxSink sink;
    {
        SinkState& s = Sink();
        std::lock_guard<std::mutex> guard(s.lock);
        sink = s.sink;
    }
    std::string t = text != nullptr ? text : "";
    std::string c = caption != nullptr ? caption : "";
    if (sink) {
        sink(c, t, type);
    } else {
        DefaultSink(c, t, type);
    }
    // The answer never depends on what the sink did.
    return DefaultAnswer(type);
}

MessageBoxSink SetMessageBoxSink(MessageBoxSink sink) {
    SinkState& s = Sink();
    std::lock_guard<std::mutex> guard(s.lock);
    // The previous sink is handed back, so a caller can restore it; passing an empty sink brings
    // back DefaultSink.
    MessageBoxSink old = std::move(s.sink);
    s.sink = std::move(sink);
    return old;
}

} // namespace os
