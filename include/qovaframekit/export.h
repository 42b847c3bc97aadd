// Symbol visibility. The library is built with hidden visibility; only
// declarations marked QFK_API are exported from libqovaframekit.so.
#pragma once

#if defined(_WIN32)
#if defined(QOVAFRAMEKIT_BUILDING)
#define QFK_API __declspec(dllexport)
#else
#define QFK_API __declspec(dllimport)
#endif
#else
#define QFK_API __attribute__((visibility("default")))
#endif
