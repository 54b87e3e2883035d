// What inkfold and its SVG helper program, inkfold-svg, say to each other.
// The helper draws one SVG a run, so the SVG libraries run in a process of
// their own, under limits, and are linked into no other program.
//
//   inkfold-svg <box width> <box height>
//
// Standard input: the SVG document, up to the end of the stream (at most
// kMaxInput bytes). Standard output, one frame:
//   'P', the width and the height as 32-bit little-endian numbers, then
//   width × height pixels of four bytes, premultiplied R, G, B, A, row by row
//   without gaps; the helper then exits with status 0.
//   'E' and a message in UTF-8 (at most kMaxMessage bytes) up to the end of
//   the stream; the helper then exits with status 1.
// A run that ends in any other way (a signal, another status, a short or long
// frame) failed. The helper limits itself before it reads: kCpuSeconds of CPU
// time (SIGXCPU, then SIGKILL a second later) and kAddressSpace bytes of
// address space (not in sanitizer builds, whose shadow memory needs more).
#pragma once

#include <cstddef>
#include <cstdint>

namespace inkfold::assets::svghelper {

inline constexpr char kProgramName[] = "inkfold-svg";

inline constexpr char kPicture = 'P';
inline constexpr char kFailure = 'E';
inline constexpr std::size_t kPictureHead = 9;  // the tag and two 32-bit numbers

inline constexpr int kExitPicture = 0;
inline constexpr int kExitFailure = 1;

inline constexpr std::size_t kMaxInput = 32u << 20;  // three times the largest download
inline constexpr std::size_t kMaxMessage = 4096;

// A drawing that takes longer is a hostile document (blurs and morphology on
// huge radii); ordinary pictures take a few milliseconds.
inline constexpr int kCpuSeconds = 5;
// Room for the libraries' mappings, the largest canvas (1404 × 1872 × 4 bytes
// ≈ 10 MB) and the filters' working copies of it.
inline constexpr std::uint64_t kAddressSpace = std::uint64_t{1} << 30;

}  // namespace inkfold::assets::svghelper
