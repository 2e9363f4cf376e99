#include "platform/named_thread.hpp"

#include <pthread.h>

#include "platform/windows/thread_name.hpp"

namespace hv::platform {

// std::thread runs on winpthreads here; its handle leads to the Win32 thread.
void set_thread_name(std::thread& thread, const std::string& name) {
  windows::set_thread_description(pthread_gethandle(thread.native_handle()), name);
}

}  // namespace hv::platform
