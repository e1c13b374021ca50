// korvai-fontgen: turns the hand-drawn 8x8 code page 437 font (a text file of
// '#'/'.' rows) into a C++ source file holding the 2048-byte ROM font array.
//
//   korvai-fontgen IN.txt OUT.cpp
//
// The text file is read strictly: every code 00..FF appears exactly once and in
// order, each as a "glyph XX name" header followed by exactly 8 rows of exactly
// 8 characters, '#' (set) or '.' (clear). Lines starting with '#' and blank lines
// may appear between glyphs, never inside one. Any fault is reported as
// "IN.txt:LINE: message" on stderr with exit status 1, and no output is written.
// The output is written to OUT.cpp.tmp first and renamed into place, so a failed
// run never leaves a half-written file behind.

#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>

namespace {

constexpr int kGlyphs = 256;
constexpr int kRows = 8;
constexpr int kCols = 8;

using Font = std::array<std::uint8_t, kGlyphs * kRows>;

struct ParseError {
  long line;
  std::string message;
};

std::string hex2(int v) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string s(2, '0');
  s[0] = kDigits[(v >> 4) & 0xF];
  s[1] = kDigits[v & 0xF];
  return s;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Parses a "glyph XX name" header; returns the code or -1 when malformed.
int parse_header(std::string_view line) {
  constexpr std::string_view kPrefix = "glyph ";
  if (!line.starts_with(kPrefix)) return -1;
  line.remove_prefix(kPrefix.size());
  if (line.size() < 4 || line[2] != ' ') return -1;  // need "XX " and a name
  const int hi = hex_digit(line[0]);
  const int lo = hex_digit(line[1]);
  if (hi < 0 || lo < 0) return -1;
  const std::string_view name = line.substr(3);
  if (name.find_first_not_of(' ') == std::string_view::npos) return -1;
  return hi * 16 + lo;
}

bool is_blank(std::string_view line) {
  return line.find_first_not_of(" \t") == std::string_view::npos;
}

// Reads the whole font or throws ParseError.
Font parse(std::istream& in) {
  Font font{};
  int next_code = 0;  // the code the next header must carry
  int rows_left = 0;  // rows still owed by the glyph being read
  int code = -1;      // glyph being read
  long line_no = 0;
  std::string line;
  while (std::getline(in, line)) {
    ++line_no;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (rows_left > 0) {
      if (line.size() != kCols) {
        throw ParseError{line_no, "glyph " + hex2(code) + " row " +
                                      std::to_string(kRows - rows_left) +
                                      ": expected exactly 8 characters of '#' or '.'"};
      }
      std::uint8_t bits = 0;
      for (int c = 0; c < kCols; ++c) {
        const char ch = line[static_cast<std::size_t>(c)];
        if (ch == '#') {
          bits = static_cast<std::uint8_t>(bits | (0x80u >> c));
        } else if (ch != '.') {
          throw ParseError{line_no, "glyph " + hex2(code) + " row " +
                                        std::to_string(kRows - rows_left) + ": bad character '" +
                                        std::string(1, ch) + "' (only '#' and '.' are allowed)"};
        }
      }
      font[static_cast<std::size_t>(code * kRows + (kRows - rows_left))] = bits;
      --rows_left;
      continue;
    }
    if (is_blank(line) || line.front() == '#') continue;
    if (!line.starts_with("glyph")) {
      throw ParseError{line_no, "unexpected line outside a glyph (expected \"glyph XX name\")"};
    }
    const int header_code = parse_header(line);
    if (header_code < 0) {
      throw ParseError{line_no,
                       "malformed glyph header (expected \"glyph XX name\", XX two uppercase "
                       "hex digits)"};
    }
    if (next_code >= kGlyphs) {
      throw ParseError{line_no, "glyph " + hex2(header_code) + " after the last glyph FF"};
    }
    if (header_code != next_code) {
      throw ParseError{line_no, "expected glyph " + hex2(next_code) + ", found glyph " +
                                    hex2(header_code) +
                                    (header_code < next_code ? " (duplicate or out of order)"
                                                             : " (missing or out of order)")};
    }
    code = header_code;
    ++next_code;
    rows_left = kRows;
  }
  const long end_line = line_no + 1;
  if (rows_left > 0) {
    throw ParseError{end_line, "end of file inside glyph " + hex2(code) + " (" +
                                   std::to_string(kRows - rows_left) + " of 8 rows)"};
  }
  if (next_code < kGlyphs) {
    throw ParseError{end_line, "end of file: glyph " + hex2(next_code) + " missing"};
  }
  return font;
}

std::string render(const Font& font, const std::string& source_name) {
  std::ostringstream out;
  out << "// Generated by korvai-fontgen from " << source_name << "; do not edit.\n"
      << "#include <cstdint>\n"
      << "namespace korvai::assets {\n"
      << "extern const std::uint8_t kRomFont8x8[2048];\n"
      << "const std::uint8_t kRomFont8x8[2048] = {\n";
  for (int g = 0; g < kGlyphs; ++g) {
    out << "   ";
    for (int r = 0; r < kRows; ++r) {
      out << " 0x" << hex2(font[static_cast<std::size_t>(g * kRows + r)]) << ',';
    }
    out << "  // " << hex2(g) << '\n';
  }
  out << "};\n"
      << "}\n";
  return out.str();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: korvai-fontgen IN.txt OUT.cpp\n";
    return 2;
  }
  const std::string in_path = argv[1];
  const std::filesystem::path out_path = argv[2];

  std::ifstream in(in_path, std::ios::binary);
  if (!in) {
    std::cerr << in_path << ":0: cannot open for reading\n";
    return 1;
  }
  Font font{};
  try {
    font = parse(in);
  } catch (const ParseError& e) {
    std::cerr << in_path << ':' << e.line << ": " << e.message << '\n';
    return 1;
  }
  if (in.bad()) {
    std::cerr << in_path << ":0: read error\n";
    return 1;
  }

  const std::string text = render(font, std::filesystem::path(in_path).filename().string());
  std::filesystem::path tmp_path = out_path;
  tmp_path += ".tmp";
  {
    std::ofstream out(tmp_path, std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    if (!out) {
      std::cerr << tmp_path.string() << ": cannot write output\n";
      std::error_code ec;
      std::filesystem::remove(tmp_path, ec);
      return 1;
    }
  }
  std::error_code ec;
  std::filesystem::rename(tmp_path, out_path, ec);
  if (ec) {
    std::cerr << out_path.string() << ": cannot rename output into place: " << ec.message() << '\n';
    std::filesystem::remove(tmp_path, ec);
    return 1;
  }
  return 0;
}
