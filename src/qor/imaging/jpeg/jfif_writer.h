// File writer stage: assembles a whole JFIF file in memory, one function per marker segment
// (T.81 B.2), then writes it to disk in one piece without ever replacing an existing file.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "qor/imaging/jpeg/bit_writer.h"
#include "qor/imaging/jpeg/entropy_coder.h"
#include "qor/imaging/jpeg/settings.h"

namespace qor::jpeg {

/// The credit comment written into every file (three lines joined by CR LF).
const std::string& CreditComment();

void WriteMarker(OutputBuffer& out, uint8_t code);
void WriteApp0(OutputBuffer& out);
/// COM segment of single-byte characters; an empty text writes nothing.
void WriteComment(OutputBuffer& out, const std::string& bytes);
void WriteDqt(OutputBuffer& out, const EncoderState& state, int32_t slot);
void WriteSof(OutputBuffer& out, const EncoderState& state);
/// `ac` false for a DC table (class 0), true for an AC table (class 1).
void WriteDht(OutputBuffer& out, const HuffTable& table, int32_t slot, bool ac);
void WriteSos(OutputBuffer& out, const EncoderState& state, const Scan& scan);

/// The comment of `state` in the code page, as its COM segment holds it; error 6 for a
/// character outside the code page.
std::string CommentBytes(const EncoderState& state);

/// Codes one scan of the image, from the first bit after its header to its flushed end.
using ScanCoder = std::function<void(const Scan& scan, BitWriter& bits)>;

/// The complete file around scans coded by `code`, once the Huffman tables of `state` are
/// built; `estimate` is the coded data's size as the tables were built with, and `comment`
/// the user comment's bytes. Error 6 for a size above 65535.
std::vector<uint8_t> WriteFile(const EncoderState& state, const std::string& comment, int32_t estimate,
                               const ScanCoder& code);
/// The output room WriteFile makes for `estimate` bytes of coded data: its last position.
size_t FileRoom(const EncoderState& state, int32_t estimate);
/// WriteFile into `out`, a room of FileRoom's size made ahead (on another thread while the
/// scan was coded, say).
std::vector<uint8_t> WriteFile(const EncoderState& state, const std::string& comment, OutputBuffer out,
                               const ScanCoder& code);

/// Builds the Huffman tables and returns the complete file. Raises error 9 without a sampled
/// image, error 6 for a size above 65535 or a comment character outside the code page.
std::vector<uint8_t> AssembleFile(EncoderState& state);

}  // namespace qor::jpeg
