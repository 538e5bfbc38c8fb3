// Chunk reader.
//
// Trusts nothing about lengths: each chunk's data must end before the last byte of the file
// (so at least one byte of its CRC follows), a negative length ends the load. Checks neither
// CRCs nor chunk order nor header values; the decoder validates the header before it decodes.
// Metadata never fails a load: a short gAMA or tIME, or a zTXt that does not inflate, is
// left out.
#include "qor/imaging/png/chunk_reader.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <string_view>

#include "qor/imaging/png/png_constants.h"

namespace qor::png {
namespace {

uint32_t ReadBigEndian32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}

std::string_view AsChars(std::span<const uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

Text TwoDigits(int v) {
  Text t = NumberText(v);
  return t.size() < 2 ? u"0" + t : t;
}

// Bound for a zTXt text: deflate expands at most 1032:1.
uint64_t TextBound(size_t compressed) { return uint64_t{1032} * compressed + 64; }

void ReadIhdr(std::span<const uint8_t> d, PngHeader& h) {
  h.Width = static_cast<int32_t>(ReadBigEndian32(d.data()));
  h.Height = static_cast<int32_t>(ReadBigEndian32(d.data() + 4));
  h.BitDepth = d[8];
  h.ColourType = d[9];
  h.CompressionMethod = d[10];
  h.FilterMethod = d[11];
  h.InterlaceMethod = d[12];
}

// Appends each part and one NUL after it while the store has room; a part cut at the limit
// ends the store's growth, as does every part after it.
void AppendToStore(Text& store, std::initializer_list<std::string_view> parts) {
  for (std::string_view part : parts) {
    if (store.size() >= kTextStoreLimit) return;
    store += FromCodePage(part.substr(0, kTextStoreLimit - store.size()));
    if (store.size() < kTextStoreLimit) store += u'\0';
  }
}

void ReadZtxt(std::span<const uint8_t> d, PngDecoderState& state, const TextInflater& inflate_text) {
  const auto zero = std::find(d.begin(), d.end(), uint8_t{0});
  const size_t keyword = static_cast<size_t>(zero - d.begin());
  // Keyword, its NUL, the compression method and the two zlib header bytes.
  const size_t start = keyword + 4;
  if (start > d.size() || !inflate_text) return;
  // Only as much text is inflated as the store still has room for.
  const size_t used = state.compressed_text_store.size() + keyword + 1;
  if (used >= kTextStoreLimit) return;
  const uint64_t bound = std::min<uint64_t>(TextBound(d.size() - start), kTextStoreLimit - used);
  std::optional<Bytes> text = inflate_text(d.subspan(start), bound);
  if (!text) return;
  AppendToStore(state.compressed_text_store, {AsChars(d.first(keyword)), AsChars({text->data(), text->size()})});
}

// The bytes of every IDAT chunk that lies whole in the file, so the joined data is allocated once.
size_t IdatTotal(std::span<const uint8_t> file) {
  uint64_t total = 0;
  for (size_t pos = kSignature.size(); pos + 8 <= file.size();) {
    const uint64_t length = ReadBigEndian32(file.data() + pos);
    if (length > 0x7FFFFFFFu || pos + 8 + length >= file.size()) break;
    if (std::memcmp(file.data() + pos + 4, "IDAT", 4) == 0) total += length;
    if (std::memcmp(file.data() + pos + 4, "IEND", 4) == 0) break;
    pos += static_cast<size_t>(12 + length);
  }
  return static_cast<size_t>(total);
}

}  // namespace

Text TimeText(std::span<const uint8_t> t) {
  const auto year = static_cast<int16_t>((t[0] << 8) | t[1]);
  return TwoDigits(t[3]) + u"." + TwoDigits(t[2]) + u"." + NumberText(year) + u" " + TwoDigits(t[4]) + u":" +
         TwoDigits(t[5]) + u":" + TwoDigits(t[6]);
}

namespace {

// The chunk loop; `take_idat` receives each IDAT chunk's data in file order.
template <class TakeIdat>
ChunkReadResult ReadChunksWith(std::span<const uint8_t> file, PngDecoderState& state, const TextInflater& inflate_text,
                               TakeIdat take_idat) {
  if (file.size() < kSignature.size() || !std::equal(kSignature.begin(), kSignature.end(), file.begin())) {
    return ChunkReadResult::kNotPng;
  }
  size_t pos = kSignature.size();
  for (;;) {
    // Past the end of the file the length and type read as zeros, which the test below catches.
    uint8_t head[8] = {};
    if (pos < file.size()) std::memcpy(head, file.data() + pos, std::min<size_t>(8, file.size() - pos));
    const auto length = static_cast<int32_t>(ReadBigEndian32(head));
    const std::string_view type(reinterpret_cast<const char*>(head + 4), 4);
    const uint64_t data_at = static_cast<uint64_t>(pos) + 8;
    if (length < 0) return ChunkReadResult::kBadChunk;
    if (data_at + static_cast<uint64_t>(length) >= file.size()) return ChunkReadResult::kTruncated;
    const std::span<const uint8_t> data = file.subspan(static_cast<size_t>(data_at), static_cast<size_t>(length));
    pos = static_cast<size_t>(data_at) + static_cast<size_t>(length) + 4;  // the CRC is skipped unread

    if (type == "IHDR") {
      if (data.size() < 13) return ChunkReadResult::kBadChunk;
      ReadIhdr(data, state.header);
    } else if (type == "PLTE") {
      state.palette.assign(data.begin(), data.end());
    } else if (type == "IDAT") {
      take_idat(data);
    } else if (type == "IEND") {
      break;
    } else if (type == "bKGD") {
      state.bkgd.assign(data.begin(), data.end());
      state.bkgd_seen = true;
    } else if (type == "tRNS") {
      state.trns.assign(data.begin(), data.end());
      state.trns_seen = true;
    } else if (type == "gAMA") {
      if (data.size() >= 4) state.gamma = static_cast<int32_t>(ReadBigEndian32(data.data()));
    } else if (type == "tEXt") {
      AppendToStore(state.text_store, {AsChars(data)});
    } else if (type == "zTXt") {
      ReadZtxt(data, state, inflate_text);
    } else if (type == "tIME") {
      if (data.size() >= 7) state.time_text = TimeText(data);
    }
    // Every other chunk (cHRM, pHYs, sBIT, ... and unknown ones, critical or not) is skipped.
  }
  return ChunkReadResult::kOk;
}

}  // namespace

ChunkReadResult ReadChunks(std::span<const uint8_t> file, PngDecoderState& state, const TextInflater& inflate_text) {
  state.image_data.reserve(state.image_data.size() + IdatTotal(file));
  const ChunkReadResult r = ReadChunksWith(file, state, inflate_text, [&state](std::span<const uint8_t> data) {
    state.image_data.insert(state.image_data.end(), data.begin(), data.end());
  });
  if (r == ChunkReadResult::kOk && state.image_data.empty()) return ChunkReadResult::kNoImageData;
  return r;
}

ChunkReadResult ReadChunksInPlace(Bytes& file, PngDecoderState& state, const TextInflater& inflate_text) {
  // Each IDAT's data moves down to the end of the data joined so far: always to a lower
  // position (eight header bytes at least lie between), and only over chunks already read.
  size_t joined = 0;
  uint8_t* base = file.data();
  const ChunkReadResult r = ReadChunksWith(file, state, inflate_text, [&](std::span<const uint8_t> data) {
    std::memmove(base + joined, data.data(), data.size());
    joined += data.size();
  });
  if (r != ChunkReadResult::kOk) return r;
  if (joined == 0) return ChunkReadResult::kNoImageData;
  file.resize(joined);
  state.image_data = std::move(file);
  return ChunkReadResult::kOk;
}

}  // namespace qor::png
