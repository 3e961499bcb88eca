// A filter graph of its own for each test, with the test's registry, and the check that every
// object the test made is gone at the end.
#pragma once

#include "dshow_testing/Graph.h"
#include "dshow_testing/TestFilters.h"
#include "os_testing/os_testing.h"

#include "dshow/builtin.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <memory>
#include <string>
#include <vector>

class GraphFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
        m_graph = std::make_unique<dstest::Graph>();
        ASSERT_TRUE(m_graph->ok());
        graph = m_graph->builder();
        control = m_graph->control();
        events = m_graph->events();
        seeking = m_graph->seeking();
        mediaFilter = m_graph->mediaFilter();
    }

    void TearDown() override {
        // The filters the test holds go after the graph let go of them.
        const ULONG left = m_graph != nullptr ? m_graph->Close() : 0;
        for (CBaseFilter* f : m_held) {
            f->Release();
        }
        m_held.clear();
        EXPECT_EQ(left, 0u) << "the test left a reference on the graph";
        // Every filter, pin and helper object this test made is gone: their counts reached 0.
        EXPECT_EQ(CBaseObject::ObjectsActive(), 0);
        CoFreeUnusedLibrariesEx(0, 0); // the next test starts without modules loaded
        CoUninitialize();
    }

    // Makes a filter held by the test until the end and adds it under `name`.
    template <typename T> T* Add(T* filter, LPCWSTR name) {
        filter->AddRef();
        m_held.push_back(filter);
        EXPECT_TRUE(SUCCEEDED(graph->AddFilter(AsFilter(filter), name)));
        return filter;
    }
    CSyntheticSource* AddSource(const SourceConfig& config, LPCWSTR name = L"Source") {
        HRESULT hr = S_OK;
        return Add(new CSyntheticSource(nullptr, &hr, config), name);
    }
    CRecordingRenderer* AddRenderer(const RendererConfig& config, LPCWSTR name = L"Renderer") {
        HRESULT hr = S_OK;
        return Add(new CRecordingRenderer(nullptr, &hr, config), name);
    }
    CPassThrough* AddPassThrough(const TransformConfig& config, LPCWSTR name = L"PassThrough") {
        HRESULT hr = S_OK;
        return Add(new CPassThrough(nullptr, &hr, config, CLSID_TestPassThrough), name);
    }

    // Connects the first output of `from` to the first input of `to` (intelligent connect).
    HRESULT ConnectFilters(CBaseFilter* from, CBaseFilter* to) {
        IPin* out = PinOf(AsFilter(from), PINDIR_OUTPUT);
        IPin* in = PinOf(AsFilter(to), PINDIR_INPUT);
        HRESULT hr = graph->Connect(out, in);
        out->Release();
        in->Release();
        return hr;
    }

    // Waits for the next event (E_ABORT when none came within `ms`).
    HRESULT NextEvent(LONG* code, LONG_PTR* p1, LONG_PTR* p2, LONG ms) {
        return m_graph->NextEvent(code, p1, p2, ms);
    }
    // Waits for an event of the code, skipping others; false when none came within `ms`.
    bool WaitForEvent(LONG wanted, LONG ms, LONG_PTR* p1 = nullptr, LONG_PTR* p2 = nullptr) {
        return m_graph->WaitForEvent(wanted, ms, p1, p2);
    }
    // Registers the test filter module, as a registration tool would.
    static HRESULT CallServer(const char* entry) {
        void* h = ::dlopen(DSHOW_TEST_SERVER_PATH, RTLD_NOW | RTLD_LOCAL);
        if (h == nullptr) {
            return E_FAIL;
        }
        auto fn = reinterpret_cast<HRESULT (*)()>(::dlsym(h, entry));
        HRESULT hr = fn != nullptr ? fn() : E_FAIL;
        ::dlclose(h);
        return hr;
    }

    std::vector<CLSID> ClassesInGraph() {
        std::vector<CLSID> classes;
        IEnumFilters* e = nullptr;
        graph->EnumFilters(&e);
        IBaseFilter* f = nullptr;
        while (e->Next(1, &f, nullptr) == S_OK) {
            CLSID c;
            f->GetClassID(&c);
            classes.push_back(c);
            f->Release();
        }
        e->Release();
        return classes;
    }

    ostesting::TemporaryRegistry m_registry;
    std::unique_ptr<dstest::Graph> m_graph;
    IGraphBuilder* graph = nullptr;
    IMediaControl* control = nullptr;
    IMediaEventEx* events = nullptr;
    IMediaSeeking* seeking = nullptr;
    IMediaFilter* mediaFilter = nullptr;

private:
    std::vector<CBaseFilter*> m_held;
};
