#include "updater/win32_files.h"

#include <algorithm>

#include "text/wide.h"

namespace talvora::updater {
namespace {

// std::system_category() of this C++ library does not know Windows' texts.
class WindowsCategory final : public std::error_category {
 public:
  const char* name() const noexcept override { return "windows"; }
  std::string message(int code) const override {
    return windows_error_text(static_cast<DWORD>(code));
  }
};

const WindowsCategory& windows_category() {
  static const WindowsCategory category;
  return category;
}

}  // namespace

std::string windows_error_text(DWORD code) {
  wchar_t* buffer = nullptr;
  const DWORD length = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::wstring text = length > 0 ? std::wstring(buffer, length) : std::wstring();
  if (buffer) ::LocalFree(buffer);
  while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' ')) {
    text.pop_back();
  }
  if (!text.empty() && text.back() == L'.') text.pop_back();
  if (text.empty()) return "Windows error " + std::to_string(code);
  return text::utf8_of(text);
}

std::error_code windows_error(DWORD code) { return {static_cast<int>(code), windows_category()}; }

bool is_windows_error(const std::error_code& error, std::initializer_list<DWORD> codes) {
  return error.category() == windows_category() &&
         std::ranges::find(codes, static_cast<DWORD>(error.value())) != codes.end();
}

}  // namespace talvora::updater
