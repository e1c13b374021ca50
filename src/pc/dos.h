// DOS and the run-time library as the program sees them: the console, the heap, files,
// the environment, the exit procedure chain and the end of the program.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pc/far_ptr.h"

namespace korvai::pc {

// Thrown when the program ends (after its exit procedures ran); the host catches it.
struct ProgramEnd {
  int exit_code = 0;
};

// Run-time error numbers of the library's I/O and memory checks.
namespace dos_error {
inline constexpr int kFileNotFound = 2;
inline constexpr int kPathNotFound = 3;
inline constexpr int kTooManyOpenFiles = 4;
inline constexpr int kAccessDenied = 5;
inline constexpr int kInvalidHandle = 6;
inline constexpr int kDiskReadError = 100;
inline constexpr int kFileNotOpen = 103;
inline constexpr int kHeapOverflow = 203;
inline constexpr int kInvalidPointer = 204;
}  // namespace dos_error

using FileHandle = int;

// The unit's state; one instance lives in the machine.
struct Dos {
  struct HeapBlock {
    std::uint16_t segment = 0;
    std::uint32_t paragraphs = 0;
  };
  std::vector<HeapBlock> free_blocks;                // sorted by segment, never adjacent
  std::map<std::uint16_t, std::uint32_t> allocated;  // segment -> paragraphs
  std::map<FileHandle, std::FILE*> files;
  FileHandle next_handle = 5;  // 0..4 are the standard handles
  FarPtr exit_proc{};
  int exit_code = 0;
  int error_code = 0;
  bool ending = false;

  Dos() = default;
  Dos(const Dos&) = delete;
  Dos& operator=(const Dos&) = delete;
  ~Dos();
};

namespace dos {

void InitHeap();

// Console output of the run-time library: code page 437 bytes to the text screen at the
// cursor and, as UTF-8, to the host.
void ConsoleWrite(std::string_view cp437);
void ConsoleWriteLine(std::string_view cp437 = {});
// DOS function 02h, character output.
void CharOut(std::uint8_t c);

// The value of an environment variable; empty when it is not set.
std::string GetEnv(std::string_view name);

// The run-time library's Val for an integer: blanks first, then an optional sign and decimal
// digits to the end of the text; anything else, the empty text, or more than 99999 reads
// as 0.
int Val(std::string_view text);

// Dynamic memory: paragraph-aligned blocks in conventional memory, as segment:0000.
// Exhaustion stops the program with run-time error 203.
FarPtr GetMem(std::uint32_t bytes);
// Gives a block back; a pointer or size that GetMem did not hand out is error 204.
void FreeMem(FarPtr block, std::uint32_t bytes);
std::uint32_t MaxAvail();  // largest free block, in bytes
std::uint32_t MemAvail();  // all free memory, in bytes

// Where a DOS file name is found in a host folder: backslashes as separators, the exact
// spelling first, then an entry that differs only in letter case, since DOS names have no
// case. The exact spelling when neither exists.
std::filesystem::path FindFile(const std::filesystem::path& folder, std::string_view name);

// Files, as the library's I/O procedures with checking off: each returns the error number,
// 0 on success. Names are resolved in the current directory, case-insensitively as on DOS.
int Open(std::string_view name, FileHandle* handle);
int FileSize(FileHandle handle, std::uint32_t* size);
int Seek(FileHandle handle, std::uint32_t position);
// Reads dest.size() bytes. Without done, fewer bytes than asked is error 100; with it, the
// number read is stored there.
int BlockRead(FileHandle handle, std::span<std::uint8_t> dest, std::uint32_t* done = nullptr);
int Close(FileHandle handle);
// The library's I/O check: a nonzero error stops the program with that number.
void IoCheck(int error);

// The exit procedure chain: the procedure in force when the program ends is called; it is
// expected to restore the one it replaced, which is then called in turn.
FarPtr GetExitProc();
void SetExitProc(FarPtr proc);

// Ends the program: the exit procedures run, then ProgramEnd is thrown.
[[noreturn]] void Halt(int exit_code);
// A run-time stop: as Halt, with "Runtime error N." written after the exit procedures.
[[noreturn]] void RunError(int error);

}  // namespace dos
}  // namespace korvai::pc
