// The base classes on their own: media types, samples and the allocator, the worker thread, the
// output queue and the pull pin, each against small fakes that record what they are asked.
#include "dshow_testing/StrictPin.h"
#include "dshow_testing/TestFilters.h"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// Each test runs with COM initialized for free threading, and teardown checks that every
// base-class object is gone, so a leaked reference fails the test that leaked it.
class ComScope : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK); }
    void TearDown() override {
        EXPECT_EQ(CBaseObject::ObjectsActive(), 0) << "an object of the test is still alive";
        CoUninitialize();
    }
};

// ---- media types and formats ------------------------------------------------------------------

TEST(MediaTypes, CopiesCompareAndMatchPartially) {
    // A video type with a zeroed VIDEOINFOHEADER of width 720, used as the reference for the
    // checks below.
    CMediaType video(&MEDIATYPE_Video);
    video.SetSubtype(&MEDIASUBTYPE_YUY2);
    video.SetFormatType(&FORMAT_VideoInfo);
    auto* vih =
        reinterpret_cast<VIDEOINFOHEADER*>(video.AllocFormatBuffer(sizeof(VIDEOINFOHEADER)));
    std::memset(vih, 0, sizeof(*vih));
    vih->bmiHeader.biWidth = 720;

    CMediaType copy(video);
    EXPECT_TRUE(copy == video);
    // The copy owns its own format block, so setting its width to 721 leaves the original alone
    // and makes the two unequal.
    EXPECT_NE(copy.Format(), video.Format()) << "a copy has its own format block";
    reinterpret_cast<VIDEOINFOHEADER*>(copy.Format())->bmiHeader.biWidth = 721;
    EXPECT_TRUE(copy != video) << "the format block takes part in equality";

    struct Case {
        const char* what;
        GUID major, subtype, format;
        bool matches;
    };
    // GUID_NULL fields in the partial type match anything, and every named GUID must equal the
    // video type's.
    const Case partials[] = {
        {"anything", GUID_NULL, GUID_NULL, GUID_NULL, true},
        {"major type", MEDIATYPE_Video, GUID_NULL, GUID_NULL, true},
        {"other major type", MEDIATYPE_Audio, GUID_NULL, GUID_NULL, false},
        {"subtype", GUID_NULL, MEDIASUBTYPE_YUY2, GUID_NULL, true},
        {"other subtype", MEDIATYPE_Video, MEDIASUBTYPE_UYVY, GUID_NULL, false},
    };
    for (const Case& c : partials) {
        CMediaType partial;
        partial.majortype = c.major;
        partial.subtype = c.subtype;
        partial.formattype = c.format;
        EXPECT_EQ(video.MatchesPartial(&partial), c.matches ? TRUE : FALSE) << c.what;
    }
    CMediaType full(video);
    // A copy of a fully specified type is not partial and matches its original.
    EXPECT_FALSE(full.IsPartiallySpecified());
    EXPECT_TRUE(video.MatchesPartial(&full));

    // CreateMediaType returns a heap copy including its format block, with cbFormat set to the
    // header's size; DeleteMediaType frees both and accepts null.
    AM_MEDIA_TYPE* handed = CreateMediaType(&video);
    ASSERT_NE(handed, nullptr);
    EXPECT_EQ(handed->cbFormat, sizeof(VIDEOINFOHEADER));
    DeleteMediaType(handed); // both blocks freed (AddressSanitizer watches)
    DeleteMediaType(nullptr);
}

TEST(MediaTypes, FormatRecordsAndBitmapSizes) {
    // The record sizes are fixed here, so a change to any layout fails this test.
    EXPECT_EQ(sizeof(VIDEOINFO), 1128u);
    EXPECT_EQ(sizeof(WAVEFORMATEX), 18u);
    EXPECT_EQ(sizeof(VIDEOINFOHEADER2), 112u);
    // FOURCCMap builds a subtype GUID from a FOURCC and reads the code back out; the PCM subtype
    // gives 1.
    EXPECT_EQ(static_cast<GUID>(FOURCCMap(MAKEFOURCC('Y', 'U', 'Y', '2'))), MEDIASUBTYPE_YUY2);
    EXPECT_EQ(FOURCCMap(&MEDIASUBTYPE_PCM).GetFOURCC(), 1u);

    struct Case {
        LONG width, height;
        WORD bits;
        DWORD size;
    };
    const Case cases[] = {
        {720, 576, 16, 829440},     // packed 4:2:2
        {1920, -1080, 16, 4147200}, // top-down counts the same
        {3, 2, 24, 24},             // rows padded to four bytes: 9 -> 12
        {1, 1, 32, 4},
    };
    // Each row of width × bits / 8 bytes is rounded up to four, then multiplied by the absolute
    // height: 3 pixels × 24 bits is 9 bytes, padded to 12, × 2 rows = 24.
    for (const Case& c : cases) {
        BITMAPINFOHEADER bih{};
        bih.biWidth = c.width;
        bih.biHeight = c.height;
        bih.biBitCount = c.bits;
        EXPECT_EQ(GetBitmapSize(&bih), c.size) << c.width << "x" << c.height;
    }
}

// ---- samples and the allocator -----------------------------------------------------------------

class AllocatorTest : public ComScope {
protected:
    void SetUp() override {
        ComScope::SetUp();
        // Each allocator test gets a fresh memory allocator from COM.
        ASSERT_EQ(CoCreateInstance(CLSID_MemoryAllocator, nullptr, CLSCTX_INPROC_SERVER,
                                   IID_IMemAllocator, reinterpret_cast<void**>(&allocator)),
                  S_OK);
    }
    void TearDown() override {
        if (allocator != nullptr) {
            allocator->Decommit();
            // The count must reach zero, so every test has to return each sample and reference it
            // took.
            EXPECT_EQ(allocator->Release(), 0u);
        }
        ComScope::TearDown();
    }
    IMemAllocator* allocator = nullptr;
};

TEST_F(AllocatorTest, PropertiesCommitAndWaitingForBuffers) {
    // The fields are buffers, size, alignment and prefix. An alignment of 3 is not a power of two,
    // so the allocator refuses it.
    ALLOCATOR_PROPERTIES request{2, 1000, 3, 0};
    ALLOCATOR_PROPERTIES actual{};
    EXPECT_EQ(allocator->SetProperties(&request, &actual), VFW_E_BADALIGN);
    request.cbAlign = 16;
    // At alignment 16, 1000 rounds up to 1008, the next multiple of 16.
    ASSERT_EQ(allocator->SetProperties(&request, &actual), S_OK);
    EXPECT_EQ(actual.cbBuffer, 1008) << "buffers rounded up to the alignment";

    IMediaSample* a = nullptr;
    EXPECT_EQ(allocator->GetBuffer(&a, nullptr, nullptr, 0), VFW_E_NOT_COMMITTED);
    ASSERT_EQ(allocator->Commit(), S_OK);
    IMediaSample* b = nullptr;
    ASSERT_EQ(allocator->GetBuffer(&a, nullptr, nullptr, 0), S_OK);
    // Both buffers are now out, so no free buffer is left for the next request.
    ASSERT_EQ(allocator->GetBuffer(&b, nullptr, nullptr, 0), S_OK);
    BYTE* p = nullptr;
    a->GetPointer(&p);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % 16, 0u);
    EXPECT_EQ(a->GetSize(), 1008);
    IMediaSample* c = nullptr;
    // AM_GBF_NOWAIT turns the wait for a buffer into VFW_E_TIMEOUT at once.
    EXPECT_EQ(allocator->GetBuffer(&c, nullptr, nullptr, AM_GBF_NOWAIT), VFW_E_TIMEOUT);
    // Properties cannot change while the allocator is committed.
    EXPECT_EQ(allocator->SetProperties(&request, &actual), VFW_E_ALREADY_COMMITTED);

    // A caller waiting for a buffer gets the one released.
    IMediaSample* waited = nullptr;
    HRESULT waitedHr = E_FAIL;
    // The 20 ms sleep gives the waiter time to block first. If a were released before it asked, it
    // would still get a, the only free buffer, so the checks hold either way.
    std::thread waiter([&] { waitedHr = allocator->GetBuffer(&waited, nullptr, nullptr, 0); });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    a->Release();
    waiter.join();
    EXPECT_EQ(waitedHr, S_OK);
    EXPECT_EQ(waited, a) << "the same buffer, back from its user";

    // Decommit releases a waiting caller, and the memory goes when the last sample is back.
    HRESULT refusedHr = S_OK;
    // With waited and b out, no buffer is free, so this caller blocks until the decommit.
    std::thread refused([&] { refusedHr = allocator->GetBuffer(&c, nullptr, nullptr, 0); });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_EQ(allocator->Decommit(), S_OK);
    refused.join();
    EXPECT_EQ(refusedHr, VFW_E_NOT_COMMITTED);
    // Properties stay locked while samples are out after a decommit, and change again once both
    // are back.
    EXPECT_EQ(allocator->SetProperties(&request, &actual), VFW_E_BUFFERS_OUTSTANDING);
    waited->Release();
    b->Release();
    request.cBuffers = 1;
    EXPECT_EQ(allocator->SetProperties(&request, &actual), S_OK);
}

// A commit does not write its buffers: a demultiplexer's allocator holds megabytes of which its
// packets fill a few pages, and faulting all of them in at the pause held a graph's start back by
// hundreds of milliseconds while other graphs of the process did the same.
TEST_F(AllocatorTest, ACommitLeavesItsBuffersUntouched) {
    // Past the largest size the C library takes from its heap: fresh pages of the system's.
    ALLOCATOR_PROPERTIES request{8, 8 * 1024 * 1024, 1, 0};
    ALLOCATOR_PROPERTIES actual{};
    ASSERT_EQ(allocator->SetProperties(&request, &actual), S_OK);
    ASSERT_EQ(allocator->Commit(), S_OK);
    // Every buffer is taken out so that the pages of each can be examined.
    std::vector<IMediaSample*> samples;
    for (LONG i = 0; i < actual.cBuffers; ++i) {
        IMediaSample* s = nullptr;
        ASSERT_EQ(allocator->GetBuffer(&s, nullptr, nullptr, 0), S_OK);
        samples.push_back(s);
    }
    const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    std::size_t resident = 0;
    std::size_t pages = 0;
    for (IMediaSample* s : samples) {
        BYTE* p = nullptr;
        s->GetPointer(&p);
        // mincore needs a page-aligned start and fills one byte per page, so first rounds the
        // buffer's address down. An 8 MiB buffer starting mid-page on 4096-byte pages spans 2049
        // pages.
        const std::uintptr_t first = reinterpret_cast<std::uintptr_t>(p) / page * page;
        const std::uintptr_t end = reinterpret_cast<std::uintptr_t>(p) + s->GetSize();
        std::vector<unsigned char> in((end - first + page - 1) / page);
        ASSERT_EQ(::mincore(reinterpret_cast<void*>(first), end - first, in.data()), 0);
        for (unsigned char v : in) {
            // The low bit of each byte is set when that page is in memory.
            resident += v & 1u;
        }
        pages += in.size();
    }
    for (IMediaSample* s : samples) {
        s->Release();
    }
    // Fewer than one page in sixteen may be resident.
    EXPECT_LT(resident, pages / 16) << resident << " of " << pages << " pages in memory";
}

TEST_F(AllocatorTest, SampleTimesFlagsLengthAndTypeStartAfreshForEachUser) {
    // A single buffer, so the second GetBuffer returns the same sample.
    ALLOCATOR_PROPERTIES request{1, 100, 1, 0};
    ALLOCATOR_PROPERTIES actual{};
    ASSERT_EQ(allocator->SetProperties(&request, &actual), S_OK);
    ASSERT_EQ(allocator->Commit(), S_OK);
    IMediaSample* s = nullptr;
    ASSERT_EQ(allocator->GetBuffer(&s, nullptr, nullptr, 0), S_OK);

    REFERENCE_TIME start = 7;
    REFERENCE_TIME stop = 7;
    EXPECT_EQ(s->GetTime(&start, &stop), VFW_E_SAMPLE_TIME_NOT_SET);
    EXPECT_EQ(start, 7) << "no times: the arguments are left as they were";
    REFERENCE_TIME t0 = 400000;
    s->SetTime(&t0, nullptr);
    // With only a start set, the stop reads as start + 1 and the result is VFW_S_NO_STOP_TIME.
    EXPECT_EQ(s->GetTime(&start, &stop), VFW_S_NO_STOP_TIME);
    EXPECT_EQ(stop, t0 + 1);
    REFERENCE_TIME t1 = 800000;
    s->SetTime(&t0, &t1);
    EXPECT_EQ(s->GetTime(&start, &stop), S_OK);
    EXPECT_EQ(stop, t1);

    struct Flag {
        const char* what;
        HRESULT (IMediaSample::*set)(BOOL);
        HRESULT (IMediaSample::*is)();
    };
    // Setter and getter member pointers, so the three flags are checked the same way.
    const Flag flags[] = {
        {"sync point", &IMediaSample::SetSyncPoint, &IMediaSample::IsSyncPoint},
        {"preroll", &IMediaSample::SetPreroll, &IMediaSample::IsPreroll},
        {"discontinuity", &IMediaSample::SetDiscontinuity, &IMediaSample::IsDiscontinuity},
    };
    for (const Flag& f : flags) {
        EXPECT_EQ((s->*f.is)(), S_FALSE) << f.what;
        (s->*f.set)(TRUE);
        EXPECT_EQ((s->*f.is)(), S_OK) << f.what;
    }
    // 101 bytes is more than the 100-byte buffer.
    EXPECT_EQ(s->SetActualDataLength(101), VFW_E_BUFFER_OVERFLOW);
    EXPECT_EQ(s->SetActualDataLength(60), S_OK);
    EXPECT_EQ(s->GetActualDataLength(), 60);
    CMediaType changed(&MEDIATYPE_Audio);
    ASSERT_EQ(s->SetMediaType(&changed), S_OK);
    // GetMediaType hands out a copy, which the caller frees.
    AM_MEDIA_TYPE* carried = nullptr;
    ASSERT_EQ(s->GetMediaType(&carried), S_OK);
    EXPECT_EQ(carried->majortype, MEDIATYPE_Audio);
    DeleteMediaType(carried);
    s->Release();

    // The same buffer comes back with its times, flags and type cleared.
    ASSERT_EQ(allocator->GetBuffer(&s, nullptr, nullptr, 0), S_OK);
    EXPECT_EQ(s->GetTime(&start, &stop), VFW_E_SAMPLE_TIME_NOT_SET);
    for (const Flag& f : flags) {
        EXPECT_EQ((s->*f.is)(), S_FALSE) << f.what << " is cleared for the next user";
    }
    EXPECT_EQ(s->GetMediaType(&carried), S_FALSE);
    s->Release();
}

// ---- events and the worker-thread helper -------------------------------------------------------

// The layer's events are OS-layer events: a host waits on them with the OS layer's waits, beside
// its own objects.
TEST(Events, AreWaitableWithTheOsLayer) {
    CAMEvent automatic;
    CAMEvent manual(TRUE);
    HANDLE own = os::CreateEventA(nullptr, FALSE, FALSE, nullptr);
    // A CAMEvent converts to its handle, so it takes part in one OS wait beside a raw event.
    HANDLE all[] = {own, automatic, manual};
    EXPECT_EQ(os::WaitForMultipleObjects(3, all, FALSE, 0), os::WAIT_TIMEOUT);
    automatic.Set();
    // The wait reports the lowest signalled index, and the automatic event is at index 1.
    EXPECT_EQ(os::WaitForMultipleObjects(3, all, FALSE, 0), os::WAIT_OBJECT_0 + 1);
    EXPECT_FALSE(automatic.Check()) << "the wait took the automatic event";
    manual.Set();
    EXPECT_EQ(os::WaitForMultipleObjects(3, all, FALSE, 0), os::WAIT_OBJECT_0 + 2);
    EXPECT_TRUE(manual.Check()) << "a manual event stays set";
    // With the manual event reset, only own can end the last wait; the setter thread sets it,
    // within a 10 s bound.
    manual.Reset();
    std::thread setter([&] { os::SetEvent(own); });
    EXPECT_EQ(os::WaitForMultipleObjects(3, all, FALSE, 10000), os::WAIT_OBJECT_0);
    setter.join();
    os::CloseHandle(own);
}

class EchoThread : public CAMThread {
public:
    // Atomic, as the worker writes it and the test reads it.
    std::atomic<int> seenBeforeTaking{0};
    DWORD ThreadProc() override {
        for (;;) {
            DWORD request = 0;
            // A request seen with CheckRequest is still there for GetRequest.
            while (!CheckRequest(&request)) {
                std::this_thread::yield();
            }
            ++seenBeforeTaking;
            // GetRequest takes the request, and Reply releases the caller waiting in CallWorker
            // with twice its value.
            request = GetRequest();
            Reply(request * 2);
            // Request 0 ends the thread after its reply, so CallWorker(0) still gets an answer.
            if (request == 0) {
                return 0;
            }
        }
    }
};

TEST(WorkerThread, RequestsAreAnsweredOneAtATime) {
    EchoThread thread;
    // With no thread, CallWorker fails with E_FAIL as a DWORD.
    EXPECT_EQ(thread.CallWorker(1), static_cast<DWORD>(E_FAIL)) << "no thread yet";
    ASSERT_TRUE(thread.Create());
    EXPECT_FALSE(thread.Create()) << "one thread at a time";
    std::vector<std::thread> callers;
    std::atomic<int> right{0};
    for (DWORD i = 1; i <= 8; ++i) {
        // Eight threads call at once, and each must get twice its own value, showing the calls are
        // handled one at a time and replies never cross.
        callers.emplace_back([&, i] { right += thread.CallWorker(i) == i * 2 ? 1 : 0; });
    }
    for (auto& c : callers) {
        c.join();
    }
    EXPECT_EQ(right, 8);
    EXPECT_EQ(thread.CallWorker(0), 0u);
    EXPECT_EQ(os::WaitForSingleObject(thread.GetThreadHandle(), 5000), os::WAIT_OBJECT_0)
        << "the thread's handle is set when it ends";
    thread.Close();
    EXPECT_FALSE(thread.ThreadExists());
    // Nine requests: the eight callers plus the closing 0, each counted once before it was taken.
    EXPECT_EQ(thread.seenBeforeTaking, 9);
}

// ---- the output queue --------------------------------------------------------------------------

// An input pin that records what reaches it, in order.
// A downstream pin that records what reaches it and fails on any other call.
class FakeInputPin final : public dstest::StrictInputPin {
public:
    std::mutex mutex;
    std::vector<std::string> calls;
    std::vector<LONG> batches;
    HRESULT receiveResult = S_OK;
    // What ReceiveCanBlock answers; a queue in automatic mode decides from it whether to use a
    // thread.
    bool canBlock = true;

    void Note(const std::string& s) {
        std::lock_guard<std::mutex> lock(mutex);
        calls.push_back(s);
    }
    std::vector<std::string> Calls() {
        std::lock_guard<std::mutex> lock(mutex);
        return calls;
    }

    HRESULT EndOfStream() override {
        Note("eos");
        return S_OK;
    }
    HRESULT BeginFlush() override {
        Note("begin-flush");
        return S_OK;
    }
    HRESULT EndFlush() override {
        Note("end-flush");
        return S_OK;
    }
    HRESULT NewSegment(REFERENCE_TIME start, REFERENCE_TIME, double) override {
        Note("segment " + std::to_string(start));
        return S_OK;
    }
    HRESULT NotifyAllocator(IMemAllocator*, BOOL) override { return S_OK; }
    HRESULT Receive(IMediaSample* s) override {
        LONG n = 0;
        // Single samples go through ReceiveMultiple, so each is recorded as a batch of 1.
        return ReceiveMultiple(&s, 1, &n);
    }
    HRESULT ReceiveMultiple(IMediaSample** samples, LONG n, LONG* done) override {
        std::lock_guard<std::mutex> lock(mutex);
        batches.push_back(n);
        for (LONG i = 0; i < n; ++i) {
            BYTE* p = nullptr;
            samples[i]->GetPointer(&p);
            // The first byte is recorded, the value Sample stamps.
            calls.push_back("sample " + std::to_string(p[0]));
        }
        *done = n;
        return receiveResult;
    }
    HRESULT ReceiveCanBlock() override { return canBlock ? S_OK : S_FALSE; }
};

class OutputQueueTest : public AllocatorTest {
protected:
    void SetUp() override {
        AllocatorTest::SetUp();
        // 30 buffers of 16 bytes, so no test, which has at most 26 samples out, ever waits for a
        // buffer.
        ALLOCATOR_PROPERTIES request{30, 16, 1, 0};
        ALLOCATOR_PROPERTIES actual{};
        ASSERT_EQ(allocator->SetProperties(&request, &actual), S_OK);
        ASSERT_EQ(allocator->Commit(), S_OK);
    }
    IMediaSample* Sample(BYTE value) {
        IMediaSample* s = nullptr;
        allocator->GetBuffer(&s, nullptr, nullptr, 0);
        BYTE* p = nullptr;
        s->GetPointer(&p);
        p[0] = value;
        return s;
    }
    // Waits until the queue has handed everything on.
    static void Drain(COutputQueue& q) {
        // Spins until the queue reports that nothing is held or being sent.
        while (!q.IsIdle()) {
            std::this_thread::yield();
        }
    }
    FakeInputPin pin;
};

TEST_F(OutputQueueTest, ExactBatchesInOrderWithEventsBehindTheSamples) {
    HRESULT hr = S_OK;
    {
        // As the subpicture pins use it: own thread, exact batches of 10.
        COutputQueue queue(&pin, &hr, FALSE, TRUE, 10, TRUE, 10);
        ASSERT_EQ(hr, S_OK);
        // The segment is queued before the samples, so it has to reach the pin first.
        queue.NewSegment(5, 10, 1.0);
        for (BYTE i = 0; i < 25; ++i) {
            EXPECT_EQ(queue.Receive(Sample(i)), S_OK);
        }
        // The queue's thread sends the two full batches; the five left wait for a full one.
        auto sent = [&] {
            std::lock_guard<std::mutex> lock(pin.mutex);
            return pin.batches.size();
        };
        // Allows up to 10 s for the queue's thread to send the two full batches.
        for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
             sent() < 2 && std::chrono::steady_clock::now() < end;) {
            std::this_thread::yield();
        }
        {
            std::lock_guard<std::mutex> lock(pin.mutex);
            EXPECT_EQ(pin.batches, (std::vector<LONG>{10, 10})) << "five wait for a full batch";
        }
        // SendAnyway sends the five held samples as a short batch.
        queue.SendAnyway();
        Drain(queue);
        queue.Receive(Sample(25));
        queue.EOS(); // an event sends what is held before it
        Drain(queue);
    }
    std::vector<std::string> calls = pin.Calls();
    // 28 calls: the segment, the 26 samples 0 to 25, and the end of stream.
    ASSERT_EQ(calls.size(), 28u);
    EXPECT_EQ(calls.front(), "segment 5");
    for (int i = 0; i < 26; ++i) {
        EXPECT_EQ(calls[static_cast<size_t>(i) + 1], "sample " + std::to_string(i));
    }
    EXPECT_EQ(calls.back(), "eos");
    EXPECT_EQ(pin.batches, (std::vector<LONG>{10, 10, 5, 1}));
    EXPECT_EQ(pin.ref, 1u) << "the queue let go of the pin";
}

TEST_F(OutputQueueTest, FlushDiscardsAndAnErrorStopsDeliveries) {
    HRESULT hr = S_OK;
    COutputQueue queue(&pin, &hr, FALSE, TRUE, 10, TRUE, 10);
    for (BYTE i = 0; i < 3; ++i) {
        queue.Receive(Sample(i));
    }
    // The flush discards the three held samples, so none of 0 to 2 reaches the pin.
    queue.BeginFlush();
    EXPECT_EQ(queue.Receive(Sample(9)), S_FALSE) << "refused while flushing";
    queue.EndFlush();
    queue.Receive(Sample(4));
    queue.SendAnyway();
    Drain(queue);
    EXPECT_EQ(pin.Calls(), (std::vector<std::string>{"begin-flush", "end-flush", "sample 4"}));

    // A refusal downstream is reported for every sample after it, until a flush.
    pin.receiveResult = E_FAIL;
    // Sample 5 is delivered and recorded but fails, and the queue keeps that failure.
    queue.Receive(Sample(5));
    queue.SendAnyway();
    Drain(queue);
    EXPECT_EQ(queue.Receive(Sample(6)), E_FAIL);
    pin.receiveResult = S_OK;
    // The flush clears the kept failure.
    queue.BeginFlush();
    queue.EndFlush();
    EXPECT_EQ(queue.Receive(Sample(7)), S_OK);
}

TEST_F(OutputQueueTest, WithoutAThreadSamplesGoOnTheCallersThread) {
    pin.canBlock = false;
    HRESULT hr = S_OK;
    // By default the queue is automatic: the pin answers S_FALSE to ReceiveCanBlock, so samples
    // are delivered on the caller's thread and show up without Drain.
    COutputQueue queue(&pin, &hr); // automatic: no thread for a pin that does not block
    queue.Receive(Sample(1));
    EXPECT_EQ(pin.Calls(), (std::vector<std::string>{"sample 1"}));
    queue.EOS();
    EXPECT_EQ(pin.Calls().back(), "eos");
}

// ---- the pull pin ------------------------------------------------------------------------------

// An IAsyncReader over bytes in memory.
class MemoryReader final : public IAsyncReader {
public:
    explicit MemoryReader(std::vector<BYTE> data) : m_data(std::move(data)) {}

    // Lives on the test's stack, so its count is only tracked and it is never deleted.
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        if (riid == IID_IUnknown || riid == IID_IAsyncReader) {
            *ppv = this;
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++m_ref; }
    ULONG Release() override { return --m_ref; }

    HRESULT RequestAllocator(IMemAllocator* preferred, ALLOCATOR_PROPERTIES* props,
                             IMemAllocator** actual) override {
        // Uses the preferred allocator, or else a new memory allocator, and hands the caller the
        // reference taken here once the properties are set.
        IMemAllocator* alloc = preferred;
        if (alloc != nullptr) {
            alloc->AddRef();
        } else {
            CoCreateInstance(CLSID_MemoryAllocator, nullptr, CLSCTX_INPROC_SERVER,
                             IID_IMemAllocator, reinterpret_cast<void**>(&alloc));
        }
        ALLOCATOR_PROPERTIES got{};
        HRESULT hr = alloc->SetProperties(props, &got);
        if (FAILED(hr)) {
            alloc->Release();
            return hr;
        }
        *actual = alloc;
        return S_OK;
    }
    HRESULT Request(IMediaSample* sample, DWORD_PTR user) override {
        // The read happens at once and its completion is queued, so WaitForNext hands completions
        // back in request order.
        HRESULT hr = SyncReadAligned(sample);
        std::lock_guard<std::mutex> lock(m_mutex);
        m_done.push_back({sample, user, hr});
        return S_OK;
    }
    HRESULT WaitForNext(DWORD, IMediaSample** sample, DWORD_PTR* user) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_done.empty()) {
            *sample = nullptr;
            // With nothing pending it returns VFW_E_WRONG_STATE at once; the timeout is ignored.
            return VFW_E_WRONG_STATE;
        }
        Done d = m_done.front();
        m_done.erase(m_done.begin());
        *sample = d.sample;
        *user = d.user;
        // Counts completions handed back, which happens only when the pull pin queues requests.
        ++asyncReads;
        return d.hr;
    }
    HRESULT SyncReadAligned(IMediaSample* sample) override {
        REFERENCE_TIME start = 0;
        REFERENCE_TIME stop = 0;
        sample->GetTime(&start, &stop);
        // Sample times carry byte positions × UNITS: a start of 65536 × UNITS and a stop of 131072
        // × UNITS read 65536 bytes from offset 65536.
        LONGLONG pos = start / UNITS;
        LONGLONG len = (stop - start) / UNITS;
        BYTE* p = nullptr;
        sample->GetPointer(&p);
        // The count is clamped to the bytes left and never negative. The last chunk of a
        // 200000-byte file, from 196608, reads 3392 of 65536 bytes and returns S_FALSE.
        LONGLONG n = std::max<LONGLONG>(
            0, std::min<LONGLONG>(len, static_cast<LONGLONG>(m_data.size()) - pos));
        if (n > 0) {
            std::memcpy(p, m_data.data() + pos, static_cast<size_t>(n));
        }
        sample->SetActualDataLength(static_cast<LONG>(n));
        return n == len ? S_OK : S_FALSE;
    }
    HRESULT SyncRead(LONGLONG pos, LONG len, BYTE* buffer) override {
        std::memcpy(buffer, m_data.data() + pos, static_cast<size_t>(len));
        return S_OK;
    }
    HRESULT Length(LONGLONG* total, LONGLONG* available) override {
        *total = *available = static_cast<LONGLONG>(m_data.size());
        return S_OK;
    }
    HRESULT BeginFlush() override { return S_OK; }
    HRESULT EndFlush() override { return S_OK; }

    std::atomic<int> asyncReads{0};

private:
    struct Done {
        IMediaSample* sample;
        DWORD_PTR user;
        HRESULT hr;
    };
    std::vector<BYTE> m_data;
    std::mutex m_mutex;
    std::vector<Done> m_done;
    // Starts at 1 for the test's own hold.
    std::atomic<ULONG> m_ref{1};
};

// Collects what the pull pin reads.
class Collector final : public CPullPin {
public:
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<BYTE> data;
    std::vector<REFERENCE_TIME> starts;
    int endOfStreams = 0;

    // Disconnect lets go of the reader and the allocator before the pin goes away.
    ~Collector() override { Disconnect(); }

    HRESULT Receive(IMediaSample* sample) override {
        BYTE* p = nullptr;
        sample->GetPointer(&p);
        REFERENCE_TIME start = 0;
        REFERENCE_TIME stop = 0;
        sample->GetTime(&start, &stop);
        std::lock_guard<std::mutex> lock(mutex);
        data.insert(data.end(), p, p + sample->GetActualDataLength());
        // Starts are stored in bytes.
        starts.push_back(start / UNITS);
        return S_OK;
    }
    HRESULT EndOfStream() override {
        std::lock_guard<std::mutex> lock(mutex);
        ++endOfStreams;
        changed.notify_all();
        return S_OK;
    }
    void OnError(HRESULT) override {}
    HRESULT BeginFlush() override { return S_OK; }
    HRESULT EndFlush() override { return S_OK; }

    bool WaitForEnd(int count) {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(10),
                                [&] { return endOfStreams >= count; });
    }
};

// The parameter selects synchronous reads (true) or queued requests (false).
class PullPinTest : public ComScope, public ::testing::WithParamInterface<bool> {};

TEST_P(PullPinTest, ReadsTheFileInChunksInOrderFromTheStart) {
    std::vector<BYTE> file(200000);
    for (size_t i = 0; i < file.size(); ++i) {
        // A varying pattern, so a chunk that is misplaced or repeated changes the bytes compared.
        file[i] = static_cast<BYTE>(i * 7 + i / 256);
    }
    MemoryReader reader(file);
    FakeInputPin notAReader;
    {
        Collector pull;
        // A pin without IAsyncReader is refused with E_NOINTERFACE.
        EXPECT_EQ(pull.Connect(static_cast<IPin*>(&notAReader), nullptr, TRUE), E_NOINTERFACE);
        ASSERT_EQ(pull.Connect(&reader, nullptr, GetParam() ? TRUE : FALSE), S_OK);
        EXPECT_EQ(pull.Connect(&reader, nullptr, TRUE), VFW_E_ALREADY_CONNECTED);
        ALLOCATOR_PROPERTIES props{};
        pull.Allocator()->GetProperties(&props);
        // The pull pin asks for 3 buffers of 64 KiB.
        EXPECT_EQ(props.cBuffers, 3);
        EXPECT_EQ(props.cbBuffer, 64 * 1024);
        REFERENCE_TIME duration = 0;
        pull.Duration(&duration);
        // The duration is the length in bytes × UNITS.
        EXPECT_EQ(duration, 200000 * UNITS);

        ASSERT_EQ(pull.Active(), S_OK);
        ASSERT_TRUE(pull.WaitForEnd(1));
        {
            std::lock_guard<std::mutex> lock(pull.mutex);
            EXPECT_EQ(pull.data, file);
            // One chunk at each 64 KiB; the last, at 196608, is short.
            EXPECT_EQ(pull.starts, (std::vector<REFERENCE_TIME>{0, 65536, 131072, 196608}));
        }
        // Another range, from a position inside the file.
        {
            std::lock_guard<std::mutex> lock(pull.mutex);
            pull.data.clear();
            pull.starts.clear();
        }
        // Pulling is still on (it ended at the end of the file), so the seek restarts it there.
        ASSERT_EQ(pull.Seek(100000 * UNITS, 200000 * UNITS), S_OK);
        ASSERT_TRUE(pull.WaitForEnd(2));
        {
            std::lock_guard<std::mutex> lock(pull.mutex);
            // The first chunk starts exactly at the seek position, 100000.
            EXPECT_EQ(pull.starts.front(), 100000);
            EXPECT_EQ(pull.data, std::vector<BYTE>(file.begin() + 100000, file.end()));
        }
        EXPECT_EQ(pull.Inactive(), S_OK);
    }
    // Only the queued mode goes through WaitForNext.
    EXPECT_EQ(reader.asyncReads > 0, !GetParam()) << "queued requests only when asked for";
}

INSTANTIATE_TEST_SUITE_P(Reads, PullPinTest, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Sync" : "Queued"; });

// ---- reference clock ---------------------------------------------------------------------------

// The advise thread reads the clock's time without its lock. An exit asked in that moment (a graph
// released while its clock was looking at the time) must still end the thread: it used to wait
// for a wake-up that had already come, and the release hung in the join for good.
TEST(ReferenceClock, AnExitAskedWhileTheAdviseThreadReadsTheTimeEndsIt) {
    class ExitWhileReading final : public CBaseReferenceClock {
    public:
        ExitWhileReading() : CBaseReferenceClock(NAME("Exit while reading"), nullptr, nullptr) {}
        ~ExitWhileReading() override { Shutdown(); }
        REFERENCE_TIME GetPrivateTime() override {
            // The first call from a thread other than the creator, which is the advise thread,
            // asks for the exit in the middle of reading the time; every later call only reads.
            if (std::this_thread::get_id() != creator_ && !asked_.exchange(true)) {
                RequestExit();
            }
            // A fixed 1000 ms is past the 500 ms advise, so that advise is already due at the
            // thread's first look.
            return 1000 * MILLISECONDS;
        }

    private:
        const std::thread::id creator_ = std::this_thread::get_id();
        std::atomic<bool> asked_{false};
    };
    auto* clock = new ExitWhileReading();
    // The test holds the only reference.
    clock->NonDelegatingAddRef();
    HANDLE due = os::CreateEventA(nullptr, os::TRUE, os::FALSE, nullptr);
    DWORD_PTR cookie = 0;
    ASSERT_EQ(clock->AdviseTime(0, 500 * MILLISECONDS, reinterpret_cast<HEVENT>(due), &cookie),
              S_OK);
    // The thread's first look fires the advise that is due, then finds nothing left to wait for.
    ASSERT_EQ(os::WaitForSingleObject(due, 60000), os::WAIT_OBJECT_0);
    // The release runs on a detached thread so that a hang fails the wait after 60 s instead of
    // stopping the test run; the shared promise outlives the test if that thread never finishes.
    auto released = std::make_shared<std::promise<void>>();
    auto done = released->get_future();
    std::thread([clock, released] {
        clock->NonDelegatingRelease();
        released->set_value();
    }).detach();
    ASSERT_EQ(done.wait_for(std::chrono::seconds(60)), std::future_status::ready)
        << "the release waits for an advise thread that never ends";
    os::CloseHandle(due);
}

// ---- aggregation and counting of the base object ------------------------------------------------

TEST_F(ComScope, AggregatedObjectsAnswerForTheirOuterObject) {
    struct Outer final : public IUnknown {
        // The reference count is tracked, but the object is never deleted because it lives on the
        // stack.
        std::atomic<ULONG> ref{1};
        IUnknown* inner = nullptr;
        HRESULT QueryInterface(REFIID riid, void** ppv) override {
            if (riid == IID_IUnknown) {
                *ppv = this;
                AddRef();
                return S_OK;
            }
            // Every other interface is asked of the inner object's non-delegating unknown.
            return inner->QueryInterface(riid, ppv);
        }
        ULONG AddRef() override { return ++ref; }
        ULONG Release() override { return --ref; }
    } outer;
    HRESULT hr = S_OK;
    // With outer passed as owner, the clock's delegating IUnknown forwards to outer.
    auto* clock = new CSystemClock(NAME("Aggregated clock"), &outer, &hr);
    outer.inner = clock->GetNonDelegatingUnknown();
    // The inner object's own count starts at 0. This hold keeps it alive, and the final Release
    // deletes it.
    outer.inner->AddRef(); // the outer object's hold on its part
    EXPECT_EQ(CBaseObject::ObjectsActive(), 1);

    IReferenceClock* asClock = nullptr;
    // The query reaches the clock, whose reference on IReferenceClock counts on outer: 1 becomes
    // 2.
    ASSERT_EQ(outer.QueryInterface(IID_IReferenceClock, reinterpret_cast<void**>(&asClock)), S_OK);
    EXPECT_EQ(outer.ref, 2u) << "references to the part count on the whole";
    IUnknown* identity = nullptr;
    asClock->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity));
    // The identity of the whole aggregate is the outer object.
    EXPECT_EQ(identity, static_cast<IUnknown*>(&outer));
    identity->Release();
    REFERENCE_TIME a = 0;
    REFERENCE_TIME b = 0;
    asClock->GetTime(&a);
    asClock->GetTime(&b);
    EXPECT_GE(b, a) << "the clock never goes back";
    asClock->Release();
    EXPECT_EQ(outer.ref, 1u);
    // Dropping the outer object's hold deletes the clock, so no base object remains.
    EXPECT_EQ(outer.inner->Release(), 0u);
    EXPECT_EQ(CBaseObject::ObjectsActive(), 0);
}

} // namespace
