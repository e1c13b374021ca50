// korvai-assets: writes the show's data files into a folder.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "pictures.h"
#include "s3m_writer.h"

namespace {

// Returns false after printing the cause to stderr. The target is replaced only by the rename,
// after every byte was flushed to the temporary file.
bool WriteFile(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
  // Write beside the target and rename, so a failed build never leaves half a file.
  const std::filesystem::path temp = path.string() + ".tmp";
  {
    // trunc empties a .tmp left by an earlier failed run, so its stale bytes never follow the new
    // ones.
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    if (!out.flush()) {
      std::cerr << "korvai-assets: cannot write " << temp.string() << '\n';
      return false;
    }
  }
  std::error_code ec;
  // std::filesystem::rename replaces an existing file at path, so running again over the same
  // folder updates the files.
  std::filesystem::rename(temp, path, ec);
  if (ec) {
    std::cerr << "korvai-assets: cannot write " << path.string() << ": " << ec.message() << '\n';
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  // Any argument starting with a dash, --help included, is taken as a call for usage and never as
  // a folder name.
  if (argc != 2 || argv[1][0] == '-') {
    std::cerr << "usage: korvai-assets OUTPUT_DIR\n"
                 "Writes the show's data files korvai.s3m, korvai.000 and korvai.001 into "
                 "OUTPUT_DIR.\n";
    // --help alone exits 0; a wrong argument count or any other dash option exits 2.
    return argc == 2 && std::string_view(argv[1]) == "--help" ? 0 : 2;
  }
  const std::filesystem::path dir = argv[1];
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) {
    std::cerr << "korvai-assets: cannot create " << dir.string() << ": " << ec.message() << '\n';
    return 1;
  }
  std::string error;
  // BuildSong reports failure by an empty vector, with the reason in error.
  const std::vector<std::uint8_t> song =
      korvai::assets::music::BuildSong(korvai::assets::music::EmbeddedScore(), &error);
  if (song.empty()) {
    std::cerr << "korvai-assets: " << error << '\n';
    return 1;
  }
  // The && chain stops at the first failed write, so the later files are not attempted.
  const bool ok = WriteFile(dir / "korvai.s3m", song) &&
                  WriteFile(dir / "korvai.000", korvai::assets::MakeReliefPicture()) &&
                  WriteFile(dir / "korvai.001", korvai::assets::MakeLandscapePicture());
  return ok ? 0 : 1;
}
