// Saves some environment variables, clears them, and puts them back when the test ends.
#pragma once

#include <cstdlib>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

namespace velto::test {

// The destructor walks the same list of names as the constructor, so a variable that was unset
// beforehand is cleared again even if the test set it. A name listed twice keeps its value, since
// the second pass finds it unset and records nothing.
class environment_guard {
 public:
  explicit environment_guard(std::initializer_list<const char*> names) : names_(names) {
    for (const char* name : names_) {
      if (const char* value = std::getenv(name)) saved_[name] = value;
      unsetenv(name);
    }
  }
  ~environment_guard() {
    for (const char* name : names_) {
      auto it = saved_.find(name);
      if (it == saved_.end())
        unsetenv(name);
      else
        setenv(name, it->second.c_str(), 1);
    }
  }
  environment_guard(const environment_guard&) = delete;
  environment_guard& operator=(const environment_guard&) = delete;

 private:
  // Pointers as the caller gave them, not copies, so the names must outlive the guard, as string
  // literals do.
  std::vector<const char*> names_;
  std::map<std::string, std::string> saved_;
};

}  // namespace velto::test
