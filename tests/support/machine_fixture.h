// A fresh machine per test, with a scratch folder as its current directory and the console's
// text collected.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "pc/machine.h"

namespace korvai::testing {

class MachineTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // A fresh machine on the same folder, with the console text cleared.
  void Reboot();

  // Puts a file into the machine's current directory.
  void WriteFile(const std::string& name, std::span<const std::uint8_t> bytes) const;

  // Runs code of the program until it ends; returns the exit code, or -1 if it returned.
  template <typename F>
  int RunProgram(F&& body) {
    try {
      body();
    } catch (const pc::ProgramEnd& end) {
      return end.exit_code;
    }
    return -1;
  }

  pc::Machine& machine() { return *machine_; }

  std::filesystem::path dir_;
  std::string console_;  // UTF-8, as the host would print it
  pc::Machine* machine_ = nullptr;
};

}  // namespace korvai::testing
