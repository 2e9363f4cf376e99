#include "platform/named_thread.hpp"

#include <pthread.h>

namespace hv::platform {

void set_current_thread_name(const std::string& name) {
  ::pthread_setname_np(::pthread_self(), name.substr(0, 15).c_str());
}

}  // namespace hv::platform
