#ifndef VELDSPIRE_TESTS_SUPPORT_SANITIZER_DEFAULTS_H
#define VELDSPIRE_TESTS_SUPPORT_SANITIZER_DEFAULTS_H

// The sanitizers' run-time defaults of the test binaries. Include it from
// the file of a binary's main function only: it defines the functions the
// sanitizer runtimes ask for their defaults, which the options given in
// ASAN_OPTIONS or TSAN_OPTIONS extend and override.
//
// The sanitizers' allocator gives the pages of freed small blocks back to
// the system every few seconds, one madvise call for each run of pages; in
// a process with many threads each call flushes the address translations of
// every processor that runs one of them. The drawing tests free hundreds of
// megabytes of pixels, glyphs and style data and spend most of their time
// in those calls. The pages are kept instead: what the sanitizers check
// (poisoned red zones, freed blocks held back before reuse, leaks, races)
// is the same, the process only keeps its largest footprint.

#if defined(__SANITIZE_ADDRESS__)
#define VELDSPIRE_TEST_ASAN_DEFAULTS 1
#endif
#if defined(__SANITIZE_THREAD__)
#define VELDSPIRE_TEST_TSAN_DEFAULTS 1
#endif
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VELDSPIRE_TEST_ASAN_DEFAULTS 1
#endif
#if __has_feature(thread_sanitizer)
#define VELDSPIRE_TEST_TSAN_DEFAULTS 1
#endif
#endif

#if defined(VELDSPIRE_TEST_ASAN_DEFAULTS)
extern "C" const char* __asan_default_options() { return "allocator_release_to_os_interval_ms=-1"; }
#endif
#if defined(VELDSPIRE_TEST_TSAN_DEFAULTS)
extern "C" const char* __tsan_default_options() { return "allocator_release_to_os_interval_ms=-1"; }
#endif

#endif  // VELDSPIRE_TESTS_SUPPORT_SANITIZER_DEFAULTS_H
