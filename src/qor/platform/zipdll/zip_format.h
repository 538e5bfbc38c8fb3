// The ZIP format as zip32.so writes it: one entry's record, the local header before its
// data, the central directory and its end, in ZIP64 form where a size, an offset or the count
// does not fit the classic fields. Little-endian throughout.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

namespace zipdll {

inline constexpr uint16_t kStored = 0, kDeflated = 8;
inline constexpr uint16_t kFlagEncrypted = 1, kFlagDescriptor = 8, kFlagUtf8 = 0x800;
inline constexpr uint32_t kMax32 = 0xFFFFFFFFu;
inline constexpr uint16_t kMax16 = 0xFFFF;

/// One entry as its two headers describe it.
struct EntryRecord {
  std::string name;          // the bytes of the name, as stored
  uint16_t madeBy = 0x031E;  // Unix, format 3.0
  uint16_t needed = 20;
  uint16_t flags = 0;
  uint16_t method = kStored;
  uint32_t dosTime = 0;  // time in the low half, date in the high half
  uint32_t crc = 0;
  uint64_t compressed = 0;
  uint64_t size = 0;
  uint64_t offset = 0;  // of the local header
  uint16_t internal = 0;
  uint32_t external = 0;
  std::string localExtra;    // extra fields of the local header, without ZIP64's
  std::string centralExtra;  // of the central record, without ZIP64's
  std::string comment;
  bool zip64Local = false;  // the local header takes the ZIP64 field whatever the sizes
};

/// The MS-DOS time of `t` in local time (1980 for anything earlier), and back.
uint32_t DosTime(time_t t);
time_t FromDosTime(uint32_t dos);

/// The extended-timestamp extra field holding the modification time.
std::string TimestampExtra(time_t mtime);
/// The modification time an extended-timestamp field in `extra` holds; false when none.
bool TimestampOf(const std::string& extra, time_t& mtime);
/// `extra` without its fields of `id`.
std::string WithoutField(const std::string& extra, uint16_t id);
/// True when `name` is UTF-8 beyond ASCII (it then takes the UTF-8 flag).
bool NeedsUtf8Flag(const std::string& name);

/// Appends to `out` the local header of `e` (sizes and CRC as they stand; a ZIP64 field when
/// they need one).
void LocalHeader(const EntryRecord& e, std::string& out);
/// Appends the data descriptor that follows the data of an entry flagged with one.
void DataDescriptor(const EntryRecord& e, std::string& out);
/// Appends the central directory record of `e`.
void CentralRecord(const EntryRecord& e, std::string& out);
/// The end of the central directory, with the ZIP64 end and locator when they are needed.
std::string DirectoryEnd(uint64_t count, uint64_t directoryOffset, uint64_t directorySize);

inline void Put16(std::string& out, uint16_t v) {
  out.push_back(static_cast<char>(v & 0xFF));
  out.push_back(static_cast<char>(v >> 8));
}
inline void Put32(std::string& out, uint32_t v) {
  Put16(out, static_cast<uint16_t>(v & 0xFFFF));
  Put16(out, static_cast<uint16_t>(v >> 16));
}
inline void Put64(std::string& out, uint64_t v) {
  Put32(out, static_cast<uint32_t>(v & kMax32));
  Put32(out, static_cast<uint32_t>(v >> 32));
}
inline uint16_t Get16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
inline uint32_t Get32(const unsigned char* p) { return Get16(p) | static_cast<uint32_t>(Get16(p + 2)) << 16; }
inline uint64_t Get64(const unsigned char* p) { return Get32(p) | static_cast<uint64_t>(Get32(p + 4)) << 32; }

}  // namespace zipdll
