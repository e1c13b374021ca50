// The Sound Blaster driver: BLASTER parsing, the DSP and 8237 primitives, and the
// end-of-block interrupt that keeps the mixer's two-half DMA buffer playing.
#pragma once

#include <array>
#include <cstdint>

#include "pc/regs.h"

namespace korvai::player {

// DSP ports, as offsets from SoundPort.
inline constexpr std::uint16_t kDspReset = 0x06;    // write 1 then 0 to reset the DSP
inline constexpr std::uint16_t kDspWrite = 0x0C;    // write: command or data; read: bit 7 busy
inline constexpr std::uint16_t kDspAck8 = 0x0E;     // read: acknowledge an 8-bit interrupt
inline constexpr std::uint16_t kDspAck16 = 0x0F;    // read: acknowledge a 16-bit interrupt
inline constexpr std::uint16_t kMixerIndex = 0x04;  // the mixer chip's register select
inline constexpr std::uint16_t kMixerData = 0x05;   // and the selected register

// The mixer chip's output register and its stereo switch (Pro and later).
inline constexpr std::uint8_t kMixerOutput = 0x0E;
inline constexpr std::uint8_t kMixerStereo = 0x02;

// DSP commands.
inline constexpr std::uint8_t kDspTimeConstant = 0x40;  // followed by 256 - 1000000 / rate
inline constexpr std::uint8_t kDspOutput8 = 0x14;       // 8-bit single cycle, length follows
inline constexpr std::uint8_t kDspBlockSize = 0x48;     // block length for high speed
inline constexpr std::uint8_t kDspHighSpeed8 = 0x91;    // high-speed 8-bit single cycle
inline constexpr std::uint8_t kDspOutput16 = 0xB0;      // 16-bit single cycle, mode byte follows
inline constexpr std::uint8_t kDspModeStereo = 0x20;    // its mode byte: stereo
inline constexpr std::uint8_t kDspPause8 = 0xD0;
inline constexpr std::uint8_t kDspSpeakerOn = 0xD1;
inline constexpr std::uint8_t kDspSpeakerOff = 0xD3;
inline constexpr std::uint8_t kDspPause16 = 0xD5;
inline constexpr std::uint8_t kDspExit16 = 0xD9;
inline constexpr std::uint8_t kDspExit8 = 0xDA;

// 8237 ports of the two controllers: channels 0..3 count bytes, 4..7 words.
inline constexpr std::uint16_t kDma1Mask = 0x0A, kDma1Mode = 0x0B, kDma1Clear = 0x0C;
inline constexpr std::uint16_t kDma2Mask = 0xD4, kDma2Mode = 0xD6, kDma2Clear = 0xD8;
// Single transfer, address increment, no auto-initialise, memory to device; plus channel.
inline constexpr std::uint8_t kDmaModeSingleRead = 0x48;

inline constexpr std::array<std::uint16_t, 8> DmaPagePorts{0x87, 0x83, 0x81, 0x82,
                                                           0x8F, 0x8B, 0x89, 0x8A};
inline constexpr std::array<std::uint16_t, 8> DmaAddressPorts{0x00, 0x02, 0x04, 0x06,
                                                              0xC0, 0xC4, 0xC8, 0xCC};

// Reads BLASTER into SoundPort, SoundIrq, SoundDma and SoundDevice; the device code
// (2, 3, 5) or -1.
std::int16_t ParseBlaster();

// The DSP's time constant for a rate: 256 - 1000000 / rate, low byte.
std::uint8_t DspTimeConstant(std::uint16_t rate_hz);

void StartBlasterOutput();
void StopBlasterOutput();
// The handler at SoundVector while output runs.
void BlasterInterrupt(pc::Regs& regs);

void DspWrite(std::uint8_t value);
void DspReset();
void DspSpeakerOn();
void DspSpeakerOff();
void DspPause8();
void DspStartOutput();
void DspNextBlock();
void DspStopOutput();

void DmaMaskChannel();
void DmaProgram();
void DmaSetAddress();

}  // namespace korvai::player
