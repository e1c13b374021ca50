/*
 * Builds CLI11 validators that word their rejections for the user, and turns CLI11's parse
 * exceptions into one-line messages. ParseCommandLine lets CLI11 answer help and version requests.
 * For any other ParseError it prints the program name, the reworded message and a pointer to
 * --help on standard error. UserMessage recognises a few error kinds by dynamic_cast and rewrites
 * their text; any other keeps CLI11's wording with its first letter lowered.
 */
#include "host/native/usage.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <type_traits>

namespace korvai::host {

namespace {

// Uses the stream's default formatting, so bounds read as 0 or 1e+07 rather than with trailing
// zeros.
std::string Plain(double value) {
  std::ostringstream text;
  text << value;
  return text.str();
}

// CLI11's own wording of the errors a user meets, said as this program says things.
std::string UserMessage(const CLI::ParseError& error, const CLI::App& app) {
  // Tests the error's dynamic type; the pointer argument only carries the type, so callers pass a
  // null pointer of it.
  const auto is = [&error](auto* kind) {
    return dynamic_cast<std::remove_pointer_t<decltype(kind)> const*>(&error) != nullptr;
  };
  std::string text = error.what();
  if (is(static_cast<CLI::ExtrasError*>(nullptr))) {
    // The offending words follow CLI11's first ": "; a leading dash means an option, else a stray
    // argument.
    const std::string extra = text.substr(text.find(": ") + 2);
    if (extra.rfind('-', 0) == 0) return "unknown option " + extra;
    return "unexpected " + extra +
           (app.get_option_no_throw("FILE") != nullptr
                ? ""
                : " (" + app.get_name() + " takes no file names)");
  }
  if (is(static_cast<CLI::RequiredError*>(nullptr)) && text.rfind("FILE", 0) == 0) {
    return "no module named; give one or more S3M or MOD files (an option that takes a value, "
           "such as --wav OUT, needs it before the files)";
  }
  if (is(static_cast<CLI::ArgumentMismatch*>(nullptr))) {
    // "--wav: 1 required OUT missing"
    const std::size_t colon = text.find(':');
    if (colon != std::string::npos && text.find("missing") != std::string::npos) {
      return text.substr(0, colon) + " needs a value";
    }
  }
  if (is(static_cast<CLI::ExcludesError*>(nullptr))) {
    // "--trace excludes --wav"
    const std::size_t at = text.find(" excludes ");
    if (at != std::string::npos) {
      // 10 is the length of " excludes ", so the second part starts at the other option's name.
      return text.substr(0, at) + " and " + text.substr(at + 10) + " cannot be used together";
    }
  }
  if (!text.empty()) text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
  return text;
}

}  // namespace

CLI::Validator Number(const std::string& what, double low, bool low_open, double high, bool whole) {
  return CLI::Validator(
      [=](std::string& input) -> std::string {
        errno = 0;
        char* end = nullptr;
        const double value = std::strtod(input.c_str(), &end);
        // With whole set, "2.5" is rejected as not the kind named, while "1e2" parses to 100 and
        // passes.
        if (input.empty() || *end != '\0' || errno != 0 || !std::isfinite(value) ||
            (whole && value != std::floor(value))) {
          return "'" + input + "' is not " + what;
        }
        // With low 0 and low_open set, 0 itself is rejected and the message says "above 0" instead
        // of "from 0".
        if (value < low || (low_open && value == low) || value > high) {
          return "'" + input + "' is out of range: " + what + (low_open ? " above " : " from ") +
                 Plain(low) + " to " + Plain(high);
        }
        return {};
      },
      "NUMBER");
}

CLI::Validator OneOf(const std::string& what, const std::vector<std::string>& names) {
  return CLI::Validator(
      [=](std::string& input) -> std::string {
        std::string list;
        for (std::size_t i = 0; i < names.size(); ++i) {
          if (names[i] == input) return {};
          list += (i == 0 ? "" : i + 1 == names.size() ? " or " : ", ") + names[i];
        }
        return "'" + input + "' is not " + what + "; choose " + list;
      },
      "NAME");
}

CLI::Validator ExistingFolder() {
  return CLI::Validator(
      [](std::string& input) -> std::string {
        std::error_code ec;
        if (std::filesystem::is_directory(input, ec)) return {};
        return std::filesystem::exists(input, ec) ? input + " is not a folder"
                                                  : "there is no folder " + input;
      },
      "DIR");
}

int ParseCommandLine(CLI::App& app, int argc, char** argv) {
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForVersion& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    std::cerr << app.get_name() << ": " << UserMessage(e, app) << "\nTry '" << app.get_name()
              << " --help' for the options.\n";
    return kUsageExitCode;
  }
  // -1 tells the caller to go on; no exit code returned here takes that value.
  return -1;
}

}  // namespace korvai::host
