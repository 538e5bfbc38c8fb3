/*
 * Turns entry records into the little-endian bytes of a ZIP archive, and builds, reads and filters
 * the extra-field blocks they carry. The header and record writers append to a string the caller
 * owns, while DirectoryEnd returns its own; nothing is kept between calls. A caller puts the local
 * header before an entry's data, a descriptor after it, the central records once the offsets are
 * known, and DirectoryEnd last. A value equal to kMax32 or kMax16 already takes the ZIP64 form,
 * because that value in a classic field means "look in the ZIP64 one".
 */
#include "qor/platform/zipdll/zip_format.h"

namespace zipdll {
namespace {

constexpr uint16_t kZip64Field = 0x0001, kTimestampField = 0x5455;

// Calls `visit(id, data, length)` for each whole field of an extra block.
template <class Visit>
void ForEachField(const std::string& extra, Visit visit) {
  const auto* p = reinterpret_cast<const unsigned char*>(extra.data());
  for (size_t pos = 0; pos + 4 <= extra.size();) {
    const uint16_t id = Get16(p + pos), length = Get16(p + pos + 2);
    // A field that claims more bytes than remain ends the walk, so nothing past the block is read
    // and the callbacks never see that tail.
    if (pos + 4 + length > extra.size()) return;
    // The callback gets the position of the field's header, not of its data, and a length that
    // counts the 4 header bytes: 5 bytes of data are reported as 9.
    visit(id, pos, static_cast<size_t>(length) + 4);
    pos += 4 + static_cast<size_t>(length);
  }
}

// `data` must stay below 65,536 bytes, as its length is written in 16 bits.
void PutField(std::string& out, uint16_t id, const std::string& data) {
  Put16(out, id);
  Put16(out, static_cast<uint16_t>(data.size()));
  out += data;
}

// The ZIP64 extra field holding `count` values.
void PutZip64Field(std::string& out, const uint64_t* values, size_t count) {
  Put16(out, kZip64Field);
  Put16(out, static_cast<uint16_t>(8 * count));
  for (size_t i = 0; i < count; ++i) Put64(out, values[i]);
}

}  // namespace

uint32_t DosTime(time_t t) {
  struct tm tm {};
  // The fallback is month 1, day 1, year 0 of the format, with a zero time: 0x00210000. A failed
  // conversion gets it too.
  if (!::localtime_r(&t, &tm) || tm.tm_year < 80) return (1u << 5 | 1u) << 16;  // 1980-01-01
  // The year has 7 bits counted from 1980, so 2107 (207 - 80 = 127) is the last that fits; a
  // larger one would spill out of the field.
  if (tm.tm_year > 207) tm.tm_year = 207;
  // For 2024-03-15 13:45:30 the date is 44 << 9 | 3 << 5 | 15 = 0x586F and the time 13 << 11 | 45
  // << 5 | 15 = 0x6DAF. Seconds are halved to fit 5 bits, so an odd second is lost.
  const uint32_t date = static_cast<uint32_t>((tm.tm_year - 80) << 9 | (tm.tm_mon + 1) << 5 | tm.tm_mday);
  const uint32_t time = static_cast<uint32_t>(tm.tm_hour << 11 | tm.tm_min << 5 | tm.tm_sec / 2);
  return date << 16 | time;
}

time_t FromDosTime(uint32_t dos) {
  struct tm tm {};
  tm.tm_year = static_cast<int>((dos >> 25) & 0x7F) + 80;
  // Fields out of range are left to mktime, which normalizes them: a `dos` of 0 has month 0 and
  // day 0 and becomes 1979-11-30.
  tm.tm_mon = static_cast<int>((dos >> 21) & 0x0F) - 1;
  tm.tm_mday = static_cast<int>((dos >> 16) & 0x1F);
  tm.tm_hour = static_cast<int>((dos >> 11) & 0x1F);
  tm.tm_min = static_cast<int>((dos >> 5) & 0x3F);
  tm.tm_sec = static_cast<int>(dos & 0x1F) * 2;
  // Lets mktime work out whether daylight saving applied on that date; a fixed 0 would shift
  // summer times by an hour where it does.
  tm.tm_isdst = -1;
  return ::mktime(&tm);
}

std::string TimestampExtra(time_t mtime) {
  std::string data(1, '\1');  // the modification time only
  Put32(data, static_cast<uint32_t>(mtime));
  std::string out;
  PutField(out, kTimestampField, data);
  return out;
}

bool TimestampOf(const std::string& extra, time_t& mtime) {
  bool found = false;
  ForEachField(extra, [&](uint16_t id, size_t pos, size_t length) {
    const auto* p = reinterpret_cast<const unsigned char*>(extra.data()) + pos;
    // The first usable field wins, since the walk cannot be stopped early. The 9 bytes are the
    // header (4), the flags (1) and the time (4); bit 0 of the flags says the modification time is
    // present. Without a match `mtime` is left untouched.
    if (found || id != kTimestampField || length < 9 || !(p[4] & 1)) return;
    mtime = static_cast<time_t>(Get32(p + 5));
    found = true;
  });
  return found;
}

// Drops repeated fields of `id` as well, keeps the others in order, and loses a malformed tail
// because the walk stops there.
std::string WithoutField(const std::string& extra, uint16_t id) {
  std::string out;
  ForEachField(extra, [&](uint16_t field, size_t pos, size_t length) {
    if (field != id) out.append(extra, pos, length);
  });
  return out;
}

bool NeedsUtf8Flag(const std::string& name) {
  bool beyondAscii = false;
  for (size_t i = 0; i < name.size();) {
    const auto c = static_cast<unsigned char>(name[i]);
    // The lead byte gives the sequence length; 0 marks a byte that cannot start one.
    size_t length = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    // Latin-1 "año" (61 F1 6F) fails here: F1 announces 4 bytes and only 2 are left. C0 and C1 are
    // refused because they could only encode ASCII in two bytes.
    if (length == 0 || i + length > name.size() || (length == 2 && c < 0xC2)) return false;
    for (size_t k = 1; k < length; ++k) {
      if ((static_cast<unsigned char>(name[i + k]) & 0xC0) != 0x80) return false;
    }
    beyondAscii |= length > 1;
    i += length;
  }
  return beyondAscii;
}

void LocalHeader(const EntryRecord& e, std::string& out) {
  // `zip64Local` lets a caller reserve the 64-bit sizes before knowing whether they are needed.
  const bool zip64 = e.zip64Local || e.size >= kMax32 || e.compressed >= kMax32;
  // 20 is the field's id and length (4) plus two 8-byte values; it must match what PutZip64Field
  // writes, as it goes into the extra length below.
  const size_t zip64Length = zip64 ? 20 : 0;
  out.reserve(out.size() + 30 + e.name.size() + zip64Length + e.localExtra.size());
  Put32(out, 0x04034b50);
  Put16(out, zip64 ? uint16_t{45} : e.needed);
  Put16(out, e.flags);
  Put16(out, e.method);
  Put32(out, e.dosTime);
  Put32(out, e.crc);
  // In a local header both sizes move to the ZIP64 field together, even when just one is large.
  Put32(out, zip64 ? kMax32 : static_cast<uint32_t>(e.compressed));
  Put32(out, zip64 ? kMax32 : static_cast<uint32_t>(e.size));
  Put16(out, static_cast<uint16_t>(e.name.size()));
  Put16(out, static_cast<uint16_t>(zip64Length + e.localExtra.size()));
  out += e.name;
  if (zip64) {
    // The uncompressed size comes first here, the reverse of the classic fields above.
    const uint64_t sizes[2] = {e.size, e.compressed};
    PutZip64Field(out, sizes, 2);
  }
  out += e.localExtra;
}

void DataDescriptor(const EntryRecord& e, std::string& out) {
  Put32(out, 0x08074b50);
  Put32(out, e.crc);
  // Both sizes share one width, so the descriptor is 16 bytes, or 24 when either size is large.
  if (e.size >= kMax32 || e.compressed >= kMax32) {
    Put64(out, e.compressed);
    Put64(out, e.size);
  } else {
    Put32(out, static_cast<uint32_t>(e.compressed));
    Put32(out, static_cast<uint32_t>(e.size));
  }
}

void CentralRecord(const EntryRecord& e, std::string& out) {
  // The ZIP64 field holds, in this order, only the values too large for their own fields.
  uint64_t large[3];
  size_t count = 0;
  // With a size of 5 GiB, 1 GiB compressed and an offset of 6 GiB, `large` holds 5 GiB and 6 GiB,
  // `count` is 2 and the field takes 20 bytes. A reader tells which values are there by the
  // classic fields set to kMax32, so these tests must match the ones below.
  if (e.size >= kMax32) large[count++] = e.size;
  if (e.compressed >= kMax32) large[count++] = e.compressed;
  if (e.offset >= kMax32) large[count++] = e.offset;
  const size_t zip64Length = count ? 4 + 8 * count : 0;
  out.reserve(out.size() + 46 + e.name.size() + zip64Length + e.centralExtra.size() + e.comment.size());
  Put32(out, 0x02014b50);
  Put16(out, e.madeBy);
  Put16(out, count ? uint16_t{45} : e.needed);
  Put16(out, e.flags);
  Put16(out, e.method);
  Put32(out, e.dosTime);
  Put32(out, e.crc);
  Put32(out, e.compressed >= kMax32 ? kMax32 : static_cast<uint32_t>(e.compressed));
  Put32(out, e.size >= kMax32 ? kMax32 : static_cast<uint32_t>(e.size));
  Put16(out, static_cast<uint16_t>(e.name.size()));
  Put16(out, static_cast<uint16_t>(zip64Length + e.centralExtra.size()));
  Put16(out, static_cast<uint16_t>(e.comment.size()));
  Put16(out, 0);  // disk
  Put16(out, e.internal);
  Put32(out, e.external);
  Put32(out, e.offset >= kMax32 ? kMax32 : static_cast<uint32_t>(e.offset));
  out += e.name;
  if (count) PutZip64Field(out, large, count);
  out += e.centralExtra;
  out += e.comment;
}

std::string DirectoryEnd(uint64_t count, uint64_t directoryOffset, uint64_t directorySize) {
  std::string out;
  const bool zip64 = count >= kMax16 || directoryOffset >= kMax32 || directorySize >= kMax32;
  if (zip64) {
    Put32(out, 0x06064b50);
    // 2 + 2 + 4 + 4 + 4 * 8 = 44: the signature and this size itself are not counted.
    Put64(out, 44);  // the size of the rest of this record
    Put16(out, 0x032D);
    Put16(out, 45);
    Put32(out, 0);
    Put32(out, 0);
    Put64(out, count);
    Put64(out, count);
    Put64(out, directorySize);
    Put64(out, directoryOffset);
    Put32(out, 0x07064b50);
    Put32(out, 0);
    // This holds only if the returned bytes directly follow the central records.
    Put64(out, directoryOffset + directorySize);  // where the ZIP64 end starts
    Put32(out, 1);
  }
  Put32(out, 0x06054b50);
  Put16(out, 0);
  Put16(out, 0);
  // Each classic field is replaced on its own: 70,000 entries give 0xFFFF here while a small
  // offset keeps its real value.
  Put16(out, count >= kMax16 ? kMax16 : static_cast<uint16_t>(count));
  Put16(out, count >= kMax16 ? kMax16 : static_cast<uint16_t>(count));
  Put32(out, directorySize >= kMax32 ? kMax32 : static_cast<uint32_t>(directorySize));
  Put32(out, directoryOffset >= kMax32 ? kMax32 : static_cast<uint32_t>(directoryOffset));
  Put16(out, 0);  // no comment
  return out;
}

}  // namespace zipdll
