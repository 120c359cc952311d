// Two pieces of work at once, one on a thread of its own.
#include "toolkit/parallel.h"

#include <exception>
#include <system_error>
#include <thread>

namespace qn {

void run_both(const std::function<void()>& first, const std::function<void()>& second) {
  std::exception_ptr first_failure, second_failure;
  std::thread worker;
  try {
    worker = std::thread([&] {
      try {
        first();
      } catch (...) {
        first_failure = std::current_exception();
      }
    });
  } catch (const std::system_error&) {
    first();  // no thread to be had: one after the other
    second();
    return;
  }
  try {
    second();
  } catch (...) {
    second_failure = std::current_exception();
  }
  worker.join();
  if (first_failure) std::rethrow_exception(first_failure);
  if (second_failure) std::rethrow_exception(second_failure);
}

}  // namespace qn
