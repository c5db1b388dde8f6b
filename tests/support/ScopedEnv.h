#pragma once

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>

/// Sets or clears one environment variable for the life of the object and then puts back
/// what was there before (the old value, or no variable at all).
class ScopedEnv {
public:
  /// `value` nothing unsets the variable.
  ScopedEnv(std::string name, const std::optional<std::string>& value) : name_(std::move(name)) {
    if (const char* old = std::getenv(name_.c_str())) old_ = old;
    Set(value);
  }
  ~ScopedEnv() { Set(old_); }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

  /// Changes the variable again; the destructor still restores the value from before.
  void Set(const std::optional<std::string>& value) {
    if (value)
      setenv(name_.c_str(), value->c_str(), 1);
    else
      unsetenv(name_.c_str());
  }

private:
  std::string name_;
  std::optional<std::string> old_;
};
