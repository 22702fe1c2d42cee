// Lock annotations that clang checks with -Wthread-safety (the `clang` preset builds the
// libraries with it, warnings as errors): each datum names the mutex that guards it, each
// function the mutexes it needs held or must not hold. Other compilers see empty macros.
//
// std::mutex carries no annotation in libstdc++, so guarded data sits next to a ground::Mutex
// and is locked with a ground::MutexLock.
#pragma once

#include <mutex>

#if defined(__clang__)
#define NH3_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define NH3_THREAD_ANNOTATION(x)
#endif

#define CAPABILITY(x) NH3_THREAD_ANNOTATION(capability(x))
#define SCOPED_CAPABILITY NH3_THREAD_ANNOTATION(scoped_lockable)
#define GUARDED_BY(x) NH3_THREAD_ANNOTATION(guarded_by(x))
#define PT_GUARDED_BY(x) NH3_THREAD_ANNOTATION(pt_guarded_by(x))
#define REQUIRES(...) NH3_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define ACQUIRE(...) NH3_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define RELEASE(...) NH3_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define EXCLUDES(...) NH3_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
#define RETURN_CAPABILITY(x) NH3_THREAD_ANNOTATION(lock_returned(x))

namespace nh3::ground {

// A plain, non-recursive mutex that the analysis knows as a capability.
class CAPABILITY("mutex") Mutex {
 public:
  void lock() ACQUIRE() { mutex_.lock(); }
  void unlock() RELEASE() { mutex_.unlock(); }

 private:
  std::mutex mutex_;
};

// Holds a Mutex for the lifetime of the scope.
class SCOPED_CAPABILITY MutexLock {
 public:
  explicit MutexLock(Mutex& mutex) ACQUIRE(mutex) : mutex_(mutex) { mutex_.lock(); }
  ~MutexLock() RELEASE() { mutex_.unlock(); }
  MutexLock(const MutexLock&) = delete;
  MutexLock& operator=(const MutexLock&) = delete;

 private:
  Mutex& mutex_;
};

}  // namespace nh3::ground
