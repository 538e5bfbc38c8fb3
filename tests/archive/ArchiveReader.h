// Reading back the archives zip32.so writes, with libzip as the independent reader.
#pragma once

#include <gtest/gtest.h>
#include <zip.h>

#include <map>
#include <string>

namespace qor::test {

// Every entry of an archive: name -> bytes, read with libzip; also whether each name carries
// the UTF-8 flag when it needs one. Folder entries end in "/" and hold nothing.
inline std::map<std::string, std::string> ReadArchive(const std::string& path, bool* utf8Flags = nullptr) {
  int error = 0;
  zip_t* za = zip_open(path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &error);
  EXPECT_NE(za, nullptr) << "libzip cannot open " << path << " (error " << error << ")";
  std::map<std::string, std::string> entries;
  if (!za) return entries;
  if (utf8Flags) *utf8Flags = true;
  for (zip_int64_t i = 0; i < zip_get_num_entries(za, 0); ++i) {
    zip_stat_t st;
    zip_stat_index(za, static_cast<zip_uint64_t>(i), 0, &st);
    // Deflated when that shrinks the data, stored otherwise.
    if (st.comp_method == ZIP_CM_DEFLATE) {
      EXPECT_LT(st.comp_size, st.size) << st.name;
    } else {
      EXPECT_EQ(st.comp_method, ZIP_CM_STORE) << st.name;
    }
    std::string bytes(st.size, '\0');
    zip_file_t* f = zip_fopen_index(za, static_cast<zip_uint64_t>(i), 0);
    EXPECT_EQ(zip_fread(f, bytes.data(), st.size), static_cast<zip_int64_t>(st.size));
    zip_fclose(f);
    // Names read back raw must already be UTF-8, which libzip only does when the flag is set.
    const char* raw = zip_get_name(za, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW);
    const char* strict = zip_get_name(za, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_STRICT);
    if (utf8Flags && std::string(raw) != std::string(strict)) *utf8Flags = false;
    entries[st.name] = bytes;
  }
  zip_close(za);
  return entries;
}

}  // namespace qor::test
