/*
 * Names a running thread; Linux refuses names over 15 bytes, hence the cut.
 */
#include "platform/named_thread.hpp"

#include <pthread.h>

namespace hv::platform {

void set_thread_name(std::thread& thread, const std::string& name) {
  ::pthread_setname_np(thread.native_handle(), name.substr(0, 15).c_str());
}

}  // namespace hv::platform
