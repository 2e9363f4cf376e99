#include "platform/windows/files.hpp"

#include <windows.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/temp_names.hpp"
#include "platform/windows/handle.hpp"
#include "platform/windows/text.hpp"

namespace hv::platform::windows {
namespace {

bool is_code(const std::error_code& ec, int code) {
  return ec.category() == std::system_category() && ec.value() == code;
}

// Something already has the name: a file, a folder or a link.
bool name_taken(const std::error_code& ec) { return is_code(ec, ERROR_FILE_EXISTS) || is_code(ec, ERROR_ALREADY_EXISTS); }

// Creates a new temporary file under `tmp` or a free name after it (CREATE_NEW never opens what
// is there, a link included), writes and flushes it; `used` names the file created, and stays
// empty when none was.
std::error_code write_and_flush(const std::filesystem::path& tmp, std::filesystem::path& used, std::string_view bytes) {
  Handle file;
  std::filesystem::path name_used;
  std::error_code ec = create_under_free_name(
      tmp, name_used,
      [&](const std::filesystem::path& name) {
        file = Handle(::CreateFileW(name.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
        return file.valid() ? std::error_code{} : last_error_code();
      },
      name_taken);
  if (ec) return ec;
  used = name_used;
  size_t done = 0;
  while (done < bytes.size()) {
    DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size() - done, 1u << 30));
    DWORD written = 0;
    if (!::WriteFile(file.get(), bytes.data() + done, chunk, &written, nullptr)) return last_error_code();
    done += written;
  }
  if (!::FlushFileBuffers(file.get())) return last_error_code();
  if (!::CloseHandle(file.release())) return last_error_code();
  return {};
}

}  // namespace

std::error_code last_error_code() { return {static_cast<int>(::GetLastError()), std::system_category()}; }

std::error_code replace_file(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING)) return {};
  return last_error_code();
}

std::error_code delete_file(const std::filesystem::path& path) {
  if (::DeleteFileW(path.c_str())) return {};
  return last_error_code();
}

std::error_code copy_file_replacing(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (::CopyFileExW(from.c_str(), to.c_str(), nullptr, nullptr, nullptr, 0)) return {};
  return last_error_code();
}

std::filesystem::path atomic_temp_path(const std::filesystem::path& path) {
  auto tmp = path;
  tmp.replace_extension(L"json." + std::to_wstring(::GetCurrentProcessId()) + L".tmp");
  return tmp;
}

std::error_code write_file_atomic(const std::filesystem::path& path, std::string_view bytes) {
  if (path.has_parent_path()) {
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    if (ec) return ec;
  }
  return write_through_temp(path, atomic_temp_path(path), bytes);
}

std::error_code write_through_temp(const std::filesystem::path& path, const std::filesystem::path& tmp,
                                   std::string_view bytes) {
  std::filesystem::path used;
  std::error_code ec = write_and_flush(tmp, used, bytes);
  if (used.empty()) return ec;  // nothing of ours was created
  if (!ec) ec = replace_file(used, path);  // one attempt
  if (ec) ::DeleteFileW(used.c_str());     // best effort; the first error is what counts
  return ec;
}

std::error_code copy_through_temp(const std::filesystem::path& from, const std::filesystem::path& to,
                                  const std::filesystem::path& first) {
  // COPY_FILE_FAIL_IF_EXISTS: a name already taken is passed over, never written through.
  std::filesystem::path tmp;
  std::error_code ec = create_under_free_name(
      first, tmp,
      [&](const std::filesystem::path& name) {
        if (::CopyFileExW(from.c_str(), name.c_str(), nullptr, nullptr, nullptr, COPY_FILE_FAIL_IF_EXISTS)) return std::error_code{};
        return last_error_code();
      },
      name_taken);
  if (ec) return ec;  // a failed copy leaves no file of ours
  {
    // CopyFileExW leaves the data to the cache; it must be on disk before the move.
    Handle file(::CreateFileW(tmp.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid() || !::FlushFileBuffers(file.get())) ec = last_error_code();
  }
  if (!ec) ec = replace_file(tmp, to);
  if (ec) ::DeleteFileW(tmp.c_str());
  return ec;
}

// Win32 codes are compared by value within the system category only: the library's mapping of
// Win32 codes onto errno names is not relied on.
bool is_locked_destination(const std::error_code& ec) {
  if (ec.category() == std::generic_category()) return ec.value() == EACCES || ec.value() == EBUSY;
  return is_code(ec, kErrorAccessDenied) || is_code(ec, kErrorSharingViolation) || is_code(ec, kErrorLockViolation) ||
         is_code(ec, ERROR_BUSY);
}

bool is_retryable_swap_error(const std::error_code& ec) {
  if (ec.category() == std::generic_category())
    return ec.value() == EACCES || ec.value() == EAGAIN || ec.value() == EWOULDBLOCK;
  return is_code(ec, kErrorAccessDenied) || is_code(ec, kErrorSharingViolation) || is_code(ec, kErrorLockViolation) ||
         is_code(ec, WSAEWOULDBLOCK);
}

bool is_final_disk_error(const std::error_code& ec) {
  if (ec.category() == std::generic_category()) {
    switch (ec.value()) {
      case EACCES:
      case EPERM:
      case ENOTDIR:
      case EISDIR:
      case EROFS:
      case ENOSPC:
      case ENAMETOOLONG: return true;
      default: return false;
    }
  }
  if (ec.category() != std::system_category()) return false;
  switch (ec.value()) {
    case ERROR_ACCESS_DENIED:
    case ERROR_DIRECTORY:
    case kErrorDirectoryNotSupported:
    case ERROR_WRITE_PROTECT:
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
    case kErrorDiskQuotaExceeded:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_FILENAME_EXCED_RANGE: return true;
    default: return false;
  }
}

std::optional<std::filesystem::path> environment_path(const wchar_t* name) {
  auto value = environment_variable(name);
  if (!value || has_unpaired_surrogate(*value)) return std::nullopt;
  return std::filesystem::path(*value);
}

std::optional<std::filesystem::path> current_executable(std::error_code& ec) {
  std::vector<wchar_t> buffer(MAX_PATH);
  for (;;) {
    DWORD n = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) {
      ec = last_error_code();
      return std::nullopt;
    }
    if (n < buffer.size()) {
      ec.clear();
      return std::filesystem::path(std::wstring(buffer.data(), n));
    }
    if (buffer.size() >= 32768) {  // longer than any path the system accepts
      ec = {ERROR_INSUFFICIENT_BUFFER, std::system_category()};
      return std::nullopt;
    }
    buffer.resize(buffer.size() * 2);
  }
}

}  // namespace hv::platform::windows
