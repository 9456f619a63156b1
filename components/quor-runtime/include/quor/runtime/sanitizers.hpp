#pragma once
// Whether the code is built with a sanitizer, as either compiler tells it: g++ defines
// __SANITIZE_ADDRESS__ and __SANITIZE_THREAD__; clang answers __has_feature instead. Each macro
// is 1 or 0, for #if and for code alike.

#if defined(__SANITIZE_ADDRESS__)
#define QUOR_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUOR_ADDRESS_SANITIZER 1
#endif
#endif
#ifndef QUOR_ADDRESS_SANITIZER
#define QUOR_ADDRESS_SANITIZER 0
#endif

#if defined(__SANITIZE_THREAD__)
#define QUOR_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define QUOR_THREAD_SANITIZER 1
#endif
#endif
#ifndef QUOR_THREAD_SANITIZER
#define QUOR_THREAD_SANITIZER 0
#endif
