#include "src/common/os_error.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "tests/unit/comma_locale.hpp"

namespace {

TEST(os_error_text, message_then_number) {
  EXPECT_EQ(velto::os_error_text(ENOENT), "No such file or directory (os error 2)");
  EXPECT_EQ(velto::os_error_text(EACCES), "Permission denied (os error 13)");
  EXPECT_EQ(velto::os_error_text(99999), "Unknown error 99999 (os error 99999)");
}

// GTK sets the locale from the environment; the page still gets the C locale's words.
TEST(os_error_text, ignores_the_process_locale) {
  std::string folder = (std::filesystem::temp_directory_path() / "os-error-XXXXXX").string();
  ASSERT_NE(mkdtemp(folder.data()), nullptr);
  {
    unsetenv("LANGUAGE");  // it would outrank the locale's messages
    test_locale::comma_locale german(folder);
    ASSERT_TRUE(german.active());
    if (std::string(strerror(ENOENT)) == "No such file or directory")
      ADD_FAILURE() << "no German messages installed (Debian package libc-l10n): the check proves nothing";
    EXPECT_EQ(velto::os_error_text(ENOENT), "No such file or directory (os error 2)");
  }
  std::filesystem::remove_all(folder);
}

}  // namespace
