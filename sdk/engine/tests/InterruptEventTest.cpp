// The interrupt-event registry on one simulated card: the card interrupt is
// raised through the card's control block and the registered events are
// waited on (no sleeps: a wait on the event under test).
#include "sdk_testing/CardFixture.h"

#include "api/Vx7000castSdkCard.h"
#include "engine/Vx7000castMainFunc.h"

#include "os/sync.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

// A timeout of 0 tests the state without waiting.
bool SetWithin(os::HANDLE h, os::DWORD ms) {
    return os::WaitForSingleObject(h, ms) == os::WAIT_OBJECT_0;
}

class InterruptEvents : public sdktest::CardFixture {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(CardFixture::SetUp());
        // The card objects must exist before the engine pointer can be taken from the card.
        ASSERT_EQ(card_.CreateCardObjects(0), 1);
        engine_ = card_.m_pCardMainFunc.get();
        ASSERT_NE(engine_, nullptr);
    }
    // The card close also closes every event still registered and ends the interrupt thread.
    void TearDown() override { EXPECT_EQ(card_.Close(), 1); }
    std::string Name(const char* what) const {
        // The process id keeps the named events of concurrent runs apart.
        return std::string("VxIrqTest_") + std::to_string(::getpid()) + "_" + what;
    }
    // Raises the card interrupt until `h` is set (a raise that meets the line
    // masked stays pending, so one raise is normally enough).
    bool FiresOn(os::HANDLE h) {
        // Five raises with a 2 s wait each bound a failing call to about 10 s.
        for (int i = 0; i < 5; ++i) {
            sim_->RaiseLocalInterrupt(1);
            if (SetWithin(h, 2000)) {
                return true;
            }
        }
        return false;
    }

    CVx7000castSdkCard card_{0};
    CVx7000castMainFunc* engine_ = nullptr;
};

} // namespace

TEST_F(InterruptEvents, EveryRegisteredEventIsSetOnTheCardInterrupt) {
    os::HANDLE a = nullptr;
    os::HANDLE b = nullptr;
    ASSERT_EQ(engine_->InitialInterruptEvent(Name("a").c_str(), &a), 1);
    ASSERT_EQ(engine_->InitialInterruptEvent(Name("b").c_str(), &b), 1);
    // Nothing has raised the interrupt yet, so a is still clear.
    EXPECT_FALSE(SetWithin(a, 0));
    ASSERT_TRUE(FiresOn(a));
    // The interrupt that set a has already set b; the long wait only covers its delivery.
    EXPECT_TRUE(SetWithin(b, 5000)) << "the same interrupt sets every event";

    os::HANDLE got = nullptr;
    EXPECT_EQ(engine_->GetInterruptEvent(Name("a").c_str(), &got), 1);
    EXPECT_EQ(got, a);
    // An unregistered name gives 0.
    EXPECT_EQ(engine_->GetInterruptEvent(Name("none").c_str(), &got), 0);

    // A second registration under one name opens the same event; the map
    // keeps the first handle.
    os::HANDLE a2 = nullptr;
    ASSERT_EQ(engine_->InitialInterruptEvent(Name("a").c_str(), &a2), 1);
    // Registering the name again yields a new handle to the same named event.
    EXPECT_NE(a2, a);
    ASSERT_EQ(engine_->GetInterruptEvent(Name("a").c_str(), &got), 1);
    EXPECT_EQ(got, a);
    // Setting the event through the second handle is seen through the first.
    os::SetEvent(a2);
    EXPECT_TRUE(SetWithin(a, 0)) << "one event object behind both handles";
}

TEST_F(InterruptEvents, ClosingTheOnlyEventEndsTheThreadAndTheNextRestartsIt) {
    os::HANDLE a = nullptr;
    ASSERT_EQ(engine_->InitialInterruptEvent(Name("only").c_str(), &a), 1);
    ASSERT_NE(engine_->m_hInterruptThread, nullptr);
    // Closing the last registered event stops the interrupt thread: its handle is cleared and the
    // run flag is 0.
    EXPECT_EQ(engine_->CloseInterruptEvent(a), 1);
    EXPECT_EQ(engine_->m_hInterruptThread, nullptr);
    EXPECT_EQ(engine_->m_bInterruptThread, 0);
    // With no thread running, even a null handle is refused.
    EXPECT_EQ(engine_->CloseInterruptEvent(nullptr), 0) << "thread not started";

    os::HANDLE b = nullptr;
    // A new registration starts the thread again.
    ASSERT_EQ(engine_->InitialInterruptEvent(Name("again").c_str(), &b), 1);
    ASSERT_NE(engine_->m_hInterruptThread, nullptr);
    EXPECT_TRUE(FiresOn(b));
    EXPECT_EQ(engine_->CloseInterruptEventByName(Name("again").c_str()), 1);
    EXPECT_EQ(engine_->m_hInterruptThread, nullptr);
}

TEST_F(InterruptEvents, UnknownNamesAndForeignHandlesChangeNothing) {
    os::HANDLE a = nullptr;
    ASSERT_EQ(engine_->InitialInterruptEvent(Name("kept").c_str(), &a), 1);
    os::HANDLE foreign = os::CreateEventA(nullptr, os::FALSE, os::FALSE, nullptr);
    ASSERT_NE(foreign, nullptr);

    EXPECT_EQ(engine_->CloseInterruptEventByName(Name("unknown").c_str()), 0);
    // A handle that was never registered is left open, and the thread keeps running.
    EXPECT_EQ(engine_->CloseInterruptEvent(foreign), 0);
    EXPECT_NE(engine_->m_hInterruptThread, nullptr) << "the thread keeps running";
    EXPECT_TRUE(FiresOn(a)) << "the registered event keeps firing";

    EXPECT_EQ(os::SetEvent(foreign), os::TRUE) << "the foreign handle is still open";
    EXPECT_TRUE(SetWithin(foreign, 0));
    os::CloseHandle(foreign);
}

TEST_F(InterruptEvents, The257thRegistrationFailsAndClosesItsEvent) {
    // Fills every slot, each under its own name.
    for (int i = 0; i < CCardMainFunc::kInterruptEventSlots; ++i) {
        os::HANDLE h = nullptr;
        ASSERT_EQ(engine_->InitialInterruptEvent(Name(std::to_string(i).c_str()).c_str(), &h), 1)
            << i;
    }
    os::HANDLE h = nullptr;
    const std::string last = Name("last");
    EXPECT_EQ(engine_->InitialInterruptEvent(last.c_str(), &h), 0);
    EXPECT_EQ(h, nullptr);
    // Opening by name fails once every handle to a named event is closed, so a null probe shows
    // the refused event was closed.
    os::HANDLE probe = os::OpenEventA(os::EVENT_ALL_ACCESS, os::FALSE, last.c_str());
    EXPECT_EQ(probe, nullptr) << "the refused event was closed, so it no longer exists";
    if (probe != nullptr) {
        os::CloseHandle(probe);
    }
    // The card close closes every registered event and ends the thread.
}
