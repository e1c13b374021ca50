/*
 * Loads a module on a soundless emulated machine in order to print its --info summary, explain why
 * a load failed, and measure its orders and channels for checking play options. LoadSilently boots
 * a fresh machine that serves the bytes as MODULE.DAT and runs the player's loader. The printing
 * helpers then read the player's global Song together with raw header bytes, so they have to
 * follow a successful LoadSilently. Error texts come from the recogniser's reason when it agrees
 * with the player's error number, and from fixed meanings otherwise.
 */
#include "host/module/module_info.h"

#include "host/module/module_file.h"
#include "host/module/play_request.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iomanip>
#include <iostream>
#include <iterator>
#include <optional>
#include <vector>

#include "pc/cp437.h"
#include "pc/dos.h"
#include "pc/machine.h"
#include "player/output/control.h"
#include "player/song/module.h"
#include "player/song/recognise.h"
#include "player/song/song.h"

namespace korvai::host {

namespace {

namespace player = korvai::player;

// What the recogniser reads, which holds the titles and the S3M header fields shown.
constexpr std::size_t kHeadBytes = player::kRecogniseBytes;
constexpr std::size_t kOrdersPerLine = 16;

// The module's first bytes, which hold the titles and the S3M header fields shown.
struct FileHead {
  std::span<const std::uint8_t> bytes;

  // The span holds at most kHeadBytes. Past its end the accessors below give 0 or empty text.
  explicit FileHead(const ModuleFile& module)
      : bytes(module.Bytes().first(std::min(module.Bytes().size(), kHeadBytes))) {}

  std::string_view Raw(std::size_t at, std::size_t n) const {
    if (at >= bytes.size()) return {};
    return {reinterpret_cast<const char*>(bytes.data()) + at, std::min(n, bytes.size() - at)};
  }
  std::uint8_t Byte(std::size_t at) const { return at < bytes.size() ? bytes[at] : 0; }
  std::uint16_t Word(std::size_t at) const {
    // A little-endian word: the bytes 0x20, 0x13 give 0x1320.
    return static_cast<std::uint16_t>(Byte(at) | Byte(at + 1) << 8);
  }
};

std::string Quoted(std::string_view cp437) {
  std::string text(1, '"');
  text += SafeModuleText(cp437);
  text += '"';
  return text;
}

// Why a load ended with the given PlayerError, as the player's recogniser tells it from the
// file's first bytes.
std::string ErrorDetail(std::uint16_t error, const FileHead& head) {
  const player::ModuleKind kind = player::RecogniseModule(head.bytes);
  // The recogniser's reason is used only when it refuses the file with the same error number the
  // player reported; otherwise it could describe a different problem.
  if (kind.format != player::ModuleFormat::kRefused || kind.error != error) return {};
  return kind.reason;
}

std::string OrderEntry(std::uint8_t entry) {
  if (entry == player::kOrderSkip) return "+++";
  if (entry == player::kOrderEnd) return "---";
  return std::to_string(entry);
}

// A pan position 0..15 with the side it leans to.
void PrintPan(std::ostream& out, std::uint8_t pan) {
  // 0 to 6 lean left, 7 and 8 are centre, 9 to 15 lean right: 3 prints "L3", 8 prints "C8".
  out << (pan < 7 ? 'L' : pan > 8 ? 'R' : 'C') << int{pan};
}

// The S3M channel setting as a tracker shows it: left or right 1..8, or unused.
void PrintChannelSetting(std::ostream& out, std::uint8_t setting) {
  if (setting < 8) {
    // setting + 1 is an int, so it prints as a number. 0 to 7 print as L1 to L8 and 8 to 15 as R1
    // to R8: 9 prints "R2".
    out << 'L' << setting + 1;
  } else if (setting < 16) {
    out << 'R' << setting - 7;
  } else {
    out << "--";
  }
}

// The S3M tracker word: the maker in the high nibble, the version in BCD below.
void PrintTracker(std::ostream& out, std::uint16_t cwt) {
  static constexpr const char* kMakers[] = {
      "?", "Scream Tracker", "Imago Orpheus", "Impulse Tracker", "Schism Tracker", "OpenMPT"};
  // 0x1320 gives maker 1, shown as "Scream Tracker 3.20".
  const int maker = cwt >> 12;
  if (maker >= 1 && maker < static_cast<int>(std::size(kMakers))) {
    out << kMakers[maker] << " " << std::hex << (cwt >> 8 & 15) << "." << std::setfill('0')
        << std::setw(2) << (cwt & 0xFF) << std::dec << std::setfill(' ');
  } else {
    // An unknown maker shows the raw word, as in "tracker 0100h".
    out << "tracker " << std::hex << std::setfill('0') << std::setw(4) << cwt << "h" << std::dec
        << std::setfill(' ');
  }
}

void Field(std::ostream& out, std::string_view label) {
  // Labels are padded to 16 columns, the same indent that order lines use.
  out << std::left << std::setw(16) << (std::string(label) + ":") << std::right;
}

void PrintOrders(std::ostream& out) {
  const std::uint16_t count = player::Song.header.OrderCount;
  Field(out, "Orders");
  out << count;
  // Zero orders still lists the first entry, since such a song plays as one order.
  if (count == 0) out << " (plays as 1)";
  const std::size_t shown = std::max<std::uint16_t>(count, 1);
  // Bounded by Orders' size as well, in case the header's count is larger than what is stored.
  for (std::size_t i = 0; i < shown && i < player::Song.Orders.size(); ++i) {
    // A new indented line starts every 16 entries.
    out << (i % kOrdersPerLine == 0 ? "\n                " : " ") << std::setw(3)
        << OrderEntry(player::Song.Orders[i]);
  }
  out << "\n";
}

void PrintInstruments(std::ostream& out, bool mod) {
  const auto& song = player::Song;
  // Entries start at 1, and the cap keeps the indices inside Instruments.
  const int count = std::min<int>(song.header.InstrumentCount, player::kInstrumentRecords - 1);
  int unlisted = 0;
  std::vector<int> listed;
  for (int i = 1; i <= count; ++i) {
    const player::Instrument& ins = song.Instruments[i];
    const bool named = !SafeModuleText({ins.Name.data(), ins.Name.size()}).empty();
    // An entry is listed when it has sample data or a name; in an S3M, a Kind 1 entry is listed
    // too.
    if (ins.Length > 0 || named || (!mod && ins.Kind == 1)) {
      listed.push_back(i);
    } else {
      ++unlisted;
    }
  }
  Field(out, "Instruments");
  out << song.header.InstrumentCount;
  if (unlisted > 0) out << " (" << unlisted << " without name or data not listed)";
  out << "\n";
  if (listed.empty()) return;
  out << "   #   Length  Loop start  Loop end  Vol" << (mod ? "  Finetune" : "")
      << "  C2SPD  Name\n";
  for (const int i : listed) {
    const player::Instrument& ins = song.Instruments[i];
    out << std::setw(4) << i;
    // S3M entries of another kind have no sample fields to show.
    if (!mod && ins.Kind != 1) {
      out << "  (no sample: type " << int{ins.Kind} << ")";
    } else {
      out << std::setw(9) << ins.Length;
      if (ins.Looped != 0) {
        out << std::setw(12) << ins.LoopStart << std::setw(10) << ins.LoopEnd;
      } else {
        out << std::setw(12) << "no loop" << std::setw(10) << "";
      }
      out << std::setw(5) << int{ins.Volume};
      // The MOD finetune nibble is shown as signed: 8 to 15 become -8 to -1.
      if (mod) out << std::setw(10) << (ins.Finetune < 8 ? ins.Finetune : ins.Finetune - 16);
      out << std::setw(7) << ins.C2Spd;
    }
    out << "  " << SafeModuleText({ins.Name.data(), ins.Name.size()}) << "\n";
  }
}

void PrintSummary(std::ostream& out, const ModuleFile& module, const FileHead& head) {
  const auto& h = player::Song.header;
  const bool mod = h.SourceFormat == player::kFormatMod;
  Field(out, "File");
  out << module.Name() << "\n";
  Field(out, "Format");
  if (mod) {
    // Fifteen instruments marks the old MOD format without a tag.
    if (h.InstrumentCount == 15) {
      out << "MOD, old 15-instrument format (no tag)\n";
    } else {
      out << "MOD, tag " << Quoted({h.ModTag.data(), h.ModTag.size()}) << "\n";
    }
  } else {
    out << "S3M\n";
  }
  Field(out, "Title");
  out << SafeModuleText(head.Raw(0, mod ? 20 : 28)) << "\n";
  Field(out, "Channels");
  out << h.NumChannels << " played, " << h.StoredChannels << " stored\n";
  PrintOrders(out);
  Field(out, "Patterns");
  out << player::Song.PatternCount << "\n";
  Field(out, "Speed, tempo");
  out << h.InitialSpeed << ", " << h.InitialTempo << "\n";

  if (mod) {
    Field(out, "Restart at");
    // The restart byte follows the order table: offset 471 in 15-instrument files, 951 in
    // 31-instrument files.
    out << int{head.Byte(h.InstrumentCount == 15 ? 471 : 951)} << " (not used: play wraps to 0)\n";
  } else {
    Field(out, "Global volume");
    out << int{head.Byte(48)} << " (playback starts at 64)\n";
    Field(out, "Master volume");
    // Bit 7 of byte 51 is the stereo flag and the rest is the volume: 0xB0 shows "48, stereo".
    out << (head.Byte(51) & 127) << ((head.Byte(51) & 128) != 0 ? ", stereo" : ", mono") << "\n";
    Field(out, "Made with");
    PrintTracker(out, head.Word(40));
    out << ", samples " << (head.Word(42) == 1 ? "signed" : "unsigned")
        << " (played as unsigned)\n";
    Field(out, "Channel setup");
    for (int c = 0; c < h.StoredChannels; ++c) {
      out << (c > 0 ? " " : "");
      PrintChannelSetting(out, h.ChannelSettings[c]);
    }
    out << "\n";
  }
  Field(out, "Pan");
  for (int c = 0; c < h.StoredChannels; ++c) {
    out << (c > 0 ? " " : "");
    PrintPan(out, h.ChannelPan[c]);
  }
  out << "\n";
  PrintInstruments(out, mod);
}

}  // namespace

std::string RuntimeErrorMeaning(int code) {
  switch (code) {
    case pc::dos_error::kFileNotFound:
      return "file not found";
    case pc::dos_error::kDiskReadError:
      return "the file ends before the data its header announces";
    case pc::dos_error::kHeapOverflow:
      return "out of memory";
    default:
      return "a file or memory error";
  }
}

std::string SafeModuleText(std::string_view cp437) {
  std::string text(cp437);
  for (char& c : text) {
    const auto b = static_cast<unsigned char>(c);
    // NUL padding becomes blanks so it is trimmed below; other control bytes become dots.
    if (b == 0) {
      c = ' ';
    } else if (b < 0x20) {
      c = '.';
    }
  }
  // When every character is a blank, npos + 1 wraps to 0 and the text becomes empty.
  text.erase(text.find_last_not_of(' ') + 1);
  return pc::Cp437ToUtf8(text);
}

std::string_view PlayerErrorMeaning(std::uint16_t error) {
  switch (error) {
    case 0:
      return "loaded";
    case 1:
      return "a MOD tag announcing a channel count outside 1..32";
    case 2:
      return "the file cannot be opened or read, or names a pattern above 127";
    default:
      return "the pattern store could not allocate a pattern block";
  }
}

std::string LoadErrorReason(const ModuleFile& module, std::uint16_t error) {
  const std::string detail = ErrorDetail(error, FileHead(module));
  // Error 1 without a recogniser reason reads "error 1: a MOD tag announcing a channel count
  // outside 1..32".
  return "error " + std::to_string(error) + ": " +
         (detail.empty() ? std::string(PlayerErrorMeaning(error)) : detail);
}

namespace {

// Loads the module on a machine without a sound card, so nothing is transferred and the
// samples are not read. Returns why it cannot be loaded; empty when it loaded.
std::string LoadSilently(const ModuleFile& module) {
  // A refused file is never booted.
  if (!module.refusal.empty()) return module.refusal;
  pc::MachineConfig config;
  config.memory_files = {{kModuleDosName, module.bytes}};
  config.console_output = [](std::string_view) {};  // a run-time stop is reported below
  // Each call boots a new machine and resets the player, so afterwards Song holds only this
  // module.
  pc::Boot(std::move(config));
  player::ResetPlayerState();
  try {
    player::LoadModule(kModuleDosName);
  } catch (const pc::ProgramEnd& end) {
    std::string why = "run-time error " + std::to_string(end.exit_code) + ": ";
    why += RuntimeErrorMeaning(end.exit_code);
    const FileHead head(module);
    // A 31-instrument file keeps its tag at offset 1080, which is quoted here.
    if (player::RecogniseModule(head.bytes).format == player::ModuleFormat::kOldMod) {
      // Often a 31-instrument file with a tag the player does not know.
      why += "; read as the old 15-instrument format, as the tag ";
      why += Quoted(head.Raw(1080, 4));
      why += " is not one the player knows";
    }
    return why;
  }
  // A load that returned normally may still have set PlayerError.
  if (player::PlayerError != 0) return LoadErrorReason(module, player::PlayerError);
  return {};
}

}  // namespace

int ShowModuleInfo(const ModuleFile& module, std::ostream& out, std::ostream& err) {
  // A failed load is reported on err with status 1; the summary is printed only after a load.
  if (const std::string why = LoadSilently(module); !why.empty()) {
    err << "korvai-play: " << module.Name() << ": cannot load (" << why << ")\n";
    return 1;
  }
  PrintSummary(out, module, FileHead(module));
  return 0;
}

int FitRequestToSong(const PlayRequest& request) {
  // Without a start order or named channels nothing is checked and no load is done.
  if (request.start_order == 0 && request.named_channels == 0) return 0;
  const std::optional<SongSize> size = MeasureSong(*request.module);
  // A module that cannot be loaded returns 0 here without a message.
  if (!size) return 0;
  const char* program = request.program.c_str();
  const std::string name = request.module->Name();
  // --start 5 on a song of 5 orders fails with status 2 and names the range 0 to 4.
  if (request.start_order >= size->orders) {
    std::cerr << program << ": --start " << request.start_order << ": " << name << " has "
              << size->orders << (size->orders == 1 ? " order" : " orders") << ", 0 to "
              << size->orders - 1 << "\n";
    return 2;
  }
  std::string absent;
  int count = 0;
  // named_channels holds bit c for channel c+1. Bits from the song's channel count up to 31 name
  // absent channels: with 4 channels and bits 5 and 6 set, the warning is "channels 6,7 are not in
  // it", and the result is still 0.
  for (int c = size->channels; c < 32; ++c) {
    if ((request.named_channels >> c & 1) == 0) continue;
    if (!absent.empty()) absent += ',';
    absent += std::to_string(c + 1);
    ++count;
  }
  if (count > 0) {
    std::cerr << program << ": warning: " << name << " has " << size->channels
              << (size->channels == 1 ? " channel" : " channels")
              << (count == 1 ? "; channel " : "; channels ") << absent
              << (count == 1 ? " is" : " are") << " not in it\n";
  }
  return 0;
}

std::optional<SongSize> MeasureSong(const ModuleFile& module) {
  if (!LoadSilently(module).empty()) return std::nullopt;
  // At least 1 order, since a song of zero orders plays as one.
  return SongSize{std::max<int>(player::Song.header.OrderCount, 1),
                  player::Song.header.NumChannels};
}

}  // namespace korvai::host
