// A thread's own object of the layer. Not for use outside dos/.
#pragma once

namespace dos::detail {

// The object of type T that the calling thread has, made at its first use.
// On Windows it is never destroyed: the toolchain's thread-local storage
// may run a thread's destructors after it has let go of their memory (a
// destructor then works on garbage, now and then), so the few bytes of a
// thread are let go with the process. Elsewhere it is an ordinary
// thread-local object, destroyed when its thread ends.
template <typename T>
T& per_thread() {
#ifdef _WIN32
  thread_local T* object = new T();
  return *object;
#else
  thread_local T object;
  return object;
#endif
}

}  // namespace dos::detail
