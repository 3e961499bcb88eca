// Shared pieces of the SDK interface tests: the log as lines, a log folder
// and simulated cards per test, and calls of any export with made-up
// arguments.
#pragma once

#include "CardSimTest.h"
#include "ExportList.h"
#include "hardware/base/LogFile.h"

#include <gtest/gtest.h>

#include <Vx7000cast.h>

#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace apitest {

// The messages of every log line in the folder, oldest file first, without
// the writer's time stamp.
std::vector<std::string> LogMessages(const std::string& folder);

// A log folder of its own (named to the writer), simulated cards configured
// by `cards`, and every card number closed again at the end.
class ApiTest : public ::testing::Test {
protected:
    explicit ApiTest(const std::string& cards = "") : cards_(cards) {}
    void SetUp() override;
    void TearDown() override;

    // The call-log lines of the exports written since the last call (the
    // lower layers' own lines left out).
    std::vector<std::string> NewLines();

    ostesting::TemporaryLogFolder logs_{kLogDirEnv};
    cardsimtest::SimulatedCards cards_;

private:
    std::size_t seen_ = 0;
};

// An ApiTest whose machine has the kit installed: a registry folder of its
// own, where the installation program has registered the simulated card's
// driver and the modules, as a host program finds them. Host programs in
// child processes inherit the folder.
class InstalledApiTest : public ApiTest {
protected:
    void SetUp() override;
    void TearDown() override;
    cardsimtest::TempDir registry_;
};

// Zero-filled storage that every pointer argument points into (room for a
// whole 32-bit picture of 720 x 576); cleared before each call.
void* Scratch();

// Calls `fn` with made-up arguments: `card` in position `cardPos`, pointers
// into Scratch() (the one at position `nullAt` null), `value` in every other
// integer, 1.0 for a double, a zero frame record.
template <typename T>
T MadeUp(std::size_t index, int cardPos, unsigned card, unsigned value, int nullAt = -1) {
    if constexpr (std::is_pointer_v<T>) {
        return static_cast<int>(index) == nullAt ? nullptr : reinterpret_cast<T>(Scratch());
    } else if constexpr (std::is_same_v<T, MediaFrame>) {
        return MediaFrame{};
    } else if constexpr (std::is_floating_point_v<T>) {
        return T(1.0);
    } else if constexpr (std::is_same_v<T, std::uintptr_t>) {
        return 0;
    } else {
        return static_cast<int>(index) == cardPos ? static_cast<T>(card) : static_cast<T>(value);
    }
}

template <typename... A, std::size_t... I>
int CallImpl(int (*fn)(A...), int cardPos, unsigned card, unsigned value, int nullAt,
             std::index_sequence<I...>) {
    return fn(MadeUp<A>(I, cardPos, card, value, nullAt)...);
}

template <typename... A>
int Call(int (*fn)(A...), int cardPos, unsigned card, unsigned value = 0, int nullAt = -1) {
    return CallImpl(fn, cardPos, card, value, nullAt, std::index_sequence_for<A...>{});
}

// The argument positions of a function's pointer arguments.
template <typename... A> std::vector<int> PointerPositions(int (*)(A...)) {
    std::vector<int> positions;
    int at = 0;
    ((std::is_pointer_v<A> ? positions.push_back(at++) : static_cast<void>(at++)), ...);
    return positions;
}

struct Export {
    const char* name;
    int cardPos;
    int (*call)(unsigned card, unsigned value);
    // The call with the argument at `nullAt` null.
    int (*callNull)(unsigned card, unsigned value, int nullAt);
    std::vector<int> pointers; // argument positions of the pointer arguments
    int nullResult;            // the table's result for a null pointer argument
};

// All 171, in the header's order.
const std::vector<Export>& AllExports();

// The simulated card's clock in the test's hand. The output writes its pictures to the card ahead
// of their time until the card's ring is full and then waits for room, which the card makes at a
// frame start whose picture is due: a full ring is an output that is not behind the card's clock.
// So each time the clock moves, the test waits until the ring is full again (and the card's
// captured picture taken), however long a busy machine takes.
class CardClock {
public:
    // A frame of the 625-line standard; a 525-line card's is 1001/30000 s.
    static constexpr std::uint64_t kPalFrameNs = 40'000'000;
    static constexpr std::uint64_t kNtscFrameNs = 33'366'667;

    explicit CardClock(cardsim::Card& sim, std::uint64_t frameNs = kPalFrameNs)
        : sim_(sim), frameNs_(frameNs) {}

    bool RingFull() const;
    // Stops the clock and moves it a frame at a time until the output's rings on the card are
    // full: from then on a frame of the clock is a picture of the output. An output that fell
    // eight frames behind on the way took a new base for its pictures' times, and may wait for
    // its clock, not for room, until they are due.
    bool Hold();
    // Moves the clock on and waits until the output has caught up with it (on 525 lines, where
    // the sound's ring need not be full, until its sound is within reach of its pace).
    bool Step(std::uint64_t ns);
    bool Step() { return Step(frameNs_); }
    // Moves the clock on by `ms` a frame at a time; false when the output fell behind.
    bool Run(std::uint64_t ms);
    // The output hands a picture over (to a recording) as soon as it has composed it, before it
    // waits for room on the card; and it composes the next one as soon as it has written the one
    // it held, which a step lets it do. So after a step, a recording started, or a length read,
    // while that picture is still being composed may or may not take it. Waits, with the ring
    // full, until the output of process `pid` looks for room again: it has handed that picture
    // over and composes no other until the next step.
    bool OutputWaitsForRoom(int pid);
    // A recording's length, read as seconds in floating point with the frames truncated, comes
    // out a picture short for many lengths of whole pictures (29 pictures: 1.16 s gives 1 s and
    // 3 frames). The engine reads the card's clock a field, half a frame, ahead: with the clock
    // standing on the grid of the pictures' card times, a recording started now has lengths of
    // whole pictures and a half, which come out right. The grid is that of the pictures the
    // output writes after the hold (an output that fell behind while the clock was held took a
    // new base for their times): the card plays nine of them first. The 625-line standard only.
    bool StandOnThePictureGrid();
    // What the last of these that answered false found, for the test's failure message.
    const std::string& Failure() const { return failure_; }

private:
    // The rings the waits look at, at card time now.
    std::string Rings(const char* what) const;
    // The blocks in the card's ring of sound to play, 0 to 8.
    unsigned SoundFill() const;
    // The card's running clock, in ticks.
    std::uint64_t VideoTicks() const;

    cardsim::Card& sim_;
    std::uint64_t frameNs_;
    // On 525 lines, the most blocks the sound's ring has held after a step since the hold.
    unsigned soundHigh_ = 0;
    std::string failure_;
};

} // namespace apitest
