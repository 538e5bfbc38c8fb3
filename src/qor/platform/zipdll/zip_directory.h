// Reading the central directory of an existing archive, for an update: every record bounded
// by the bytes present (the archive may be anything). The entries' data is never inflated:
// an entry kept is copied as it is.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "qor/platform/zipdll/zip_format.h"

namespace zipdll {

/// Reads `length` bytes at `offset` into `out`; false when they are not all there.
using ReadAt = std::function<bool(uint64_t offset, size_t length, unsigned char* out)>;

struct Directory {
  std::vector<EntryRecord> entries;  // offset: of each local header
  std::vector<uint64_t> ends;        // where each entry's header and data must end (the next
                                     // entry's local header, or the directory)
  uint64_t start = 0;                // where the central directory begins (the data ends there)
};

/// The entries of the archive of `size` bytes read through `read`. False, with `problem`
/// said in Spanish, for what is not a ZIP archive or has a record that lies about where it is
/// (outside the data, or over another entry's bytes).
bool ReadDirectory(const ReadAt& read, uint64_t size, Directory& directory, std::string& problem);

/// Where the data of `entry` begins, from its local header, and that header's extra fields
/// (into `entry.localExtra`). False when the header is not there or its data passes `end`
/// (the entry's own end, `Directory::ends`).
bool LocateData(const ReadAt& read, EntryRecord& entry, uint64_t end, uint64_t& dataOffset);

}  // namespace zipdll
