/*
 * Gives each test a fresh temporary directory, named by suite, test and process id, and boots a
 * machine that uses it as its current directory and adds all console output to console_. WriteFile
 * puts files there for the program to open. Reboot can be called in the middle of a test to get a
 * new machine with an empty console_.
 */
#include "support/machine_fixture.h"

#include <unistd.h>
#include <fstream>

namespace korvai::testing {

void MachineTest::SetUp() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  dir_ = std::filesystem::temp_directory_path() /
         (std::string("korvai-test-") + info->test_suite_name() + "-" + info->name() + "-" +
          std::to_string(::getpid()));
  // The directory is removed before it is created, which clears anything left by an earlier run
  // under the same name.
  std::filesystem::remove_all(dir_);
  std::filesystem::create_directories(dir_);
  Reboot();
}

void MachineTest::Reboot() {
  console_.clear();
  pc::MachineConfig config;
  config.current_directory = dir_;
  config.console_output = [this](std::string_view text) { console_ += text; };
  machine_ = &pc::Boot(std::move(config));
}

void MachineTest::TearDown() {
  std::error_code ec;
  // The error_code overload keeps a failed removal from throwing during teardown.
  std::filesystem::remove_all(dir_, ec);
}

void MachineTest::WriteFile(const std::string& name, std::span<const std::uint8_t> bytes) const {
  std::ofstream out(dir_ / name, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

}  // namespace korvai::testing
