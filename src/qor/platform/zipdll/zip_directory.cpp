#include "qor/platform/zipdll/zip_directory.h"

#include <algorithm>

namespace zipdll {
namespace {

constexpr size_t kEndSize = 22, kLocatorSize = 20, kZip64EndSize = 56, kCentralSize = 46, kLocalSize = 30;
constexpr uint16_t kZip64Field = 0x0001;
constexpr uint64_t kLargestCentral = kCentralSize + 3 * uint64_t{kMax16};
// Room an entry's extra fields keep for the ZIP64 field a rewritten header may need (its
// sizes and offset in the central record, its sizes in the local header), so that every
// length still fits its 16-bit field.
constexpr size_t kZip64CentralRoom = 4 + 3 * 8, kZip64LocalRoom = 4 + 2 * 8;

// Where each entry's local header and data must end: at the next entry's local header (in
// the order of the file) or at the directory. False when two entries start at one place.
bool Bounds(std::vector<EntryRecord>& entries, uint64_t directoryStart, std::vector<uint64_t>& ends) {
  std::vector<size_t> order(entries.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return entries[a].offset < entries[b].offset; });
  ends.assign(entries.size(), directoryStart);
  for (size_t k = 0; k + 1 < order.size(); ++k) {
    const uint64_t next = entries[order[k + 1]].offset;
    if (next == entries[order[k]].offset) return false;
    ends[order[k]] = next;
  }
  // Each needs at least its fixed header and its data before that end.
  for (size_t i = 0; i < entries.size(); ++i) {
    if (ends[i] - entries[i].offset < kLocalSize || entries[i].compressed > ends[i] - entries[i].offset - kLocalSize) {
      return false;
    }
  }
  return true;
}

struct End {
  uint64_t count = 0, size = 0, offset = 0, position = 0;
};

// The end record: the last one whose comment reaches exactly to the end of the file.
bool FindEnd(const ReadAt& read, uint64_t size, End& end) {
  if (size < kEndSize) return false;
  const size_t tail = static_cast<size_t>(std::min<uint64_t>(size, kEndSize + 0xFFFF));
  std::vector<unsigned char> bytes(tail);
  if (!read(size - tail, tail, bytes.data())) return false;
  for (size_t pos = tail - kEndSize + 1; pos-- > 0;) {
    const unsigned char* p = bytes.data() + pos;
    if (Get32(p) != 0x06054b50 || pos + kEndSize + Get16(p + 20) != tail) continue;
    if (Get16(p + 4) != 0 || Get16(p + 6) != 0) return false;  // spanned over several disks
    end = {Get16(p + 10), Get32(p + 12), Get32(p + 16), size - tail + pos};
    return true;
  }
  return false;
}

// The ZIP64 end, when the classic one says its figures did not fit.
bool ReadZip64End(const ReadAt& read, End& end) {
  if (end.count != kMax16 && end.size != kMax32 && end.offset != kMax32) return true;
  unsigned char locator[kLocatorSize], record[kZip64EndSize];
  if (end.position < kLocatorSize || !read(end.position - kLocatorSize, kLocatorSize, locator) ||
      Get32(locator) != 0x07064b50) {
    return true;  // the figures are what they say
  }
  const uint64_t at = Get64(locator + 8);
  if (at > end.position - kLocatorSize || end.position - kLocatorSize - at < kZip64EndSize ||
      !read(at, kZip64EndSize, record) || Get32(record) != 0x06064b50) {
    return false;
  }
  end = {Get64(record + 32), Get64(record + 40), Get64(record + 48), at};
  return true;
}

// The ZIP64 figures of a central record: those its classic fields mark as not fitting.
bool ApplyZip64(const std::string& extra, EntryRecord& e) {
  const auto* p = reinterpret_cast<const unsigned char*>(extra.data());
  for (size_t pos = 0; pos + 4 <= extra.size();) {
    const uint16_t id = Get16(p + pos), length = Get16(p + pos + 2);
    if (pos + 4 + length > extra.size()) break;
    if (id == kZip64Field) {
      size_t at = pos + 4;
      const size_t stop = at + length;
      for (uint64_t* field : {&e.size, &e.compressed, &e.offset}) {
        if (*field != kMax32) continue;
        if (at + 8 > stop) return false;
        *field = Get64(p + at);
        at += 8;
      }
      return true;
    }
    pos += 4 + static_cast<size_t>(length);
  }
  return e.size != kMax32 && e.compressed != kMax32 && e.offset != kMax32;
}

}  // namespace

bool ReadDirectory(const ReadAt& read, uint64_t size, Directory& directory, std::string& problem) {
  problem = "no es un archivo ZIP";
  End end;
  if (!FindEnd(read, size, end)) return false;
  problem = "el directorio del archivo ZIP no es válido";
  if (!ReadZip64End(read, end)) return false;
  // The directory lies before its end, and each of its records takes at least 46 bytes and at
  // most 46 plus three 16-bit lengths (so a directory that says more is not read, whatever
  // the file's length).
  if (end.offset > end.position || end.size > end.position - end.offset || end.count > end.size / kCentralSize ||
      (end.size > 0 && (end.size - 1) / kLargestCentral >= end.count)) {  // size > count × largest
    return false;
  }
  std::vector<unsigned char> bytes(static_cast<size_t>(end.size));
  if (!read(end.offset, bytes.size(), bytes.data())) return false;
  directory.entries.clear();
  directory.entries.reserve(static_cast<size_t>(end.count));
  directory.start = end.offset;
  size_t pos = 0;
  for (uint64_t i = 0; i < end.count; ++i) {
    const unsigned char* p = bytes.data() + pos;
    if (bytes.size() - pos < kCentralSize || Get32(p) != 0x02014b50) return false;
    const size_t nameLength = Get16(p + 28), extraLength = Get16(p + 30), commentLength = Get16(p + 32);
    if (bytes.size() - pos - kCentralSize < nameLength + extraLength + commentLength) return false;
    if (Get16(p + 34) != 0 && Get16(p + 34) != kMax16) return false;  // on another disk
    EntryRecord e;
    e.madeBy = Get16(p + 4);
    e.needed = Get16(p + 6);
    e.flags = Get16(p + 8);
    e.method = Get16(p + 10);
    e.dosTime = Get32(p + 12);
    e.crc = Get32(p + 16);
    e.compressed = Get32(p + 20);
    e.size = Get32(p + 24);
    e.internal = Get16(p + 36);
    e.external = Get32(p + 38);
    e.offset = Get32(p + 42);
    const char* text = reinterpret_cast<const char*>(p + kCentralSize);
    e.name.assign(text, nameLength);
    const std::string extra(text + nameLength, extraLength);
    e.comment.assign(text + nameLength + extraLength, commentLength);
    if (!ApplyZip64(extra, e)) return false;
    e.centralExtra = WithoutField(extra, kZip64Field);
    if (e.centralExtra.size() > kMax16 - kZip64CentralRoom) return false;
    if (e.needed > 45) e.needed = 45;  // the record is rewritten in the form this writer knows
    // The data lies before the directory.
    if (e.offset > end.offset || e.compressed > end.offset - e.offset) return false;
    directory.entries.push_back(std::move(e));
    pos += kCentralSize + nameLength + extraLength + commentLength;
  }
  // Entries that share their bytes would be copied once each: an archive of one large entry
  // listed many times would grow by that entry for every listing.
  if (!Bounds(directory.entries, directory.start, directory.ends)) return false;
  problem.clear();
  return true;
}

bool LocateData(const ReadAt& read, EntryRecord& entry, uint64_t end, uint64_t& dataOffset) {
  unsigned char header[kLocalSize];
  if (entry.offset > end || end - entry.offset < kLocalSize || !read(entry.offset, kLocalSize, header) ||
      Get32(header) != 0x04034b50) {
    return false;
  }
  const uint64_t nameLength = Get16(header + 26), extraLength = Get16(header + 28);
  const uint64_t start = entry.offset + kLocalSize + nameLength + extraLength;
  if (start > end || entry.compressed > end - start) return false;
  std::string extra(static_cast<size_t>(extraLength), '\0');
  if (extraLength &&
      !read(entry.offset + kLocalSize + nameLength, extra.size(), reinterpret_cast<unsigned char*>(extra.data()))) {
    return false;
  }
  entry.localExtra = WithoutField(extra, kZip64Field);
  if (entry.localExtra.size() > kMax16 - kZip64LocalRoom) return false;
  dataOffset = start;
  return true;
}

}  // namespace zipdll
