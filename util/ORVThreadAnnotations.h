// ORVThreadAnnotations: clang's thread-safety attributes under ORV_ names, so
// that -Wthread-safety checks at compile time which lock guards which field
// and which function needs it held. On compilers without the attributes the
// macros are empty. Internal to the library and its tools: no public header
// includes it.
#pragma once

#if defined(__clang__)
#define ORV_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define ORV_THREAD_ANNOTATION(x)
#endif

// A type that is a lock (the argument names its kind, "mutex").
#define ORV_CAPABILITY(x) ORV_THREAD_ANNOTATION(capability(x))
// An RAII type that holds a lock from its construction to its destruction.
#define ORV_SCOPED_CAPABILITY ORV_THREAD_ANNOTATION(scoped_lockable)
// A field read or written only with the lock held.
#define ORV_GUARDED_BY(x) ORV_THREAD_ANNOTATION(guarded_by(x))
// A pointer whose pointee is read or written only with the lock held.
#define ORV_PT_GUARDED_BY(x) ORV_THREAD_ANNOTATION(pt_guarded_by(x))
// The caller holds the lock(s) on entry, and still holds them on return.
#define ORV_REQUIRES(...) ORV_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
// The caller must not hold the lock(s): the function takes them itself.
#define ORV_EXCLUDES(...) ORV_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
// The function takes the lock(s) (or, with no argument, the object itself).
#define ORV_ACQUIRE(...) ORV_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
// The function takes the lock(s) when it answers `result`.
#define ORV_TRY_ACQUIRE(...) ORV_THREAD_ANNOTATION(try_acquire_capability(__VA_ARGS__))
// The function lets the lock(s) go (or, with no argument, the object itself).
#define ORV_RELEASE(...) ORV_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
// The function checks at run time that the lock is held; after it the analysis assumes so.
#define ORV_ASSERT_CAPABILITY(x) ORV_THREAD_ANNOTATION(assert_capability(x))
// The function answers a reference to the lock named.
#define ORV_RETURN_CAPABILITY(x) ORV_THREAD_ANNOTATION(lock_returned(x))
// The analysis skips this function; give the reason beside each use.
#define ORV_NO_THREAD_SAFETY_ANALYSIS ORV_THREAD_ANNOTATION(no_thread_safety_analysis)
