// Which sanitizer the test is built with, for the few cases a sanitizer's
// runtime cannot take (impossible allocations, capped address space). GCC
// announces sanitizers with macros, clang through __has_feature.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#define TYKO_TEST_ASAN 1
#endif
#if defined(__SANITIZE_THREAD__)
#define TYKO_TEST_TSAN 1
#endif
#if defined(__has_feature)
#if __has_feature(address_sanitizer) && !defined(TYKO_TEST_ASAN)
#define TYKO_TEST_ASAN 1
#endif
#if __has_feature(thread_sanitizer) && !defined(TYKO_TEST_TSAN)
#define TYKO_TEST_TSAN 1
#endif
#endif
