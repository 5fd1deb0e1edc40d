// The install question's confirmer apart from any dialog: what it answers once the application is gone.
#include "src/main/install_dialog.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace {

namespace dk = velto::dravik;

// An install thread may reach its question after the application has ended; it must not touch it.
TEST(install_dialog, a_question_asked_after_the_application_is_gone_is_a_no) {
  dk::confirmer confirm;
  {
    fw::app application(fw::app_definition{}, nullptr);
    confirm = velto::install_dialog(application.handle());
  }
  dk::answer said = dk::answer::yes;
  std::thread([&] { said = confirm({"a.AppImage", 1, "vlapp://localhost", "main"}); }).join();
  EXPECT_EQ(said, dk::answer::no);
}

}  // namespace
