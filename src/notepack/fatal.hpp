// The two ways a run ends early. Both unwind to the top of the run, which
// writes the report, flushes and closes the streams and returns status 3.
#pragma once

#include <string>
#include <string_view>

namespace notepack {

// A fatal error: its message goes to the log.
struct Fatal {
  std::string message;
};

// A conversion that would divide by a zero division: the report goes to the
// error stream, as the floating-point failure of the old run time did.
struct FloatingPointFault {
  std::string_view error;  // "Divide by 0" or "Domain"
};

// Ends the run with `format` on the log, its "%s" (if any) replaced by `value`.
[[noreturn]] void vbail(std::string_view format, std::string_view value = {});

}  // namespace notepack
