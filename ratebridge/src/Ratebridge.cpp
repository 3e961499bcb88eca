// The library's C interface, its handle table and its load-time set-up.
#include "ratebridge/ratebridge.h"

#include "PicturePool.h"
#include "RatebridgeLog.h"
#include "TvStandardConverter.h"

#include <boost/thread/mutex.hpp>

#include <cinttypes>
#include <map>
#include <memory>

namespace ratebridge {
namespace {

using ConverterPtr = std::shared_ptr<CTvStandardConverter>;

// The open converters by handle. A call looks its handle up and keeps the converter alive for
// its own duration, so an unknown, stale or concurrently closed handle is answered like a null
// one instead of reaching freed memory.
class HandleTable {
public:
    void Add(const ConverterPtr& converter) {
        boost::mutex::scoped_lock lock(m_lock);
        m_converters[converter.get()] = converter;
    }
    ConverterPtr Find(void* handle) {
        boost::mutex::scoped_lock lock(m_lock);
        auto it = m_converters.find(handle);
        return it == m_converters.end() ? nullptr : it->second;
    }
    ConverterPtr Remove(void* handle) {
        boost::mutex::scoped_lock lock(m_lock);
        auto it = m_converters.find(handle);
        if (it == m_converters.end()) {
            return nullptr;
        }
        ConverterPtr converter = std::move(it->second);
        m_converters.erase(it);
        return converter;
    }

private:
    boost::mutex m_lock;
    std::map<void*, ConverterPtr> m_converters;
};

HandleTable& Handles() {
    static HandleTable table;
    return table;
}

intptr_t HandleNumber(const void* handle) {
    return reinterpret_cast<intptr_t>(handle);
}

// The module's load-time set-up: the log writer and the pool come first, so that the handle
// table (and with it any converter the host left open) goes before them at unload.
class CRatebridgeApp {
public:
    CRatebridgeApp() {
        TheLog();
        PicturePool::Initialise();
        Handles();
    }
};

CRatebridgeApp theApp;

} // namespace
} // namespace ratebridge

using namespace ratebridge;

extern "C" {

void* open_tv_standard(int nStd) {
    try {
        auto converter = std::make_shared<CTvStandardConverter>(nStd);
        if (!converter->Start()) {
            return nullptr;
        }
        Handles().Add(converter);
        TheLog().SetFileName();
        LogLine("Call open_tv_standard std->%d handle->%" PRIdPTR, nStd,
                HandleNumber(converter.get()));
        return converter.get();
    } catch (const std::exception&) {
        return nullptr;
    }
}

int set_standard(void* handle, int nStd) {
    LogLine("Call set_standard handle->%" PRIdPTR "  std->%d", HandleNumber(handle), nStd);
    ConverterPtr converter = Handles().Find(handle);
    if (converter == nullptr) {
        return 0;
    }
    converter->SetStandard(nStd);
    return 1;
}

_video_item* get_input_buffer(void* handle) {
    ConverterPtr converter = Handles().Find(handle);
    if (converter == nullptr) {
        return nullptr;
    }
    try {
        return converter->GetInputBuffer();
    } catch (const std::exception&) {
        return nullptr;
    }
}

void submit_buffer(void* handle) {
    ConverterPtr converter = Handles().Find(handle);
    if (converter == nullptr) {
        return;
    }
    try {
        converter->SubmitBuffer();
    } catch (const std::exception&) {
    }
}

_video_item* get_output_buffer(void* handle) {
    ConverterPtr converter = Handles().Find(handle);
    return converter == nullptr ? nullptr : converter->GetOutputBuffer();
}

int free_buffer(void* handle) {
    ConverterPtr converter = Handles().Find(handle);
    return converter == nullptr ? 0 : converter->FreeBuffer();
}

int close_tv_standard(void* handle) {
    LogLine("Call close_tv_standard handle->%" PRIdPTR " ", HandleNumber(handle));
    ConverterPtr converter = Handles().Remove(handle);
    if (converter == nullptr) {
        return -1;
    }
    converter->Close();
    return 0;
}

} // extern "C"
