/*
 * Backs the run-time library's DOS services with the one Dos object reached through TheMachine.
 * Console text goes to the text screen in memory and to an optional host sink. The heap grants
 * paragraph blocks first-fit from a sorted, merged free list and records each grant so FreeMem can
 * check it. Files are host or configured in-memory streams kept under integer handles. Halt and
 * RunError end the program by running the exit procedure chain once and throwing ProgramEnd.
 * InitHeap must run before GetMem, because the free list starts empty.
 */
#include "pc/dos.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <system_error>

#include "pc/cp437.h"
#include "pc/machine.h"

namespace korvai::pc {

// Streams still open when the state goes away are closed here; Close erases its entry, so none is
// closed twice.
Dos::~Dos() {
  for (auto& [handle, file] : files) std::fclose(file);
}

namespace dos {
namespace {

Dos& State() {
  return TheMachine().dos;
}

constexpr std::uint32_t kParagraph = 16;
constexpr std::uint8_t kTextAttribute = 0x07;
constexpr int kColumns = 80, kRows = 25;

// The text screen's cursor lives in the BIOS data area, as the console driver keeps it.
void PutOnScreen(std::uint8_t c) {
  // Row and column are read from the BIOS data area on each call and written back at the end; with
  // row in 0..24 on entry, one character can push it to 25 at most, which the scroll below brings
  // back.
  Memory& mem = Mem();
  const FarPtr cursor = MakeFarPtr(kBiosDataSegment, kBdaCursorPos);
  int col = mem.Read8(cursor);
  int row = mem.Read8(MakeFarPtr(kBiosDataSegment, kBdaCursorPos + 1));
  std::uint8_t* text = mem.At(MakeFarPtr(kTextSegment, 0));
  switch (c) {
    // Carriage return, line feed, bell and backspace only move the cursor; backspace stops at
    // column 0 and erases nothing.
    case 0x0D:
      col = 0;
      break;
    case 0x0A:
      ++row;
      break;
    case 0x07:
      break;
    case 0x08:
      if (col > 0) --col;
      break;
    default:
      // Each cell is a character byte then an attribute byte: row 1, column 3 is cell 83, bytes
      // 166 and 167.
      text[2 * (row * kColumns + col)] = c;
      text[2 * (row * kColumns + col) + 1] = kTextAttribute;
      if (++col == kColumns) {
        col = 0;
        ++row;
      }
  }
  // Scrolling moves rows 1..24 up by one row of 160 bytes, blanks the last row and keeps the
  // cursor on it.
  if (row == kRows) {
    std::memmove(text, text + 2 * kColumns, 2 * kColumns * (kRows - 1));
    for (int i = 0; i < kColumns; ++i) {
      text[2 * ((kRows - 1) * kColumns + i)] = ' ';
      text[2 * ((kRows - 1) * kColumns + i) + 1] = kTextAttribute;
    }
    row = kRows - 1;
  }
  mem.Write8(cursor, static_cast<std::uint8_t>(col));
  mem.Write8(MakeFarPtr(kBiosDataSegment, kBdaCursorPos + 1), static_cast<std::uint8_t>(row));
}

void Output(std::string_view cp437) {
  for (const char c : cp437) PutOnScreen(static_cast<std::uint8_t>(c));
  const auto& sink = TheMachine().Config().console_output;
  if (sink) sink(Cp437ToUtf8(cp437));
}

// Rounds up to whole paragraphs: 17 bytes give 2, 16 give 1 and 0 gives 0, which is why callers
// raise the result to at least 1.
constexpr std::uint32_t Paragraphs(std::uint32_t bytes) {
  return (bytes + kParagraph - 1) / kParagraph;
}

void AddFree(std::uint16_t segment, std::uint32_t paragraphs) {
  auto& blocks = State().free_blocks;
  // Inserts in segment order and merges with touching neighbours, so the list stays sorted and
  // never adjacent. Example: with {1000h,10h} and {1030h,20h}, freeing 1010h for 20h paragraphs
  // first joins the next block into {1010h,40h}, then joins the previous one into {1000h,50h}. The
  // next block is merged first because erasing it leaves it valid.
  auto it =
      std::lower_bound(blocks.begin(), blocks.end(), segment,
                       [](const Dos::HeapBlock& b, std::uint16_t s) { return b.segment < s; });
  it = blocks.insert(it, {segment, paragraphs});
  // Merge with the following and the preceding block where they touch.
  if (auto next = it + 1; next != blocks.end() && it->segment + it->paragraphs == next->segment) {
    it->paragraphs += next->paragraphs;
    blocks.erase(next);
  }
  if (it != blocks.begin()) {
    auto prev = it - 1;
    if (prev->segment + prev->paragraphs == it->segment) {
      prev->paragraphs += it->paragraphs;
      blocks.erase(it);
    }
  }
}

bool EqualNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

int ErrnoToDos(int err) {
  switch (err) {
    case ENOENT:
      return dos_error::kFileNotFound;
    case ENOTDIR:
      return dos_error::kPathNotFound;
    case EMFILE:
    case ENFILE:
      return dos_error::kTooManyOpenFiles;
    // Every other host error reads as access denied, error 5.
    default:
      return dos_error::kAccessDenied;
  }
}

std::FILE* Find(FileHandle handle) {
  const auto it = State().files.find(handle);
  return it == State().files.end() ? nullptr : it->second;
}

const std::vector<std::uint8_t>* MemoryFile(std::string_view name) {
  for (const auto& [file_name, bytes] : TheMachine().Config().memory_files) {
    // Configured in-memory files take precedence over the host folder; entries without bytes are
    // skipped and the first matching name wins.
    if (bytes != nullptr && EqualNoCase(file_name, name)) return bytes.get();
  }
  return nullptr;
}

}  // namespace

std::filesystem::path FindFile(const std::filesystem::path& folder, std::string_view name) {
  std::string host_name(name);
  std::replace(host_name.begin(), host_name.end(), '\\', '/');
  const std::filesystem::path exact = folder / host_name;
  // The error_code overloads keep a missing folder from throwing: exists reports false and the
  // iterator starts at its end, so the loop does nothing.
  std::error_code ec;
  if (std::filesystem::exists(exact, ec)) return exact;
  const std::filesystem::path dir = exact.parent_path();
  const std::string leaf = exact.filename().string();
  // Only the last name is matched regardless of case; the folders above it must exist as spelled.
  for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
    if (EqualNoCase(entry.path().filename().string(), leaf)) return entry.path();
  }
  return exact;
}

void InitHeap() {
  // The whole heap becomes one free block and the allocation record is dropped, so blocks handed
  // out earlier can no longer be given to FreeMem.
  State().free_blocks = {{kHeapFirstSegment, kHeapEndSegment - kHeapFirstSegment}};
  State().allocated.clear();
}

void ConsoleWrite(std::string_view cp437) {
  Output(cp437);
}

void ConsoleWriteLine(std::string_view cp437) {
  Output(cp437);
  Output("\r\n");
}

void CharOut(std::uint8_t c) {
  const char ch = static_cast<char>(c);
  Output(std::string_view(&ch, 1));
}

std::string GetEnv(std::string_view name) {
  for (const auto& [key, value] : TheMachine().Config().environment) {
    if (EqualNoCase(key, name)) return value;
  }
  return {};
}

int Val(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  if (i == text.size()) return 0;
  int value = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return 0;
    value = value * 10 + (text[i] - '0');
    // Checked per digit so int never overflows: "123456" reaches 123456 and gives 0, "  -42" gives
    // -42, and a trailing blank, as in "42 ", fails the digit test and gives 0.
    if (value > 99999) return 0;
  }
  return negative ? -value : value;
}

FarPtr GetMem(std::uint32_t bytes) {
  // First fit from the lowest segment; zero bytes still take one paragraph.
  const std::uint32_t need = std::max<std::uint32_t>(1, Paragraphs(bytes));
  auto& blocks = State().free_blocks;
  for (auto it = blocks.begin(); it != blocks.end(); ++it) {
    if (it->paragraphs < need) continue;
    const std::uint16_t segment = it->segment;
    // The grant is cut from the low end of the block: 100 bytes need 7 paragraphs, so {2000h,100h}
    // becomes {2007h,F9h} and 2000:0000 is returned. A block that is used up is erased, so the
    // list holds no empty entries.
    it->segment = static_cast<std::uint16_t>(it->segment + need);
    it->paragraphs -= need;
    if (it->paragraphs == 0) blocks.erase(it);
    State().allocated[segment] = need;
    return MakeFarPtr(segment, 0);
  }
  RunError(dos_error::kHeapOverflow);
}

void FreeMem(FarPtr block, std::uint32_t bytes) {
  auto& allocated = State().allocated;
  const auto it = allocated.find(block.segment);
  // The size must round to the paragraphs granted: after GetMem(100), FreeMem with 110 bytes
  // passes (7 paragraphs) and with 120 fails (8). A second release of the same block finds no
  // record and also gives 204.
  if (block.offset != 0 || it == allocated.end() ||
      it->second != std::max<std::uint32_t>(1, Paragraphs(bytes))) {
    RunError(dos_error::kInvalidPointer);
  }
  const std::uint32_t paragraphs = it->second;
  allocated.erase(it);
  AddFree(block.segment, paragraphs);
}

std::uint32_t MaxAvail() {
  std::uint32_t best = 0;
  for (const auto& b : State().free_blocks) best = std::max(best, b.paragraphs);
  return best * kParagraph;
}

std::uint32_t MemAvail() {
  std::uint32_t total = 0;
  for (const auto& b : State().free_blocks) total += b.paragraphs;
  return total * kParagraph;
}

int Open(std::string_view name, FileHandle* handle) {
  if (name.empty()) return dos_error::kFileNotFound;
  std::FILE* file = nullptr;
  if (const std::vector<std::uint8_t>* bytes = MemoryFile(name)) {
    // Read-only, so the stream never writes to the shared bytes.
    file = fmemopen(const_cast<std::uint8_t*>(bytes->data()), bytes->size(), "rb");
  } else {
    const std::filesystem::path path = FindFile(TheMachine().Config().current_directory, name);
    std::error_code ec;
    // A folder is refused as access denied before any open is tried.
    if (std::filesystem::is_directory(path, ec)) return dos_error::kAccessDenied;
    file = std::fopen(path.c_str(), "rb");
  }
  if (file == nullptr) return ErrnoToDos(errno);
  *handle = State().next_handle++;
  // Handles start at 5 and only increase, so a closed handle number is never handed out again.
  State().files[*handle] = file;
  return 0;
}

int FileSize(FileHandle handle, std::uint32_t* size) {
  std::FILE* file = Find(handle);
  if (file == nullptr) return dos_error::kFileNotOpen;
  // The position is saved and restored around the seek to the end, so reading goes on where it
  // was; sizes above 7FFFFFFFh are clamped.
  const long here = std::ftell(file);
  if (here < 0 || std::fseek(file, 0, SEEK_END) != 0) return dos_error::kDiskReadError;
  const long end = std::ftell(file);
  std::fseek(file, here, SEEK_SET);
  if (end < 0) return dos_error::kDiskReadError;
  *size = static_cast<std::uint32_t>(std::min<long>(end, 0x7FFFFFFF));
  return 0;
}

int Seek(FileHandle handle, std::uint32_t position) {
  std::FILE* file = Find(handle);
  if (file == nullptr) return dos_error::kFileNotOpen;
  return std::fseek(file, static_cast<long>(position), SEEK_SET) == 0 ? 0
                                                                      : dos_error::kDiskReadError;
}

int BlockRead(FileHandle handle, std::span<std::uint8_t> dest, std::uint32_t* done) {
  std::FILE* file = Find(handle);
  if (file == nullptr) return dos_error::kFileNotOpen;
  // With done, a short read at end of file is success and only a stream error is 100; without
  // done, any short read is 100.
  const std::size_t got = std::fread(dest.data(), 1, dest.size(), file);
  if (done != nullptr) {
    *done = static_cast<std::uint32_t>(got);
    return std::ferror(file) ? dos_error::kDiskReadError : 0;
  }
  return got == dest.size() ? 0 : dos_error::kDiskReadError;
}

int Close(FileHandle handle) {
  std::FILE* file = Find(handle);
  if (file == nullptr) return dos_error::kFileNotOpen;
  std::fclose(file);
  State().files.erase(handle);
  return 0;
}

void IoCheck(int error) {
  if (error != 0) RunError(error);
}

FarPtr GetExitProc() {
  return State().exit_proc;
}
void SetExitProc(FarPtr proc) {
  State().exit_proc = proc;
}

void Halt(int exit_code) {
  Dos& dos = State();
  dos.exit_code = exit_code;
  // Only the first Halt runs the chain and the message; a Halt or RunError made while ending only
  // records its exit code and throws.
  if (!dos.ending) {
    dos.ending = true;
    // Each procedure clears its slot before it runs, so one that stops the program again
    // cannot loop; one that restores its predecessor hands the chain on.
    while (!dos.exit_proc.IsNull()) {
      const FarPtr proc = dos.exit_proc;
      dos.exit_proc = {};
      Regs regs;
      TheMachine().CallFar(proc, regs);
    }
    // The message names the first run-time error, because RunError leaves error_code alone once
    // ending is set.
    if (dos.error_code != 0) {
      ConsoleWriteLine("Runtime error " + std::to_string(dos.error_code) + ".");
    }
  }
  throw ProgramEnd{dos.exit_code};
}

void RunError(int error) {
  if (!State().ending) State().error_code = error;
  Halt(error);
}

}  // namespace dos
}  // namespace korvai::pc
