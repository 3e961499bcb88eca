// Mapped BAR windows of the simulated card in this process. A window is an
// inaccessible range of the process: every load and store into it faults,
// and the fault handler carries the instruction out against the card model
// as one access of the BAR (a BAR-space access of one element), so each
// register read and each pin write reaches the card exactly once and in
// order, from any number of threads.
//
// The fault handler only decodes the instruction and hands the access to a
// thread of its own, which calls the model; so the model never runs in a
// signal handler. Faults outside the windows go to the handler that was
// installed before (the sanitizers' reports, or the default action).
#pragma once

#include <cstddef>
#include <cstdint>

namespace cardsim::detail {

class CardModel;

// Opens a window of `size` bytes onto BAR `bar` of `model` for `owner` (the
// driver handle it was mapped through). Null when it cannot.
std::byte* OpenWindow(CardModel& model, std::uint32_t bar, std::size_t size, const void* owner);
// Closes the window of BAR `bar` at `address`; false when there is none.
bool CloseWindow(const void* address, std::uint32_t bar);
// Closes every window of `owner`.
void CloseWindows(const void* owner);

} // namespace cardsim::detail
