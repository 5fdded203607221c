#pragma once
#include <string>
#include <system_error>

namespace core {

// The system's error text: "{message} (os error {number})".
std::string os_error_text(int errnum);
std::string os_error_text(const std::error_code& ec);

}  // namespace core
