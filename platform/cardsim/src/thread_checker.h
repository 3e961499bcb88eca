// What the thread checker is told about device memory: the card's own cycles and the host's meet
// on the card's bus, which serialises them, and are not data races of the program's memory.
#pragma once

#if defined(__SANITIZE_THREAD__)
#define CARDSIM_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define CARDSIM_THREAD_SANITIZER 1
#endif
#endif

#ifdef CARDSIM_THREAD_SANITIZER
extern "C" void AnnotateBenignRaceSized(const char* file, int line, const volatile void* address,
                                        unsigned long size, const char* description);
extern "C" void __tsan_ignore_thread_begin();
extern "C" void __tsan_ignore_thread_end();
#endif
